#pragma once
#include "app/run_settings.h"
#include "console/console.h"
#include "quality/selection.h"

namespace qv {

// The first pass of a run with Selection: reads every job's source once,
// measures it with a progress bar, ranks the jobs, says how many are kept,
// and writes the quality list. Without a Reference line the sharpest source
// (selection.sharpestJob) is the reference the pass chooses, with its x0/y0
// as the reference point when the job has them (chosenReference), and the
// console says which; when no source could be read the run stops on the
// missing reference. The settings are only read. A quality list that cannot
// be written is reported and counted in `failedOutputs`.
FrameSelection runSelectionPass(Console& console, const RunSettings& settings, int& failedOutputs);

// The one console line of a job the selection left out.
void reportRejectedJob(Console& console, const FrameSelection& selection, const RunSettings& settings, int number);

}  // namespace qv
