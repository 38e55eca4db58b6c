#include "report/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace qv {
namespace {

constexpr double kWidth = 640;
constexpr double kHeight = 320;
constexpr double kLeft = 64;
constexpr double kRight = 16;
constexpr double kTop = 36;
constexpr double kBottom = 52;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Tick labels: as few decimals as the step needs.
std::string tickText(double value, double step) {
    char text[32];
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-6 ? 0.0 : value);
    return text;
}

// Past this many values a series is thinned to what the plot can show.
constexpr std::size_t kDenseValues = 600;

std::vector<std::size_t> allIndices(std::size_t n) {
    std::vector<std::size_t> indices(n);
    for (std::size_t i = 0; i < n; ++i) indices[i] = i;
    return indices;
}

// The vertices of a line in x order that one column of the plot (one unit
// of the drawing) shows: the first, lowest, highest and last value that fall
// in it, in their order. Every vertex kept is a value of the series, and the
// drawn line covers the same heights in each column as the whole line.
std::vector<std::size_t> columnExtremes(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<std::size_t> kept;
    std::size_t start = 0;
    while (start < xs.size()) {
        const double column = std::floor(xs[start]);
        std::size_t end = start, low = start, high = start;
        while (end < xs.size() && std::floor(xs[end]) == column) {
            if (ys[end] < ys[low]) low = end;
            if (ys[end] > ys[high]) high = end;
            ++end;
        }
        std::size_t picks[] = {start, low, high, end - 1};
        std::sort(std::begin(picks), std::end(picks));
        for (std::size_t i = 0; i < 4; ++i)
            if (i == 0 || picks[i] != picks[i - 1]) kept.push_back(picks[i]);
        start = end;
    }
    return kept;
}

// The first value in each square of two units of the drawing (a dot is
// five units wide): a dot or ring drawn again on itself adds bytes and
// nothing to see.
std::vector<std::size_t> distinctPixels(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::set<std::pair<long, long>> seen;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (seen.emplace(std::lround(xs[i] / 2), std::lround(ys[i] / 2)).second) kept.push_back(i);
    return kept;
}

// Dots as the round ends of zero-length strokes in one path: a few bytes a
// value where a circle element takes sixty.
std::string dots(const std::vector<double>& xs, const std::vector<double>& ys, const std::string& colour) {
    std::string path = "<path class=\"dots\" fill=\"none\" stroke=\"" + colour +
                       "\" stroke-width=\"5\" stroke-linecap=\"round\" d=\"";
    for (const std::size_t i : distinctPixels(xs, ys)) path += "M" + number(xs[i]) + " " + number(ys[i]) + "h0";
    return path + "\"/>";
}

struct Axis {
    double low;
    double high;
    double step;
};

// A range covering [low, high] with about five round ticks (1, 2 or 5 times a
// power of ten).
Axis roundAxis(double low, double high) {
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    const double raw = (high - low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= raw) {
            step = factor * power;
            break;
        }
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

}  // namespace

