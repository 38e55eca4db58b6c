#pragma once
#include "app/run_settings.h"
#include "console/console.h"
#include "quality/selection.h"

namespace qv {

// The first pass of a run with Selection: reads every job's source once,
// measures it with a progress bar, ranks the jobs, says how many are kept,
// and writes the quality list. Without a Reference line the sharpest source
// becomes the reference (its x0/y0 as the reference point when the job has
// them) and the console says which; when no source could be read the run
// stops on the missing reference. A quality list that cannot be written is
// reported and counted in `failedOutputs`.
FrameSelection runSelectionPass(Console& console, RunSettings& settings, int& failedOutputs);

// The one console line of a job the selection left out.
void reportRejectedJob(Console& console, const FrameSelection& selection, const RunSettings& settings, int number);

}  // namespace qv
