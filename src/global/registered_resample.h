#pragma once
#include "global/global_result.h"
#include "image/deep_image.h"
#include "image/image.h"

namespace qv {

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
