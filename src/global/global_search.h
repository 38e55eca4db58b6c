#pragma once
#include "console/console.h"
#include "global/global_settings.h"
#include "global/shift_list.h"
#include "global/subpixel.h"
#include "image/deep_image.h"
#include "image/image.h"
#include "match/shift_scan.h"

#include <string>

namespace qv {

// What the global registration found for one frame.
struct GlobalResult {
    float angle = 0.0f;  // radians
    int deltaX = 0;
    int deltaY = 0;
    float score = 0.0f;   // the best difference of the shift scans
    bool logged = false;  // the shift range holds more than one point: the frame gets a shift list line
    bool onEdge = false;  // the shift lies on the edge of the range searched
    bool subpixel = false;  // Souspixel: `fine` holds the shift to a fraction of a pixel
    SubpixelShift fine;
};

// The search of searchRotation without its effects: prints the progress and
// result lines (and the edge warning) on `console` and returns what it found;
// `current` is only read. Under Souspixel, `subpixelReference` (made once
// per reference, for `reference`) and `subpixelBuffers` (kept from frame to
// frame) spare the stage their making when given.
GlobalResult findRotation(Console& console, const GlobalSearchSettings& settings, ImageView reference,
                          ImageView current, const SubpixelReference* subpixelReference = nullptr,
                          SubpixelBuffers* subpixelBuffers = nullptr);

// The search of searchTranslation without its effects. `reducedReference`
// is the reference reduced to one eighth (scaleImage), made once per run.
GlobalResult findTranslation(Console& console, const GlobalSearchSettings& settings, ImageView reference,
                             ImageView reducedReference, ImageView current,
                             const SubpixelReference* subpixelReference = nullptr,
                             SubpixelBuffers* subpixelBuffers = nullptr);

// The shift list line of a result, "-DeltaX DeltaY " (with two decimals
// under Souspixel) and "  Non optimal" on the edge, without its end of line;
// empty when the result is not logged.
std::string shiftListText(const GlobalResult& result);
void appendShiftListLine(ShiftList& shiftList, const GlobalResult& result);

// The reduction of the coarse translation phase.
constexpr float kCoarseReduction = 0.125f;

// Registers `current` on `reference` over the settings' angles and shifts:
// an angle scan in one-degree steps with a shift scan on a central window,
// trisection of the best angle when a range of angles is given, the result
// lines, one shift list line when the shift range is more than one point, and
// `current` replaced by its registered picture.
void searchRotation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                    ImageView reference, Image& current);

// Registration without a range of angles: a coarse shift search on copies
// reduced to one eighth over the settings' whole range, then searchRotation
// at full size over a range narrowed around the coarse result.
void searchTranslation(Console& console, ShiftList& shiftList, const GlobalSearchSettings& settings,
                       ImageView reference, Image& current);

// Phase 1 of searchTranslation: the settings' range in reduced pixels, from
// the lower bounds scaled by 1/8 and truncated toward zero, by 1, while not
// above the upper bounds scaled by 1/8.
ShiftRange coarseShiftRange(const GlobalSearchSettings& settings);

// Phase 2: the settings with their shift range replaced by one reduced pixel
// and two full pixels around the coarse result (8 cx - 10 .. 8 cx + 10).
GlobalSearchSettings narrowedSettings(const GlobalSearchSettings& settings, int coarseX, int coarseY);

// The registered picture: `source` turned back by `angle` (radians) and moved
// back by (shiftX, shiftY), on a canvas large enough for the whole turned
// source, with its reference point on the source point that faced the
// reference's reference point.
//
// `sampling` says how the picture takes its pixels: the bilinear rule, or
// cubic convolution for a subpixel registration (see image/cubic.h).
enum class RegisteredSampling { Bilinear, Cubic };
Image resampleRegistered(ImageView source, float angle, float shiftX, float shiftY,
                         RegisteredSampling sampling = RegisteredSampling::Bilinear);
// The same into a buffer that is reused (it must not be the source's).
void resampleRegisteredInto(ImageView source, float angle, float shiftX, float shiftY, Image& out,
                            RegisteredSampling sampling = RegisteredSampling::Bilinear);

// The registered picture of a global result: its whole-pixel shift by the
// bilinear rule or, under Souspixel, its fractional shift by cubic convolution.
void resampleGlobalResult(ImageView source, const GlobalResult& result, Image& out);

// The same for the full-depth frame: the picture of the same size and
// reference point, each pixel from the same position by the same rule. One
// form for every processor (pixel by pixel), so every target gives its bits.
void resampleRegisteredDeepInto(DeepView source, float angle, float shiftX, float shiftY, DeepImage& out,
                                RegisteredSampling sampling = RegisteredSampling::Bilinear);
void resampleGlobalResultDeep(DeepView source, const GlobalResult& result, DeepImage& out);

// Where the registered picture of a global result lies (the canvas and
// reference point resampleGlobalResult gives it) and where each of its
// points comes from: point (u, v) of the canvas is source point
// ((u - originX) dc - (v - originY) ds + sourceX, (v - originY) dc + (u - originX) ds + sourceY),
// sourceX and sourceY being the source's reference point plus the shift.
struct RegisteredGeometry {
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    double dc = 1.0;
    double ds = 0.0;
    double sourceX = 0.0;
    double sourceY = 0.0;
};
RegisteredGeometry registeredGeometry(ImageView source, const GlobalResult& result);

}  // namespace qv
