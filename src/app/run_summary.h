#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/frame_outcome.h"
#include "app/run_settings.h"
#include "console/console.h"
#include "image/image.h"

namespace qv {

// What a run did not do, gathered as it goes, for the lines printed before
// its end message.
struct RunSummary {
    std::vector<std::pair<int, std::string>> unreadSources;  // job number, source as the messages name it
    int registeredFrames = 0;  // each one stacked when there is a composite
    // SelectionLocale: frames registered by the first pass that could not be
    // read again to be stacked (job number, source as the messages name it).
    std::vector<std::pair<int, std::string>> lostAtSecondReading;
    bool compositeKept = false;  // the composite received no frame and was not written
    std::vector<int> framesOnLimit;  // registered jobs whose shift lies on the Translation limit
    std::vector<std::string> keptComposites;  // composite files left as they were: no frame reached them
};

// Takes in what became of one job.
void noteOutcome(RunSummary& summary, const FrameOutcome& outcome);

// One warning line when a frame does not have the reference's size: the
// searches then compare only the overlapping part, and shifts near the edge
// of the range may be wrong.
void reportFrameSize(Console& console, ImageView frame, ImageView reference);

// Prints, when anything asked was not done, a summary of it (sources not
// read, script lines not taken into account, a composite with no frame in
// it) and the count of outputs that could not be written. Returns the exit
// status: 0 when everything asked was done, 2 otherwise.
int finishRunSummary(Console& console, const RunSummary& summary, const RunSettings& settings, int failedOutputs);

}  // namespace qv
