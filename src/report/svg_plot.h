#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct PlotSeries {
    std::string name;
    std::string colour;  // a CSS colour
    std::vector<double> x;
    std::vector<double> y;
    bool line = true;     // joined by a line
    bool points = false;  // a dot at each value
};

// A chart of one or more series against labelled axes with round ticks. The
// SVG scales to the width of its container, so it reads on a phone too.
struct Plot {
    std::string title;
    std::string xLabel;
    std::string yLabel;
    std::vector<PlotSeries> series;
    std::vector<double> markX;  // values ringed in red (x, y pairs)
    std::vector<double> markY;
    std::string markLabel;
    std::optional<double> level;  // a dashed horizontal line
    std::string levelLabel;
    bool sameScale = false;  // one pixel of x is one pixel of y (a path on the sky)
    bool yDown = false;      // y grows downward, as in the pictures
};

std::string renderPlot(const Plot& plot);

// The text of a value for HTML and SVG: & < > " escaped.
std::string escapeHtml(const std::string& text);

}  // namespace qv
