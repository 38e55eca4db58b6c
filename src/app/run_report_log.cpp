#include "app/run_report_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "blocks/block_grid.h"
#include "image/file_output.h"

namespace qv {
namespace {

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

double degrees(float radians) { return radians * 180.0 / 3.141592654; }

}  // namespace

RunReportLog::RunReportLog() : start_(std::chrono::steady_clock::now()) {
    const std::time_t now = std::time(nullptr);
    char text[64] = "";
    if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    report_.date = text;
}

// The rows stay in job order, so a run of 30000 jobs finds each one by
// bisection; jobs mostly arrive in order, and then the row goes at the end.
ReportFrame& RunReportLog::frame(int number) {
    auto found = std::lower_bound(report_.frames.begin(), report_.frames.end(), number,
                                  [](const ReportFrame& f, int job) { return f.job < job; });
    if (found != report_.frames.end() && found->job == number) return *found;
    ReportFrame row;
    row.job = number;
    return *report_.frames.insert(found, row);
}

void RunReportLog::addJob(const RunSettings& settings, const FrameOutcome& outcome, const FrameBuffers& buffers,
                          const FrameResult& result) {
    const int number = outcome.job;
    ReportFrame& row = frame(number);
    row.source = outcome.source;
    row.result = outcome.result;
    if (outcome.quality) {
        row.quality = *outcome.quality;
        row.selected = outcome.selected.value_or(true);
    }
    if (outcome.status == FrameOutcome::Status::Unreadable) row.status = ReportFrame::Status::Unreadable;
    if (outcome.status == FrameOutcome::Status::LeftOut) row.status = ReportFrame::Status::Rejected;
    if (outcome.status != FrameOutcome::Status::Registered || !outcome.global) return;
    const GlobalResult& global = *outcome.global;
    row.status = ReportFrame::Status::Registered;
    row.deltaX = global.deltaX;
    row.deltaY = global.deltaY;
    if (global.subpixel) {
        row.fractionalX = global.fine.deltaX;
        row.fractionalY = global.fine.deltaY;
    }
    row.angleDegrees = degrees(global.angle);
    row.onEdge = global.onEdge;

    // The block field is this job's only when its warped picture is the result.
    if (result.registered != &buffers.blocks.warped) return;
    const BlockShiftField& field = buffers.blocks.field;
    double sum = 0, largest = 0;
    int counted = 0;
    for (std::size_t i = 0; i < field.shiftX.size(); ++i) {
        if (field.skipped(i)) continue;
        const double length = std::hypot(field.shiftX[i], field.shiftY[i]);
        sum += length;
        largest = std::max(largest, length);
        ++counted;
    }
    row.blockMean = counted ? sum / counted : 0.0;
    row.blockMax = largest;
    // The arrows show the frame the seeing bent most.
    if (*row.blockMean <= largestBlockMean_) return;
    largestBlockMean_ = *row.blockMean;
    const Image& picture = *result.registered;
    const BlockGrid grid = layoutBlockGrid(settings.blocks, picture.width, picture.height);
    ReportBlockField arrows;
    arrows.job = number;
    arrows.width = picture.width;
    arrows.height = picture.height;
    for (int r = 0; r < field.rows; ++r)
        for (int c = 0; c < field.columns; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * field.columns + c;
            if (i >= field.shiftX.size() || field.skipped(i)) continue;
            arrows.x.push_back(static_cast<double>(grid.firstX + std::int64_t{c} * settings.blocks.blockGridWidth));
            arrows.y.push_back(static_cast<double>(grid.firstY + std::int64_t{r} * settings.blocks.blockGridWidth));
            arrows.shiftX.push_back(field.shiftX[i]);
            arrows.shiftY.push_back(field.shiftY[i]);
        }
    report_.field = std::move(arrows);
}

void RunReportLog::write(Console& console, const RunSettings& settings, const Image* reference,
                         const Image* composite, bool stopped, int& failedOutputs) {
    if (!settings.reportPath) return;
    report_.scriptPath = settings.scriptPath;
    report_.settings = describeSettings(settings);
    report_.jobCount = settings.jobCount();
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    report_.stopped = stopped;
    report_.rotationSearch = settings.global.angleMin != settings.global.angleMax;
    if (settings.selectionGiven) report_.selectionPercent = settings.selectionPercent;
    report_.referencePath = settings.referencePath.value_or("");
    report_.compositePath = settings.compositePath.value_or("");
    std::sort(report_.frames.begin(), report_.frames.end(),
              [](const ReportFrame& a, const ReportFrame& b) { return a.job < b.job; });

    const std::string html = renderReport(report_, reference, composite);
    const std::vector<std::uint8_t> bytes(html.begin(), html.end());
    console.print("Ecriture du rapport %s", settings.reportPath->c_str());
    if (writeWholeFile(*settings.reportPath, bytes)) {
        console.print(" FIN\n");
    } else {
        console.print("\nErreur : impossible d'ecrire le fichier %s\n", settings.reportPath->c_str());
        ++failedOutputs;
    }
}

std::vector<std::string> describeSettings(const RunSettings& settings) {
    std::vector<std::string> lines;
    const GlobalSearchSettings& g = settings.global;
    std::string reference = "R\u00e9f\u00e9rence : " + settings.referencePath.value_or("(la plus nette)");
    if (settings.referenceX0Given || settings.referenceY0Given)
        reference += format(", point de r\u00e9f\u00e9rence (%.0f, %.0f)", settings.referenceX0, settings.referenceY0);
    lines.push_back(reference);
    lines.push_back(format("Translation : de %.0f \u00e0 %.0f pixels, pas %.0f", g.translationMinX, g.translationMaxX,
                           g.translationStep));
    if (g.angleMin != g.angleMax)
        lines.push_back(format("Angles : de %.2f \u00e0 %.2f degr\u00e9s, r\u00e9solution %.3f degr\u00e9", degrees(g.angleMin),
                               degrees(g.angleMax), degrees(g.angleResolution)));
    else
        lines.push_back(format("Sans rotation ; recherche fine sur 1/%.0f de l'image", g.translationDivisor));
    if (g.subpixel) lines.push_back("Sous-pixel : d\u00e9calage global affin\u00e9 au centi\u00e8me de pixel");
    const BlockSettings& b = settings.blocks;
    if (b.blockGridWidth > 0)
        lines.push_back(format("Blocs : grille de %.0f pixels, demi-largeur %.0f, ", b.blockGridWidth, b.blockSearchHalfWidth) +
                        format("d\u00e9calage de %.0f \u00e0 %.0f, pas %g", b.blockShiftMinX, b.blockShiftMaxX,
                               b.blockShiftStep));
    if (settings.compositePath) lines.push_back("Composite : " + *settings.compositePath);
    if (settings.selectionGiven)
        lines.push_back(format("S\u00e9lection : les %.0f %% les plus nettes", settings.selectionPercent));
    if (settings.localSelectionGiven)
        lines.push_back(format("S\u00e9lection locale : les %.0f %% les plus nettes dans chaque bloc",
                               settings.localSelectionPercent));
    if (settings.stackedReferenceGiven)
        lines.push_back(format("R\u00e9f\u00e9rence compos\u00e9e : moyenne des %.0f images les plus nettes",
                               settings.stackedReferenceCount));
    lines.push_back("Rapport : " + settings.reportPath.value_or(""));
    return lines;
}

}  // namespace qv