std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string renderPlot(const Plot& plot) {
    double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
    auto take = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
        for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
            if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
            xLow = std::min(xLow, xs[i]);
            xHigh = std::max(xHigh, xs[i]);
            yLow = std::min(yLow, ys[i]);
            yHigh = std::max(yHigh, ys[i]);
        }
    };
    for (const PlotSeries& s : plot.series) take(s.x, s.y);
    if (plot.level) take({xLow}, {*plot.level});
    if (!std::isfinite(xLow)) xLow = xHigh = yLow = yHigh = 0;

    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    if (plot.sameScale) {
        // Widen the narrower range so both axes have the same pixels per unit.
        const double perX = (xHigh - xLow) / plotWidth, perY = (yHigh - yLow) / plotHeight;
        const double per = std::max({perX, perY, 1e-9});
        const double cx = (xLow + xHigh) / 2, cy = (yLow + yHigh) / 2;
        xLow = cx - per * plotWidth / 2;
        xHigh = cx + per * plotWidth / 2;
        yLow = cy - per * plotHeight / 2;
        yHigh = cy + per * plotHeight / 2;
    }
    const Axis ax = roundAxis(xLow, xHigh);
    const Axis ay = roundAxis(yLow, yHigh);
    auto px = [&](double x) { return kLeft + (x - ax.low) / (ax.high - ax.low) * plotWidth; };
    auto py = [&](double y) {
        const double t = (y - ay.low) / (ay.high - ay.low);
        return plot.yDown ? kTop + t * plotHeight : kTop + (1 - t) * plotHeight;
    };

    std::string svg = "<figure><svg viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
                      "\" role=\"img\" aria-label=\"" + escapeHtml(plot.title) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    svg += "<text class=\"title\" x=\"" + number(kWidth / 2) + "\" y=\"20\" text-anchor=\"middle\">" +
           escapeHtml(plot.title) + "</text>\n";
    // Grid and ticks.
    for (double v = ax.low; v <= ax.high + ax.step / 2; v += ax.step) {
        const std::string x = number(px(v));
        svg += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + number(kTop) + "\" x2=\"" + x + "\" y2=\"" +
               number(kTop + plotHeight) + "\"/>";
        svg += "<text class=\"tick\" x=\"" + x + "\" y=\"" + number(kTop + plotHeight + 16) +
               "\" text-anchor=\"middle\">" + tickText(v, ax.step) + "</text>\n";
    }
    for (double v = ay.low; v <= ay.high + ay.step / 2; v += ay.step) {
        const std::string y = number(py(v));
        svg += "<line class=\"grid\" x1=\"" + number(kLeft) + "\" y1=\"" + y + "\" x2=\"" +
               number(kLeft + plotWidth) + "\" y2=\"" + y + "\"/>";
        svg += "<text class=\"tick\" x=\"" + number(kLeft - 6) + "\" y=\"" + number(py(v) + 4) +
               "\" text-anchor=\"end\">" + tickText(v, ay.step) + "</text>\n";
    }
    svg += "<rect class=\"frame\" x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
           number(plotWidth) + "\" height=\"" + number(plotHeight) + "\"/>\n";
    svg += "<text class=\"label\" x=\"" + number(kLeft + plotWidth / 2) + "\" y=\"" + number(kHeight - 10) +
           "\" text-anchor=\"middle\">" + escapeHtml(plot.xLabel) + "</text>\n";
    svg += "<text class=\"label\" transform=\"translate(16 " + number(kTop + plotHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + escapeHtml(plot.yLabel) + "</text>\n";

    if (plot.level) {
        const std::string y = number(py(*plot.level));
        svg += "<line class=\"level\" x1=\"" + number(kLeft) + "\" y1=\"" + y + "\" x2=\"" +
               number(kLeft + plotWidth) + "\" y2=\"" + y + "\"/>\n";
    }
    for (const PlotSeries& s : plot.series) {
        const std::size_t n = std::min(s.x.size(), s.y.size());
        std::vector<double> xs(n), ys(n);
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = px(s.x[i]);
            ys[i] = py(s.y[i]);
        }
        // A line through more values than the plot has columns cannot show
        // them all: in x order it keeps what each column shows, otherwise
        // (a path on the sky) the values are drawn as dots.
        const bool ordered = std::is_sorted(s.x.begin(), s.x.begin() + static_cast<std::ptrdiff_t>(n));
        const bool dense = n > kDenseValues;
        const bool line = s.line && n > 1 && (ordered || !dense);
        if (line) {
            svg += "<polyline fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"1.5\" points=\"";
            for (const std::size_t i : dense ? columnExtremes(xs, ys) : allIndices(n))
                svg += number(xs[i]) + "," + number(ys[i]) + " ";
            svg += "\"/>\n";
        }
        if (n == 1 || (!line && n > 0) || (s.points && !dense)) svg += dots(xs, ys, s.colour);
        svg += "\n";
    }
    {
        std::vector<double> xs, ys;
        for (std::size_t i = 0; i < plot.markX.size() && i < plot.markY.size(); ++i) {
            xs.push_back(px(plot.markX[i]));
            ys.push_back(py(plot.markY[i]));
        }
        for (const std::size_t i : distinctPixels(xs, ys))
            svg += "<circle class=\"mark\" cx=\"" + number(xs[i]) + "\" cy=\"" + number(ys[i]) + "\" r=\"6\"/>";
    }
    svg += "\n</svg>\n<figcaption>";
    for (const PlotSeries& s : plot.series)
        if (!s.name.empty())
            svg += "<span class=\"key\"><span class=\"swatch\" style=\"background:" + s.colour + "\"></span>" +
                   escapeHtml(s.name) + "</span> ";
    if (!plot.markX.empty())
        svg += "<span class=\"key\"><span class=\"ring\"></span>" + escapeHtml(plot.markLabel) + "</span> ";
    if (plot.level)
        svg += "<span class=\"key\"><span class=\"dash\"></span>" + escapeHtml(plot.levelLabel) + "</span>";
    svg += "</figcaption></figure>\n";
    return svg;
}

}  // namespace qv
