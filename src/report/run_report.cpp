/*
 * Builds the run report as one self-contained HTML page in a single string, from a RunReport
 * filled by the driver and two optional pictures. renderReport is the only entry point and goes
 * top to bottom: it counts frame states for the summary, lists the settings, and gathers per-frame
 * series from the registered frames only. It hands those series to renderPlot, then adds the
 * quality plots when a selection percentage is set, the local map and the block arrows when
 * present, the embedded pictures, and the per-frame table. The helpers above it only format values
 * or build fragments; they share no state and can be called in any order.
 */
#include "report/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "console/output_files.h"
#include "global/subpixel_text.h"
#include "image/bmp.h"
#include "image/png.h"
#include "report/svg_plot.h"

namespace qv {
namespace {

// Inline style for the whole page, since nothing is fetched. The svg rules (.title, .grid, .frame,
// .level, .mark, .arrow) style the plot markup, and fieldArrows below uses .frame and .arrow.
// `#frames td:nth-child(2)` left-aligns the source column of the frame table, and `table.localmap`
// centres the local map cells.
const char* const kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0 auto;max-width:960px;padding:12px;color:#1d2330;background:#fbfbfd;line-height:1.4}
h1{font-size:1.5em;margin:.4em 0}h2{font-size:1.2em;margin:1.4em 0 .4em;border-bottom:1px solid #ccd}
.stopped{background:#fde2e1;border:1px solid #d33;padding:8px 12px;border-radius:6px}
dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 16px}dt{font-weight:600}dd{margin:0;overflow-wrap:anywhere}
figure{margin:8px 0}svg{width:100%;height:auto;background:#fff;border:1px solid #dde;border-radius:4px}
svg text{font-size:13px;fill:#333}svg .title{font-size:15px;font-weight:600}svg .label{font-size:13px}
svg .grid{stroke:#e6e8ee;stroke-width:1}svg .frame{fill:none;stroke:#889}svg .level{stroke:#c33;stroke-dasharray:6 4}
svg .mark{fill:none;stroke:#d22;stroke-width:2}svg .arrow{stroke:#1565c0;fill:none}
figcaption{font-size:.9em;color:#445}.key{margin-right:14px;white-space:nowrap}
.swatch{display:inline-block;width:14px;height:4px;margin-right:4px;vertical-align:middle}
.ring{display:inline-block;width:9px;height:9px;border:2px solid #d22;border-radius:50%;margin-right:4px;vertical-align:middle}
.dash{display:inline-block;width:16px;border-top:2px dashed #c33;margin-right:4px;vertical-align:middle}
.pictures{display:flex;flex-wrap:wrap;gap:12px}.pictures figure{flex:1 1 300px}.pictures img{width:100%;height:auto;image-rendering:auto;border:1px solid #dde}
table{border-collapse:collapse;font-size:.85em;width:100%}th,td{border-bottom:1px solid #e3e5eb;padding:2px 6px;text-align:right}
#frames td:nth-child(2){text-align:left;overflow-wrap:anywhere}table.settings th,table.settings td{text-align:left;vertical-align:top}table.localmap td{text-align:center;font-size:.8em}.scroll{overflow-x:auto}
)";

// `decimals` is passed as the printf precision, so fixed(3.14159, 2) gives "3.14". Text longer
// than the 64-byte buffer is cut by snprintf.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The score as the table of jobs writes it: enough digits for the float compared.
std::string significant(double value) {
    // Nine significant digits are enough to tell apart any two floats. For example, 0.1f widened
    // to double prints as "0.100000001", not "0.1".
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Standard base64 with '=' padding. Each group of three bytes gives four digits, so the reserve is
// exact. A last group of two bytes 0x4D 0x61 is padded with a zero byte: it gives 010011 010110
// 000100 and a '=', which reads "TWE=".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0, c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const unsigned triple = (a << 16) | (b << 8) | c;
        out += digits[(triple >> 18) & 63];
        out += digits[(triple >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(triple >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[triple & 63] : '=';
    }
    return out;
}

// A reduced copy for the page: box means over factor x factor pixels.
Image reduceForPage(const Image& picture, int maxWidth) {
    // The factor is ceil(width / maxWidth), at least 1. maxWidth must be positive because it
    // divides. For example, 1000 pixels at maxWidth 480 gives factor 3 and a 333-pixel-wide copy,
    // and pixels past 999 are dropped. A picture already narrow enough gets factor 1, a plain
    // copy.
    const int factor = std::max(1, (picture.width + maxWidth - 1) / maxWidth);
    Image small;
    small.width = std::max(1, picture.width / factor);
    small.height = std::max(1, picture.height / factor);
    small.pixels.assign(static_cast<std::size_t>(small.width) * small.height * 4, 0);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) {
            // Only the first three channels are averaged. The copy is made opaque (alpha 255)
            // whatever the source alpha.
            unsigned sum[3] = {0, 0, 0};
            int count = 0;
            for (int v = y * factor; v < std::min(picture.height, (y + 1) * factor); ++v)
                for (int u = x * factor; u < std::min(picture.width, (x + 1) * factor); ++u) {
                    const std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(v) * picture.width + u) * 4;
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    ++count;
                }
            std::uint8_t* q = small.pixel(x, y);
            // count is 0 only when the source has no pixels in that box, as for a 0-wide picture
            // forced to a 1 x 1 copy. Such a pixel is left black.
            for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(count ? sum[c] / count : 0);
            q[3] = 255;
        }
    return small;
}

// The picture is encoded as PNG and inlined as a data URI, so the page stays one file. A null or
// empty picture gets a placeholder line instead. The size is still printed whenever the pointer is
// non-null. The caption goes in as given; only the path is escaped.
std::string pictureFigure(const char* caption, const Image* picture, const std::string& path, int maxWidth) {
    std::string html = "<figure>";
    if (picture && picture->width > 0 && picture->height > 0) {
        const Image small = reduceForPage(*picture, maxWidth);
        html += "<img alt=\"" + std::string(caption) + "\" width=\"" + std::to_string(small.width) + "\" height=\"" +
                std::to_string(small.height) + "\" src=\"data:image/png;base64," + base64(encodePng(small.view())) +
                "\">";
    } else {
        html += "<p>(image absente)</p>";
    }
    html += "<figcaption>" + std::string(caption) + " : " + escapeHtml(path);
    if (picture) html += " (" + std::to_string(picture->width) + " x " + std::to_string(picture->height) + " pixels)";
    html += "</figcaption></figure>\n";
    return html;
}

// The SVG works in the frame's own pixel coordinates. Its viewBox adds 10 units of margin on each
// side and at the bottom, and 30 units on top for the title.
std::string fieldArrows(const ReportBlockField& field) {
    // Arrows drawn ten times their length, over the frame's outline.
    constexpr double kScale = 10;
    // Sizes of at least 1 keep `unit` and the outline non-zero for an empty field. x, y, shiftX
    // and shiftY are read by the same index as x, so they must be as long as x.
    const double w = std::max(1, field.width), h = std::max(1, field.height);
    // Text and strokes in proportion to the frame, whatever its size.
    const double unit = std::max(w, h) / 640;
    std::string svg = "<figure><svg viewBox=\"" + fixed(-10 * unit, 1) + " " + fixed(-30 * unit, 1) + " " +
                      fixed(w + 20 * unit, 1) + " " + fixed(h + 40 * unit, 1) +
                      "\" role=\"img\" aria-label=\"Champ de d\u00e9calages des blocs\" "
                      "xmlns=\"http://www.w3.org/2000/svg\">\n";
    // A single arrowhead marker is shared by every line. refX 9 puts its tip on the line's end
    // point.
    svg += "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"4\" markerHeight=\"4\" "
           "orient=\"auto-start-reverse\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#1565c0\"/></marker></defs>\n";
    svg += "<text x=\"" + fixed(w / 2, 1) + "\" y=\"" + fixed(-10 * unit, 1) +
           "\" text-anchor=\"middle\" style=\"font-size:" + fixed(15 * unit, 1) + "px;font-weight:600\">Image " +
           std::to_string(field.job) + " : d\u00e9calage de chaque bloc (fl\u00e8ches \u00d7 10)</text>\n";
    svg += "<rect class=\"frame\" stroke-width=\"" + fixed(unit, 2) + "\" x=\"0\" y=\"0\" width=\"" + fixed(w, 1) +
           "\" height=\"" + fixed(h, 1) + "\"/>\n";
    for (std::size_t i = 0; i < field.x.size(); ++i) {
        const double x = field.x[i], y = field.y[i];
        const double dx = field.shiftX[i] * kScale, dy = field.shiftY[i] * kScale;
        // A scaled length under half a pixel (a shift under 0.05 pixel) is drawn as a dot. Such a
        // line would be almost invisible and would give its head no clear direction.
        if (std::hypot(dx, dy) < 0.5) {
            svg += "<circle cx=\"" + fixed(x, 1) + "\" cy=\"" + fixed(y, 1) + "\" r=\"" + fixed(1.5 * unit, 2) +
                   "\" fill=\"#1565c0\"/>";
            continue;
        }
        svg += "<line class=\"arrow\" stroke-width=\"" + fixed(2 * unit, 2) + "\" marker-end=\"url(#head)\" x1=\"" + fixed(x, 1) + "\" y1=\"" + fixed(y, 1) +
               "\" x2=\"" + fixed(x + dx, 1) + "\" y2=\"" + fixed(y + dy, 1) + "\"/>";
    }
    svg += "\n</svg><figcaption>Pixels de l'image ; chaque fl\u00e8che part du centre d'un bloc et montre, dix fois "
           "agrandi, le d\u00e9calage local mesur\u00e9 par la recherche par blocs.</figcaption></figure>\n";
    return svg;
}

Plot plotOf(const char* title, const char* xLabel, const char* yLabel, std::vector<PlotSeries> series) {
    Plot plot;
    plot.title = title;
    plot.xLabel = xLabel;
    plot.yLabel = yLabel;
    plot.series = std::move(series);
    return plot;
}

// The return after the switch covers a value outside the three enumerators, which would otherwise
// fall off the end of the function.
const char* statusText(const ReportFrame& frame) {
    switch (frame.status) {
    case ReportFrame::Status::Registered: return "recal\u00e9e";
    case ReportFrame::Status::Unreadable: return "illisible";
    case ReportFrame::Status::Rejected: return "rejet\u00e9e";
    }
    return "";
}

// One cell of the page per cell of the grid: the frames it kept and how much
// sharper they were there, the sharpest gain in the deepest green.
std::string localMapTable(const ReportLocalMap& map) {
    // Starting at 1.0 keeps a map with no gain anywhere all light. A spread of 0 (no quality in
    // the cell) or up to 1 stays at 95% lightness.
    double largest = 1.0;
    for (const double s : map.spread) largest = std::max(largest, s);
    std::string html = "<h2>S\u00e9lection locale</h2>\n<div class=\"scroll\"><table class=\"localmap\">\n";
    for (int r = 0; r < map.rows; ++r) {
        html += "<tr>";
        for (int c = 0; c < map.columns; ++c) {
            // kept and spread must each hold rows x columns entries, row-major.
            const std::size_t i = static_cast<std::size_t>(r * map.columns + c);
            const double s = map.spread[i];
            // Lightness runs from 95% at spread 1 to 55% at the largest spread. For example, with
            // largest 1.5 a cell at 1.25 gets 95 - 40 x 0.25 / 0.5 = 75%. The 1e-9 floor keeps the
            // division defined.
            const int light = s > 1.0 ? static_cast<int>(95 - 40 * (s - 1.0) / std::max(largest - 1.0, 1e-9)) : 95;
            html += "<td style=\"background:hsl(130,45%," + std::to_string(light) + "%)\">" +
                    std::to_string(map.kept[i]) + "<br>\u00d7" + fixed(s, 2) + "</td>";
        }
        html += "</tr>\n";
    }
    html += "</table></div>\n<p>Chaque case est un bloc de la grille : le nombre d'images gard\u00e9es pour ce bloc "
            "(sur " + std::to_string(map.framesRanked) + " class\u00e9es), puis la qualit\u00e9 locale moyenne des "
            "images gard\u00e9es rapport\u00e9e \u00e0 celle de toutes (\u00d71,00 : aucun gain).</p>\n";
    return html;
}

}  // namespace

std::string renderReport(const RunReport& report, const Image* reference, const Image* composite, int pictureWidth) {
    // Each frame falls into at most one of the three counts. These counts feed both the summary
    // and the frames-per-second rate.
    int registered = 0, unreadable = 0, rejected = 0;
    for (const ReportFrame& f : report.frames) {
        if (f.status == ReportFrame::Status::Registered) ++registered;
        if (f.status == ReportFrame::Status::Unreadable) ++unreadable;
        if (f.status == ReportFrame::Status::Rejected) ++rejected;
    }

    std::string html = "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Rapport Quorvanel</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Rapport de recalage Quorvanel</h1>\n";
    const char* status = "termin\u00e9";
    if (report.end == RunReport::End::Stopped) {
        status = "arr\u00eat\u00e9 sur une erreur fatale";
        html += "<p class=\"stopped\"><strong>Le traitement s'est arr\u00eat\u00e9 sur une erreur fatale.</strong> "
                "Cette page montre ce qui a \u00e9t\u00e9 fait jusque-l\u00e0.</p>\n";
    } else if (report.end == RunReport::End::Interrupted) {
        status = "interrompu";
        html += "<p class=\"stopped\"><strong>Le traitement a \u00e9t\u00e9 interrompu</strong> (Ctrl-C ou demande "
                "d'arr\u00eat du syst\u00e8me). Cette page montre ce qui a \u00e9t\u00e9 fait jusque-l\u00e0.</p>\n";
    }

    html += "<h2>Le traitement</h2>\n<dl>\n";
    html += "<dt>Date</dt><dd>" + escapeHtml(report.date) + "</dd>\n";
    html += "<dt>Script</dt><dd>" + escapeHtml(report.scriptPath) + "</dd>\n";
    html += "<dt>\u00c9tat</dt><dd id=\"status\">" + std::string(status) + "</dd>\n";
    html += "<dt>Images demand\u00e9es</dt><dd id=\"jobs\">" + std::to_string(report.jobCount) + "</dd>\n";
    html += "<dt>Images recal\u00e9es</dt><dd id=\"registered\">" + std::to_string(registered) + "</dd>\n";
    html += "<dt>Images illisibles (saut\u00e9es)</dt><dd id=\"unreadable\">" + std::to_string(unreadable) + "</dd>\n";
    // The rejected count is shown only when a selection percentage was set, since otherwise no
    // frame is rejected by selection.
    if (report.selectionPercent)
        html += "<dt>Images rejet\u00e9es par la s\u00e9lection</dt><dd id=\"rejected\">" + std::to_string(rejected) +
                "</dd>\n";
    html += "<dt>Dur\u00e9e totale</dt><dd>" + fixed(report.seconds, 1) + " s</dd>\n";
    // The rate counts registered frames only, over the whole run time. It shows "-" when no time
    // was recorded, to avoid dividing by zero.
    html += "<dt>Images par seconde</dt><dd>" +
            (report.seconds > 0 ? fixed(registered / report.seconds, 1) : std::string("-")) + "</dd>\n</dl>\n";
    html += "<h2>R\u00e9glages</h2>\n<div class=\"scroll\"><table id=\"settings\" class=\"settings\">\n"
            "<tr><th>r\u00e9glage</th><th>valeur</th><th>commande</th></tr>\n";
    for (const ReportSetting& setting : report.settings)
        html += "<tr><th>" + escapeHtml(setting.name) + "</th><td>" + escapeHtml(setting.value) + "</td><td>" +
                escapeHtml(setting.commands) + "</td></tr>\n";
    html += "</table></div>\n";

    // Per-frame series of the registered frames.
    PlotSeries shiftX{"DeltaX", "#1565c0", {}, {}, true, true};
    PlotSeries shiftY{"DeltaY", "#e65100", {}, {}, true, true};
    PlotSeries path{"centre de l'image", "#2e7d32", {}, {}, true, true};
    PlotSeries angle{"angle", "#6a1b9a", {}, {}, true, true};
    PlotSeries blockMean{"moyenne", "#00838f", {}, {}, true, true};
    PlotSeries blockMax{"maximum", "#ad1457", {}, {}, true, true};
    PlotSeries score{"score", "#1565c0", {}, {}, true, true};
    PlotSeries seconds{"temps", "#e65100", {}, {}, true, true};
    Plot shifts = plotOf("D\u00e9calage global par image", "num\u00e9ro de l'image", "d\u00e9calage (pixels)", {});
    shifts.markLabel = "au bord de l'intervalle de recherche";
    Plot sky = plotOf("Trajet du centre des images (vers le bas : y croissant)", "DeltaX (pixels)",
                      "DeltaY (pixels)", {});
    sky.markLabel = shifts.markLabel;
    sky.sameScale = true;
    sky.yDown = true;
    for (const ReportFrame& f : report.frames) {
        if (f.status != ReportFrame::Status::Registered) continue;
        // The subpixel shift is used when the frame has one, else the integer shift. The plots use
        // DeltaX as found, unlike the table, which negates it.
        const double x = f.fractionalX.value_or(f.deltaX), y = f.fractionalY.value_or(f.deltaY);
        shiftX.x.push_back(f.job);
        shiftX.y.push_back(x);
        shiftY.x.push_back(f.job);
        shiftY.y.push_back(y);
        path.x.push_back(x);
        path.y.push_back(y);
        angle.x.push_back(f.job);
        angle.y.push_back(f.angleDegrees);
        score.x.push_back(f.job);
        score.y.push_back(f.score);
        seconds.x.push_back(f.job);
        // The time is rounded through its printed text, so each plotted point equals the
        // three-decimal value in the table.
        seconds.y.push_back(std::stod(fixed(f.seconds, 3)));  // the time as the table shows it
        if (f.onEdge) {
            // An edge frame is marked twice on the shift plot: once on its X point and once on its
            // Y point, both at its job number.
            shifts.markX.insert(shifts.markX.end(), {double(f.job), double(f.job)});
            shifts.markY.insert(shifts.markY.end(), {x, y});
            sky.markX.push_back(x);
            sky.markY.push_back(y);
        }
        // A frame enters the block plot only when it has both block statistics, which keeps the
        // mean and maximum series the same length.
        if (f.blockMean && f.blockMax) {
            blockMean.x.push_back(f.job);
            blockMean.y.push_back(*f.blockMean);
            blockMax.x.push_back(f.job);
            blockMax.y.push_back(*f.blockMax);
        }
    }
    html += "<h2>D\u00e9rive des images</h2>\n";
    // shiftX gets one point per registered frame, so an empty series means nothing was registered.
    // In that case every drift, score and time plot is skipped.
    if (shiftX.x.empty()) {
        html += "<p>Aucune image n'a \u00e9t\u00e9 recal\u00e9e.</p>\n";
    } else {
        shifts.series = {shiftX, shiftY};
        html += renderPlot(shifts);
        sky.series = {path};
        html += renderPlot(sky);
        if (report.rotationSearch) {
            html += renderPlot(plotOf("Angle par image", "num\u00e9ro de l'image", "angle (degr\u00e9s)", {angle}));
        }
        html += "<h2>Score et temps par image</h2>\n";
        html += renderPlot(plotOf("Score de recalage par image", "num\u00e9ro de l'image",
                                  "score (plus bas = mieux)", {score}));
        html += renderPlot(plotOf("Temps de recalage par image", "num\u00e9ro de l'image", "temps (secondes)",
                                  {seconds}));
    }

    if (report.selectionPercent) {
        PlotSeries kept{"gard\u00e9e", "#2e7d32", {}, {}, false, true};
        PlotSeries dropped{"rejet\u00e9e", "#9e9e9e", {}, {}, false, true};
        std::vector<double> sorted;
        std::optional<double> threshold;
        // Only frames with a measured quality are plotted and ranked. The threshold is the lowest
        // quality among the kept frames. For example, kept qualities 0.8, 0.6 and 0.7 give a level
        // of 0.6. With no kept frame, no level is drawn.
        for (const ReportFrame& f : report.frames) {
            if (!f.quality) continue;
            (f.selected ? kept : dropped).x.push_back(f.job);
            (f.selected ? kept : dropped).y.push_back(*f.quality);
            sorted.push_back(*f.quality);
            if (f.selected && (!threshold || *f.quality < *threshold)) threshold = *f.quality;
        }
        // Sorting in descending order makes the curve's x position the rank, 1 being the sharpest,
        // to match the axis label.
        std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return a > b; });
        PlotSeries curve{"qualit\u00e9 tri\u00e9e", "#1565c0", {}, sorted, true, false};
        for (std::size_t i = 0; i < sorted.size(); ++i) curve.x.push_back(static_cast<double>(i + 1));
        html += "<h2>Qualit\u00e9 des images (s\u00e9lection de " + fixed(*report.selectionPercent, 0) + " %)</h2>\n";
        html += renderPlot(plotOf("Qualit\u00e9 par image", "num\u00e9ro de l'image",
                                  "qualit\u00e9 (plus haut = plus net)", {kept, dropped}));
        Plot ranked = plotOf("Qualit\u00e9 tri\u00e9e et seuil de s\u00e9lection", "rang (1 = la plus nette)",
                             "qualit\u00e9", {curve});
        ranked.level = threshold;
        ranked.levelLabel = "seuil : derni\u00e8re image gard\u00e9e";
        html += renderPlot(ranked);
    }

    if (report.localMap) html += localMapTable(*report.localMap);

    // The block section appears only when some registered frame had block statistics, so the
    // arrows of report.field are drawn only with it.
    if (!blockMean.x.empty()) {
        html += "<h2>D\u00e9formation par blocs</h2>\n";
        html += renderPlot(plotOf("D\u00e9calage des blocs par image", "num\u00e9ro de l'image",
                                  "d\u00e9calage (pixels)", {blockMean, blockMax}));
        if (report.field) html += fieldArrows(*report.field);
    }

    html += "<h2>R\u00e9f\u00e9rence et image composite</h2>\n<div class=\"pictures\">\n";
    html += pictureFigure("R\u00e9f\u00e9rence", reference, report.referencePath, pictureWidth);
    // The composite figure is left out entirely when the run wrote no composite, rather than shown
    // as a missing picture.
    if (!report.compositePath.empty())
        html += pictureFigure(report.compositeReduced ? "Composite 16 bits (r\u00e9duit \u00e0 8 bits pour l'affichage)"
                                                      : "Composite",
                              composite, report.compositePath, pictureWidth);
    html += "</div>\n";

    html += "<h2>Tableau des images</h2>\n<details><summary>Une ligne par image (les d\u00e9calages comme dans ";
    html += kShiftListPath;
    html += " : -DeltaX et DeltaY)</summary>\n<div class=\"scroll\"><table id=\"frames\">\n"
            "<tr><th>image</th><th>source</th><th>\u00e9tat</th><th>-DeltaX</th><th>DeltaY</th><th>angle (\u00b0)</th>"
            "<th>bord</th><th>blocs moy.</th><th>blocs max.</th><th>score</th><th>temps (s)</th><th>qualit\u00e9</th></tr>\n";
    // Cells without their optional end tags: a run of thousands of frames
    // keeps half the bytes.
    for (const ReportFrame& f : report.frames) {
        // Only registered frames have shifts, scores and times. Any other row gets empty cells in
        // those eight columns.
        const bool done = f.status == ReportFrame::Status::Registered;
        auto cell = [](const std::string& text) { return "<td>" + text; };
        html += "<tr>" + cell(std::to_string(f.job)) + cell(escapeHtml(f.source)) + cell(statusText(f));
        if (done) {
            // The X shift is negated to match the shift list, as the summary line above the table
            // says. A subpixel shift prints in hundredths, an integer one as is.
            html += cell(f.fractionalX ? hundredths(-*f.fractionalX) : std::to_string(-f.deltaX));
            html += cell(f.fractionalY ? hundredths(*f.fractionalY) : std::to_string(f.deltaY));
            html += cell(fixed(f.angleDegrees, 3)) + cell(f.onEdge ? "oui" : "");
            html += cell(f.blockMean ? fixed(*f.blockMean, 2) : "") + cell(f.blockMax ? fixed(*f.blockMax, 2) : "");
            html += cell(significant(f.score)) + cell(fixed(f.seconds, 3));
        } else {
            // Eight empty cells stand for -DeltaX through temps, keeping the quality value in the
            // last column.
            html += "<td><td><td><td><td><td><td><td>";
        }
        // The quality column is filled for any frame with a quality, registered or not.
        html += cell(f.quality ? fixed(*f.quality, 3) : "") + "\n";
    }
    html += "</table></div></details>\n<p><small>\u00c9crit par Quorvanel \u00e0 la fin du traitement.</small></p>\n"
            "</body>\n</html>\n";
    return html;
}

}  // namespace qv
