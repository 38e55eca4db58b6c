#pragma once
#include <chrono>
#include <string>

#include "app/frame_job.h"
#include "app/frame_outcome.h"
#include "app/run_plan.h"
#include "app/run_settings.h"
#include "console/console.h"
#include "report/run_report.h"

namespace qv {

// Gathers the figures of a run for its report page as the jobs are made
// visible, and writes the page at the end (or at a fatal stop, with what was
// done so far). Only a run with a Rapport line has one.
class RunReportLog {
public:
    RunReportLog();

    // A job as it is committed: its outcome, and for the block field of a
    // registered frame its buffers and result (the job's own: its slot is not
    // reused before the commit).
    void addJob(const RunSettings& settings, const FrameOutcome& outcome, const FrameBuffers& buffers,
                const FrameResult& result);
    // The settings as the script gave them, once the run's plan is made.
    void setPlan(const RunPlan& plan);
    // The cell by cell figures of the local selection.
    void setLocalMap(ReportLocalMap map) { report_.localMap = std::move(map); }
    // Writes the page to settings.outputs.reportPath, with a console line; counts a
    // failed write in failedOutputs. `source` is where the reference came
    // from, once known (the script's, or the selection's choice, which the
    // reference's settings line then names). `composite` is the 8-bit
    // composite, or the 16-bit one brought to 8 bits when `compositeReduced`.
    void write(Console& console, const RunSettings& settings, const std::optional<ReferenceSource>& source,
               const Image* reference, const Image* composite, bool compositeReduced, RunReport::End end,
               int& failedOutputs);

private:
    ReportFrame& frame(int number);

    RunReport report_;
    std::chrono::steady_clock::time_point start_;
    double largestBlockMean_ = -1;
    std::string composite16Paths_;  // the 16-bit composite's files, as the plan names them
};

// One line of the page's settings: what it shows, the script commands that
// set it (spelled as in the script reader's command table), and its value in
// a run's plan. Every command of the language but Rem has its line, so a
// page lists every setting the run was given, and those it ran with by
// default.
struct SettingLine {
    const char* name;
    std::vector<const char*> commands;
    std::string (*value)(const RunPlan& plan);
};
const std::vector<SettingLine>& settingLines();

// The settings of a run as the page lists them, one line each.
std::vector<ReportSetting> describeSettings(const RunPlan& plan);

}  // namespace qv
