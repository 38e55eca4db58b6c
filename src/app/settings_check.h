#pragma once
#include <cstdint>

#include "app/run_settings.h"
#include "console/console.h"
#include "image/image.h"

namespace qv {

// Every reason for which a run refuses its settings. Each value a search turns
// into a size, a coordinate or a loop bound is checked once, after the script
// is read and before anything is loaded (findSettingsProblem, through the run plan), and again against
// the size of each picture right after it is loaded (checkLoadedPicture). The
// bounds keep every sum and product of the searches within their integer and
// float types; values inside them run exactly as they always did.
enum class SettingsProblem {
    None,
    TranslationStepNotPositive,  // shift step of 0 or less
    AngleNotFinite,              // an angle or the resolution is infinite
    AngleResolutionNegative,
    AngleResolutionZero,         // the refinement could never narrow its bracket
    AngleBeyondFullTurn,         // |angle| above 360 degrees
    AngleResolutionTooFine,      // below four float steps at the angles' magnitude
    ReferencePointOutOfRange,    // |reference point| above kMaxPoint
    JobPointOutOfRange,          // |point of a Source line| above kMaxPoint
    BlockHalfWidthNegative,
    BlockHalfWidthTooLarge,      // above kMaxPoint
    BlockShiftOutOfRange,        // |maximum block shift| above kMaxPoint
    BlockStepNotPositive,        // 0 or less, or not finite
    BlockStepTooFine,            // more than 4096 fractional shifts on one axis
    PictureTooLarge,             // width or height above kMaxPoint
    BlockGridTooLarge,           // more block columns (rows) than the picture can hold
    BlockWindowTooLarge,         // a block window wider than the picture can hold
    // Found by the run plan (app/run_plan.h), with the files they name:
    ReferenceMissing,            // no Reference line, and no Selection to pick one
    SelectionPercentOutOfRange,  // not a whole number from 1 to 100 (the argument as read)
    SelectionCountOutOfRange,    // "Selection: N images" with N not a whole number from 1 to 30000 (the arguments)
    MosaicWithoutComposite16,    // "Dematricage: Mosaique" without Compositage16, which it makes
    LocalSelectionPercentOutOfRange,  // SelectionLocale: not a whole number from 1 to 100 (the argument)
    LocalSelectionWithoutBlocks,      // SelectionLocale without a block grid
    StackedReferenceCountOutOfRange,  // ReferenceComposee: not a whole number from 1 to 30000 (the argument)
    OutputFolderMissing,         // the folder of an output (folder, the output)
    OutputWouldDestroy,          // an output that is an input or another output (the output, the other file)
    CommandFolderMissing,        // the folder of a Compositage16 or Tableau file (folder, file)
    // Found by the script reader, each with its line (app/run_settings.h, ScriptRefusal):
    ResultsValue,                // Resultats neither Oui nor Non (line)
    Composite16WithoutBase,      // (line)
    Composite16BaseIsFolder,     // (line)
    TableWithoutFile,            // (line)
    TableIsFolder,               // (line)
    CropValue,                   // Recadrage neither Oui nor Non (line)
    VideoArgumentsMissing,       // Sourceser/Sourceavi without its four values (command, kind, line)
    VideoFirstBelowOne,          // (kind, first, line)
    VideoLastBeforeFirst,        // (last, first, line)
    VideoReferenceFrameMissing,  // Referenceser/Referenceavi without a frame (command, kind, line)
    VideoReferenceFrameBelowOne, // (kind, frame, line)
    SubpixelArgument,            // Souspixel with an argument (argument, line)
    CommandMisspelt,             // an unknown word close to a command (word, command, line)
    // Found by the run plan on the files a run reads:
    SourceFileMissing,           // a video, or the reference, that is not there (file)
    VideoUnreadable,             // a video refused whole by its reader (the reader's message)
};

// Largest reference point, block half-width, block shift and picture side:
// 2^24, so that a point plus a side plus a shift stays far inside an int and
// every coordinate is exact in a float.
constexpr std::int64_t kMaxPoint = std::int64_t{1} << 24;

// The French message of a reason, line end included ("" for None): the one
// table of the messages a run prints when it refuses its settings. Those of
// the run plan's problems and of the script's refusals hold up to three %s
// for the names they give.
const char* settingsProblemMessage(SettingsProblem problem);

// The first problem of the settings on their own, or None.
SettingsProblem findSettingsProblem(const RunSettings& settings);

// The first problem of the settings with a loaded picture of width x height
// (the reference or a source), or None. The registered picture may be larger
// than the loaded one (a turned canvas): the block grid is bounded on the
// largest canvas the picture can give.
SettingsProblem findPictureProblem(const RunSettings& settings, int width, int height);

// Prints the message of findPictureProblem and calls fatalStop when there is one.
void checkLoadedPicture(Console& console, const RunSettings& settings, const Image& picture);

// Number of values a single-precision loop from `from` by `step` takes while
// not above `to`; limit + 1 when it would take more, or would stall.
std::int64_t floatLoopCount(float from, float to, float step, std::int64_t limit);

}  // namespace qv
