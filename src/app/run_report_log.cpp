/*
 * Gathers what a run did into one report and writes it as a single HTML page at the report path.
 * The constructor takes the start time and the local date; setPlan stores the worded settings and
 * the 16-bit composite's file names; addJob fills or updates the row of one job, in any order, and
 * keeps the block-shift arrows of the job whose mean block shift is largest so far; write adds the
 * run's totals and the reference and composite names, then renders and writes the page. setPlan
 * has to come before write, or the settings section stays empty. The table at the end pairs each
 * settings line of the report with the script commands behind it and a function that words its
 * value from the plan.
 */
#include "app/run_report_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "blocks/block_grid.h"
#include "app/frame_job.h"
#include "app/frame_source.h"
#include "console/output_files.h"
#include "image/file_output.h"
#include "stack/composite16.h"

namespace qv {
namespace {

// formatText takes three doubles, so unused blanks get zeros and integer settings are printed
// through %.0f after conversion to double.
std::string format(const char* pattern, double a, double b = 0, double c = 0) { return formatText(pattern, a, b, c); }

}  // namespace

// The steady clock measures the run's length in write; the wall clock only gives the date shown.
RunReportLog::RunReportLog() : start_(std::chrono::steady_clock::now()) {
    const std::time_t now = std::time(nullptr);
    char text[64] = "";
    // The date is year-month-day hours:minutes:seconds; if localtime fails, the text stays empty.
    if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    report_.date = text;
}

// The rows stay in job order, so a run of 30000 jobs finds each one by
// bisection; jobs mostly arrive in order, and then the row goes at the end.
ReportFrame& RunReportLog::frame(int number) {
    // lower_bound finds the first row whose job is not below `number`. Example: rows 1, 2, 4 and
    // job 3 give the row of 4; it is not job 3, so the new row is inserted before it, leaving 1,
    // 2, 3, 4. A job arriving in order gets end() and is appended.
    auto found = std::lower_bound(report_.frames.begin(), report_.frames.end(), number,
                                  [](const ReportFrame& f, int job) { return f.job < job; });
    if (found != report_.frames.end() && found->job == number) return *found;
    ReportFrame row;
    row.job = number;
    return *report_.frames.insert(found, row);
}

// The row is found or created, so a job reported twice updates one row.
void RunReportLog::addJob(const RunSettings& settings, const FrameOutcome& outcome, const FrameBuffers& buffers,
                          const FrameResult& result) {
    const int number = outcome.job;
    ReportFrame& row = frame(number);
    row.source = outcome.source;
    row.result = outcome.result;
    // A job with a quality but no selection decision counts as selected.
    if (outcome.quality) {
        row.quality = *outcome.quality;
        row.selected = outcome.selected.value_or(true);
    }
    // Only Unreadable and LeftOut change the status here; any other outcome leaves the row's
    // status as it was until the registered case below.
    if (outcome.status == FrameOutcome::Status::Unreadable) row.status = ReportFrame::Status::Unreadable;
    if (outcome.status == FrameOutcome::Status::LeftOut) row.status = ReportFrame::Status::Rejected;
    // Shifts, angle, score and timing are filled only for a registered job that has a global
    // result.
    if (outcome.status != FrameOutcome::Status::Registered || !outcome.global) return;
    const GlobalResult& global = *outcome.global;
    row.status = ReportFrame::Status::Registered;
    row.deltaX = global.deltaX;
    row.deltaY = global.deltaY;
    // Without sub-pixel search the fractional shifts are left as the row had them.
    if (global.subpixel) {
        row.fractionalX = global.fine.deltaX;
        row.fractionalY = global.fine.deltaY;
    }
    row.angleDegrees = radiansToDegrees(global.angle);
    row.onEdge = global.onEdge;
    row.score = global.score;
    row.seconds = outcome.seconds;

    // The block field is this job's only when its warped picture is the result.
    if (!result.warped) return;
    // Skipped blocks are left out of the mean and the largest. Example: two counted blocks shifted
    // (3, 4) and (0, 0) have lengths 5 and 0, so the mean is 2.5 and the largest 5; with no block
    // counted the mean is 0.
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
    // The grid is laid out again from the registered picture's size to find where the first block
    // stands; block (r, c) is drawn at firstX + c·gridWidth, firstY + r·gridWidth.
    const BlockGrid grid = layoutBlockGrid(settings.blocks, picture.width, picture.height);
    ReportBlockField arrows;
    arrows.job = number;
    arrows.width = picture.width;
    arrows.height = picture.height;
    for (int r = 0; r < field.rows; ++r)
        for (int c = 0; c < field.columns; ++c) {
            // Blocks are stored row by row; the size check skips positions past the end of the
            // shift vectors.
            const std::size_t i = static_cast<std::size_t>(r) * field.columns + c;
            if (i >= field.shiftX.size() || field.skipped(i)) continue;
            // The product is taken in 64 bits before conversion, so a large column count times the
            // grid width cannot overflow an int.
            arrows.x.push_back(static_cast<double>(grid.firstX + std::int64_t{c} * settings.blocks.blockGridWidth));
            arrows.y.push_back(static_cast<double>(grid.firstY + std::int64_t{r} * settings.blocks.blockGridWidth));
            arrows.shiftX.push_back(field.shiftX[i]);
            arrows.shiftY.push_back(field.shiftY[i]);
        }
    report_.field = std::move(arrows);
}

void RunReportLog::setPlan(const RunPlan& plan) {
    report_.settings = describeSettings(plan);
    // "a, b et c" in the plan's order.
    const std::vector<const PlannedOutput*> files = plan.outputsOf(OutputRole::Composite16);
    // Cleared first so that a second setPlan does not append to the earlier names.
    composite16Paths_.clear();
    // One file gives "a", two give "a et b", three give "a, b et c": the last one is joined by "
    // et ", the others by ", ".
    for (std::size_t i = 0; i < files.size(); ++i)
        composite16Paths_ += (i == 0 ? "" : i + 1 == files.size() ? " et " : ", ") + files[i]->path;
}

void RunReportLog::write(Console& console, const RunSettings& settings, const std::optional<ReferenceSource>& source,
                         const Image* reference, const Image* composite, bool compositeReduced, RunReport::End end,
                         int& failedOutputs) {
    // Without a report path nothing is gathered or written.
    if (!settings.outputs.reportPath) return;
    report_.scriptPath = settings.scriptPath;
    report_.jobCount = settings.jobCount();
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    report_.end = end;
    // A rotation search took place when the angle range is more than one value.
    report_.rotationSearch = settings.global.angleMin != settings.global.angleMax;
    if (settings.selectionGiven) report_.selectionPercent = settings.selectionPercent;
    // The count form overrides the percent: 50 frames out of 200 jobs give 25 %; a count above the
    // job count is capped, giving 100 %.
    if (settings.selectionGiven && settings.selectionCount > 0 && settings.jobCount() > 0)
        report_.selectionPercent =
            100.0 * std::min(settings.selectionCount, settings.jobCount()) / settings.jobCount();
    if (source) {
        // When the selection chose the reference, the value of the first settings line, the
        // reference's, is replaced by the chosen frame; this relies on setPlan having filled the
        // settings.
        report_.referencePath = describeSource(source->path, source->serFrame);
        if (settings.stackedReferenceGiven)
            report_.referencePath = "moyenne des " + std::to_string(settings.stackedReferenceCount) +
                                    " images les plus nettes, recal\u00e9es sur " + report_.referencePath;
        // The frame the selection chose stands where the script named none.
        if (source->chosenJob != 0)
            for (ReportSetting& line : report_.settings)
                if (line.name == settingLines().front().name)
                    line.value = "la plus nette des images : " + describeSource(source->path, source->serFrame);
    }
    // A reduced composite with a 16-bit base names the 16-bit files; otherwise the 8-bit
    // composite's path, or nothing.
    if (compositeReduced && settings.outputs.composite16Base) {
        report_.compositePath = composite16Paths_;
        report_.compositeReduced = true;
    } else {
        report_.compositePath = settings.outputs.compositePath.value_or("");
    }
    std::sort(report_.frames.begin(), report_.frames.end(),
              [](const ReportFrame& a, const ReportFrame& b) { return a.job < b.job; });

    const std::string html = renderReport(report_, reference, composite);
    // The page is written as its raw bytes.
    const std::vector<std::uint8_t> bytes(html.begin(), html.end());
    console.print("Ecriture du rapport %s", settings.outputs.reportPath->c_str());
    // failedOutputs is handed to reportWrite; " FIN" ends the line only when reportWrite returns
    // true.
    if (reportWrite(console, *settings.outputs.reportPath, writeWholeFile(*settings.outputs.reportPath, bytes), true, &failedOutputs))
        console.print(" FIN\n");
}

namespace {

// Both texts are built before the choice, so the yes text is formatted even when unused.
std::string yesOrNo(bool given, const std::string& yes, const char* no) { return given ? yes : std::string(no); }

// The files of `role` in the plan, named one after the other.
std::string filesOf(const RunPlan& plan, OutputRole role) {
    // Paths joined with ", "; empty when the plan has no file of that role.
    std::string text;
    for (const PlannedOutput* output : plan.outputsOf(role)) text += (text.empty() ? "" : ", ") + output->path;
    return text;
}

// Without a reference, Selection lets the sharpest frame stand in; otherwise there is none.
std::string referenceLine(const RunPlan& plan) {
    const RunSettings& settings = plan.settings;
    if (!settings.referencePath)
        return settings.selectionGiven ? "la plus nette des images" : "aucune";
    std::string text = describeSource(*settings.referencePath, settings.referenceSerFrame);
    // Either coordinate given prints the point, both values shown.
    if (settings.referenceX0Given || settings.referenceY0Given)
        text += format(", point de r\u00e9f\u00e9rence (%.0f, %.0f)", settings.referenceX0, settings.referenceY0);
    return text;
}

// The sources in runs: the frames of one video that follow each other, or
// picture files that follow each other, make one run; the first few runs are named.
std::string sourcesLine(const RunPlan& plan) {
    // Example: frames 1 to 3 of a.ser, then b.bmp and c.bmp, give "5 image(s) : a.ser, images 1 à
    // 3 ; b.bmp à c.bmp". A video run breaks at a frame that is not the previous one plus one or
    // at another file or kind; any picture files that follow each other make one run whatever
    // their names. A fifth run adds " ; …" and ends the line.
    constexpr int kRunsNamed = 4;
    const std::vector<ImageJob>& jobs = plan.settings.jobs;
    std::string text = std::to_string(jobs.size()) + " image(s)";
    int runs = 0;
    for (std::size_t i = 0; i < jobs.size();) {
        std::size_t end = i + 1;
        const bool video = jobs[i].serFrame > 0;
        while (end < jobs.size() && (video ? jobs[end].serFrame == jobs[end - 1].serFrame + 1 &&
                                                 jobs[end].sourcePath == jobs[i].sourcePath &&
                                                 jobs[end].video == jobs[i].video
                                           : jobs[end].serFrame == 0))
            ++end;
        if (++runs > kRunsNamed) {
            text += " ; \u2026";
            break;
        }
        text += runs == 1 ? " : " : " ; ";
        if (video)
            text += jobs[i].sourcePath + ", images " + std::to_string(jobs[i].serFrame) + " \u00e0 " +
                    std::to_string(jobs[end - 1].serFrame);
        else if (end - i == 1)
            text += jobs[i].sourcePath;
        else
            text += jobs[i].sourcePath + " \u00e0 " + jobs[end - 1].sourcePath;
        i = end;
    }
    return text;
}

std::string resultsLine(const RunPlan& plan) {
    // With results written, the count is followed by the first path and, for more than one, the
    // last.
    if (!plan.settings.outputs.writeRegistered) return "non \u00e9crites";
    const std::vector<const PlannedOutput*> results = plan.outputsOf(OutputRole::Result);
    if (results.empty()) return "aucune";
    std::string text = "\u00e9crites, " + std::to_string(results.size()) + " fichier(s) : " + results.front()->path;
    if (results.size() > 1) text += " \u00e0 " + results.back()->path;
    return text;
}

std::string translationLine(const RunPlan& plan) {
    const GlobalSearchSettings& g = plan.settings.global;
    // formatText takes three numbers, so the five values go through two calls.
    return format("de %.0f \u00e0 %.0f pixels en x, ", g.translationMinX, g.translationMaxX) +
           format("de %.0f \u00e0 %.0f en y, pas %.0f", g.translationMinY, g.translationMaxY, g.translationStep);
}

std::string angleLine(const RunPlan& plan) {
    const GlobalSearchSettings& g = plan.settings.global;
    // Equal bounds mean no rotation search: the single angle is printed.
    if (g.angleMin == g.angleMax) return format("sans rotation (%.2f degr\u00e9)", radiansToDegrees(g.angleMin));
    return format("de %.2f \u00e0 %.2f degr\u00e9s, r\u00e9solution %.3f degr\u00e9", radiansToDegrees(g.angleMin),
                  radiansToDegrees(g.angleMax), radiansToDegrees(g.angleResolution));
}

std::string divisorLine(const RunPlan& plan) {
    const GlobalSearchSettings& g = plan.settings.global;
    // The note tells that the fine search does nothing while an angle range is searched.
    return format("recherche fine sur 1/%.0f de la largeur et de la hauteur", g.translationDivisor) +
           (g.angleMin != g.angleMax ? " (sans effet avec la recherche d'angle)" : "");
}

std::string blocksLine(const RunPlan& plan) {
    const BlockSettings& b = plan.settings.blocks;
    // A grid width of zero or below means no block stage; %g prints a fractional step as it is.
    if (b.blockGridWidth <= 0) return "non";
    return format("grille de %.0f pixels, demi-largeur %.0f, ", b.blockGridWidth, b.blockSearchHalfWidth) +
           format("d\u00e9calage de %.0f \u00e0 %.0f, pas %g", b.blockShiftMinX, b.blockShiftMaxX, b.blockShiftStep);
}

// Each entry gives the report's name for the line, the script commands it comes from and a
// function that words the value; the report shows them in this order. write finds the reference
// line by the first entry's name, so the reference must stay first.
const std::vector<SettingLine> kSettingLines = {
    {"R\u00e9f\u00e9rence", {"Reference", "Referenceser", "Referenceavi"}, referenceLine},
    {"Images sources", {"Source", "Sourcesbmp", "Sourcespng", "Sourcestif", "Sourcesfit", "Sourceser", "Sourceavi"}, sourcesLine},
    {"Images recal\u00e9es", {"Resultats"}, resultsLine},
    {"Dimension", {"Dimension"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.outputs.referenceCanvas, "Origine : sur le cadre de la r\u00e9f\u00e9rence",
                        "Libre : chaque image garde sa taille");
     }},
    {"Translation", {"Translation"}, translationLine},
    {"Fraction de l'image", {"OptiTranslation", "Optitranslation"}, divisorLine},
    {"Angles", {"Angle"}, angleLine},
    {"Sous-pixel", {"Souspixel"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.global.subpixel, "d\u00e9calage global affin\u00e9 au centi\u00e8me de pixel",
                        "non");
     }},
    {"Interpolation", {"Interpolation"},
     [](const RunPlan& plan) {
         // Without single sampling the interpolation is always bilinear; otherwise the names are
         // indexed by the enum's value and must follow its order.
         if (!samplesOnce(plan.settings)) return std::string("bilin\u00e9aire, une fois par recalage");
         const char* names[] = {"bilin\u00e9aire", "bicubique (Catmull-Rom)", "B-spline cubique pr\u00e9filtr\u00e9e",
                                "Lanczos-3"};
         return std::string(names[static_cast<int>(plan.settings.interpolation)]) +
                ", une seule fois par image, \u00e0 pleine profondeur";
     }},
    {"Blocs", {"Bloc"}, blocksLine},
    {"S\u00e9lection", {"Selection"},
     [](const RunPlan& plan) {
         // A frame count takes precedence over a percentage.
         if (plan.settings.selectionGiven && plan.settings.selectionCount > 0)
             return format("les %.0f images les plus nettes", plan.settings.selectionCount);
         return yesOrNo(plan.settings.selectionGiven,
                        format("les %.0f %% les plus nettes", plan.settings.selectionPercent), "non");
     }},
    {"S\u00e9lection locale", {"SelectionLocale", "Selectionlocale"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.localSelectionGiven,
                        format("les %.0f %% les plus nettes dans chaque bloc", plan.settings.localSelectionPercent),
                        "non");
     }},
    {"R\u00e9f\u00e9rence compos\u00e9e", {"ReferenceComposee", "Referencecomposee"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.stackedReferenceGiven,
                        format("moyenne des %.0f images les plus nettes", plan.settings.stackedReferenceCount), "non");
     }},
    {"Noir", {"Noir"},
     [](const RunPlan& plan) { return plan.settings.darkPath.value_or("non"); }},
    {"Plu", {"Plu"},
     [](const RunPlan& plan) { return plan.settings.flatPath.value_or("non"); }},
    {"Normalisation", {"Normalisation"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.normaliseBrightness,
                        "luminosit\u00e9 de chaque image ramen\u00e9e \u00e0 celle de la r\u00e9f\u00e9rence", "non");
     }},
    {"D\u00e9matri\u00e7age", {"Dematricage"},
     [](const RunPlan& plan) {
         // Mosaic stacking overrides the Bayer rule.
         if (plan.settings.mosaicStack)
             return std::string("couleurs du compositage 16 bits prises aux sites de la mosa\u00efque");
         return plan.settings.treatment.bayer == BayerRule::Gradient
                    ? std::string("bilin\u00e9aire corrig\u00e9 par le gradient")
                    : std::string("bilin\u00e9aire");
     }},
    {"Composite", {"Compositage"},
     [](const RunPlan& plan) {
         // The 8-bit picture is named first, then the FITS planes.
         return yesOrNo(plan.settings.outputs.compositePath.has_value(),
                        filesOf(plan, OutputRole::CompositePicture) + ", " + filesOf(plan, OutputRole::CompositePlane),
                        "non");
     }},
    {"Composite 16 bits", {"Compositage16"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.outputs.composite16Base.has_value(), filesOf(plan, OutputRole::Composite16),
                        "non");
     }},
    {"Recadrage", {"Recadrage"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.outputs.cropComposites, "sur la zone que toutes les images couvrent", "non");
     }},
    {"Tableau", {"Tableau"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.outputs.tablePath.has_value(), filesOf(plan, OutputRole::Table), "non");
     }},
    {"Rapport", {"Rapport"}, [](const RunPlan& plan) { return filesOf(plan, OutputRole::Report); }},
    {"Listes", {},
     [](const RunPlan& plan) {
         // The shift list always appears; the quality list only when the plan has one.
         const std::string quality = filesOf(plan, OutputRole::QualityList);
         return filesOf(plan, OutputRole::ShiftList) + (quality.empty() ? "" : ", " + quality);
     }},
    {"Fin", {"Quitter"},
     [](const RunPlan& plan) {
         return yesOrNo(plan.settings.noFinalWait, "sans attendre la touche Entr\u00e9e",
                        "attend la touche Entr\u00e9e");
     }},
};

}  // namespace

// Gives other code the table, as write does to find the reference line.
const std::vector<SettingLine>& settingLines() { return kSettingLines; }

// One ReportSetting per table entry, in table order, with its commands joined by ", " (empty for
// Listes).
std::vector<ReportSetting> describeSettings(const RunPlan& plan) {
    std::vector<ReportSetting> lines;
    for (const SettingLine& line : kSettingLines) {
        std::string commands;
        for (const char* command : line.commands) commands += (commands.empty() ? "" : ", ") + std::string(command);
        lines.push_back({line.name, line.value(plan), commands});
    }
    return lines;
}

}  // namespace qv
