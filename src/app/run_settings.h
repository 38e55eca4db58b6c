#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output_settings.h"
#include "blocks/block_settings.h"
#include "global/global_settings.h"
#include "video/bayer_rule.h"
#include "image/kernel_sampling.h"

namespace qv {

constexpr int kMaxJobs = 30000;

// Why a run refuses its settings (app/settings_check.h holds the list and
// the one table of its messages).
enum class SettingsProblem;

// A refusal the script reader found on one line: the reason, and the words
// its message names (as read), the line number last.
struct ScriptRefusal {
    SettingsProblem problem;
    std::vector<std::string> words;
};

class Calibration;

// What is done to every picture of the run as it is read, whatever its
// source and before any stage sees it: the master dark and flat (on the
// file's own samples, before a mosaic is demosaiced), then the brightness
// brought to a target (normalisation). The default changes nothing.
struct PictureTreatment {
    const Calibration* calibration = nullptr;
    double brightnessTarget = 0.0;  // 0: the brightness is left as read
    BayerRule bayer = BayerRule::Bilinear;  // Dematricage: how a SER mosaic is demosaiced
};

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

// Where the run's reference picture comes from: the script's Reference
// line, or the job the selection found sharpest (what that pass decided,
// kept apart from the settings).
struct ReferenceSource {
    std::string path;
    int serFrame = 0;                  // as ImageJob::serFrame
    VideoKind video = VideoKind::Ser;  // as ImageJob::video
    int x0 = 0;
    int y0 = 0;
    bool x0Given = false;
    bool y0Given = false;
    int chosenJob = 0;  // the job (from 1) the selection chose; 0 when the script named the reference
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
    std::vector<ImageJob> jobs;
    GlobalSearchSettings global;
    BlockSettings blocks;
    // Selection: register and stack only the sharpest selectionPercent % of
    // the frames. selectionPercent is -1 when the argument was not a whole
    // number (the settings check refuses it, and anything outside 1..100).
    bool selectionGiven = false;
    int selectionPercent = 0;
    std::string selectionArgument;  // as read, for the refusal message
    // "Selection: N images": keep the N sharpest frames instead of a
    // percentage; 0 for a percentage, -1 when N is not a whole number from 1
    // to kMaxJobs (the settings check refuses it).
    int selectionCount = 0;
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
    // Values the script reader refused, in line order: the run lists them
    // with every other problem of its plan and stops before loading.
    std::vector<ScriptRefusal> refusals;
    OutputSettings outputs;
    // Noir and Plu: the master dark and flat, and the script lines that named them.
    std::optional<std::string> darkPath;
    std::optional<std::string> flatPath;
    int darkLine = 0;
    int flatLine = 0;
    // Normalisation: every frame's brightness brought to the reference's.
    bool normaliseBrightness = false;
    // "Dematricage: Mosaique": the 16-bit composite takes its colours from
    // the frames' mosaic sites (stack/mosaic_stack.h).
    bool mosaicStack = false;
    // Set by the run once the masters are read and the target measured
    // (app/calibration_stage.h), before any frame is read; `calibration`
    // keeps what treatment.calibration points to.
    std::shared_ptr<const Calibration> calibration;
    PictureTreatment treatment;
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
