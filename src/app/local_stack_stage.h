#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_job.h"
#include "app/run_settings.h"
#include "blocks/block_shifts.h"
#include "console/console.h"
#include "global/global_result.h"
#include "quality/local_quality.h"
#include "quality/selection.h"
#include "report/run_report.h"
#include "stack/composite.h"
#include "stack/local_composite.h"
#include "stack/mosaic_stack.h"

namespace qv {

// What the first pass keeps of a registered frame for the local stack: how
// it was registered (enough to make the same picture again from its source)
// and its sharpness cell by cell. A few numbers per frame and cell, never a
// picture.
struct LocalFrame {
    bool registered = false;
    GlobalResult global;
    bool warped = false;  // the block stage warped it by `field` (shifts only)
    BlockShiftField field;
    LocalQualities qualities;
};

// The local stack of a run with SelectionLocale.
struct LocalStack {
    LocalGrid grid;
    std::vector<LocalFrame> frames;  // per job, in job order
    LocalSelection selection;        // per registered frame, in job order, once ranked
    std::vector<int> rankedJobs;     // the job numbers of selection's frames
    std::vector<int> lostJobs;       // the job numbers of frames unreadable at the second reading
};

LocalStack makeLocalStack(const RunSettings& settings, const Image& reference);

// Called on the worker once a job is registered: keeps how it was
// registered and measures its cells. Jobs in flight touch different entries.
void noteLocalFrame(LocalStack& stack, int number, const Image& reference, const FrameBuffers& buffers,
                    const FrameResult& result);

// Ranks the frames cell by cell, says how many each cell keeps, then reads
// every frame kept somewhere again, makes its registered picture again (at
// full depth too when the run keeps it) and adds it to the cells that kept
// it. Returns the sums of the 8-bit composite (`with8`) and of the 16-bit one
// (`with16`); the divisor of the 8-bit composite is
// stack.selection.keptPerCell. A frame that cannot be read again is named on
// the console and in stack.lostJobs, and the cells that kept it are the mean
// of the frames they received. Ctrl-C stops it within a frame.
// With `mosaic` (Dematricage: Mosaique), each frame's mosaic goes there
// too, its sites weighted at each pixel as the cells weigh the frame.
LocalAccumulator stackLocally(Console& console, const RunSettings& settings, const PreparedReference& reference,
                              LocalStack& stack, bool with8, bool with16, MosaicAccumulator* mosaic = nullptr);

// Per job: the share of the cells that kept the frame, in percent; -1 for
// a job that was not registered.
std::vector<double> localShares(const LocalStack& stack, int jobCount);

// The report's map of the local selection.
ReportLocalMap localMapForReport(const LocalStack& stack);

// Writes the quality list again with the local summary; a file that cannot be
// written is reported and counted in `failedOutputs`.
void rewriteQualityList(Console& console, const RunSettings& settings, const FrameSelection& selection,
                        const std::vector<double>& shares, int& failedOutputs);

}  // namespace qv
