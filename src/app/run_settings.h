#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/output_settings.h"
#include "blocks/block_settings.h"
#include "global/global_settings.h"
#include "image/kernel_sampling.h"

namespace qv {

constexpr int kMaxJobs = 30000;

// The kind of video a frame number refers to.
enum class VideoKind { Ser, Avi };

struct ImageJob {
    std::string sourcePath;
    std::string resultPath;
    int x0 = 0;
    int y0 = 0;
    bool x0Given = false;
    bool y0Given = false;
    int serFrame = 0;  // 0: sourcePath is a BMP file; N >= 1: frame N of the video sourcePath
    VideoKind video = VideoKind::Ser;  // with serFrame >= 1: SER or AVI
};

// Everything the script sets, filled once by readScript and read by every stage.
struct RunSettings {
    std::string scriptPath = "ScriptQuorvanel2.txt";
    bool noFinalWait = false;
    std::optional<std::string> referencePath;
    int referenceSerFrame = 0;  // as ImageJob::serFrame, for the reference
    VideoKind referenceVideo = VideoKind::Ser;  // as ImageJob::video, for the reference
    int referenceX0 = 0;
    int referenceY0 = 0;
    bool referenceX0Given = false;
    bool referenceY0Given = false;
    std::optional<std::string> compositePath;
    std::vector<ImageJob> jobs;
    GlobalSearchSettings global;
    BlockSettings blocks;
    // Selection: register and stack only the sharpest selectionPercent % of
    // the frames. selectionPercent is -1 when the argument was not a whole
    // number (the settings check refuses it, and anything outside 1..100).
    bool selectionGiven = false;
    int selectionPercent = 0;
    std::string selectionArgument;  // as read, for the refusal message
    // SelectionLocale: rank the frames cell by cell of the block grid and
    // stack each cell from its sharpest localSelectionPercent %.
    bool localSelectionGiven = false;
    int localSelectionPercent = 0;  // -1 when not a whole number, as selectionPercent
    std::string localSelectionArgument;
    // ReferenceComposee: register on the mean of the stackedReferenceCount
    // sharpest frames rather than on one frame.
    bool stackedReferenceGiven = false;
    int stackedReferenceCount = 0;  // -1 when not a whole number from 1 to kMaxJobs
    std::string stackedReferenceArgument;
    // Script lines not taken into account (line numbers as the reader counts
    // them): unknown command words, and commands that lacked what they need.
    std::vector<int> unknownCommandLines;
    std::vector<int> incompleteCommandLines;
    // Interpolation: the kernel that samples each registered frame once from
    // its own pixels (see samplesOnce in app/frame_job.h), chosen or left to
    // its default.
    bool interpolationGiven = false;
    Kernel interpolation = Kernel::BSpline;
    OutputSettings outputs;
    std::optional<std::string> reportPath;  // Rapport: the page written at the end of the run
    // A Sourceser or Sourceavi whose video holds '*' or '?' names several
    // captures: the script is run once per capture. capturePattern is that
    // argument as written (empty without one), captureVideo the capture this
    // run takes in its place (empty until the run is given one).
    std::string capturePattern;
    int capturePatternLine = 0;
    std::string captureVideo;

    int jobCount() const { return static_cast<int>(jobs.size()); }
};

}  // namespace qv
