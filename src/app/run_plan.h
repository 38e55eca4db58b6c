#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "app/settings_check.h"
#include "console/console.h"
#include "console/output_files.h"

namespace qv {

// The lists a run writes in its working folder (kShiftListPath and
// kQualityListPath, console/output_files.h) as named for a run: a capture of
// a video pattern has the capture's name in front of them ("jupiter1_"), as
// its other outputs (nameOutputsAfterCapture).
std::string shiftListPathOf(const RunSettings& settings);
std::string qualityListPathOf(const RunSettings& settings);
// Puts the capture's name in front of the file name of every output the
// script names (composite, 16-bit composite, table, report); the results
// have it in their stem already. Nothing without a capture.
void nameOutputsAfterCapture(RunSettings& settings);

// What a file the run writes is for.
enum class OutputRole {
    ShiftList,         // kShiftListPath
    QualityList,       // kQualityListPath, with Selection
    Result,            // one registered frame
    CompositePlane,    // one 16-bit FITS plane of the composite
    CompositePicture,  // the composite's 8-bit picture
    Composite16,       // the coverage-normalised composite, FITS or TIFF
    Table,             // the table of jobs
    Report,            // the report page
};

// One file the run writes: where, what for, and the words that name it in
// the messages ("le fichier resultat r.bmp (image 3)").
struct PlannedOutput {
    OutputRole role = OutputRole::Result;
    std::string path;
    std::string description;
    int job = 0;  // the job of a result, from 1; 0 for the others
};

// A reason for which the run refuses to start, with the message it prints
// (from the one table of settingsProblemMessage, its blanks filled in).
struct PlannedProblem {
    SettingsProblem problem = SettingsProblem::None;
    std::string message;
};

// A run as the script asks for it, decided once after the script is read and
// before anything is loaded: every problem of its settings and of the files
// it would write, the warnings it prints, and every file it writes.
struct RunPlan {
    RunSettings settings;
    // In the order they are looked for; the run prints them all and stops.
    std::vector<PlannedProblem> problems;
    // Lines printed before loading when the run goes on.
    std::vector<std::string> warnings;
    // Every file the run may write, in the order above: shift list, quality
    // list, results in job order, composite, 16-bit composite, table, report.
    std::vector<PlannedOutput> outputs;

    // The first planned file of `role`, or nullptr.
    const PlannedOutput* output(OutputRole role) const;
    // Every file of `role`, in order.
    std::vector<const PlannedOutput*> outputsOf(OutputRole role) const;
    // The paths of every file the run writes, in order: their folders are
    // every folder the run writes into (the run locks them).
    std::vector<std::string> outputPaths() const;
};

// The plan of a run with these settings. Looks at the file system (which
// files are the same, which folders exist) but writes nothing.
RunPlan planRun(const RunSettings& settings);

// Prints every problem of the plan and calls fatalStop; with none,
// prints the warnings and returns.
void enforcePlan(Console& console, const RunPlan& plan);

}  // namespace qv
