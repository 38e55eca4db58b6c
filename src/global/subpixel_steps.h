#pragma once
#include <vector>

#include "global/grey_plane.h"

namespace qv {

// The forms of the refinement's inner loops; they give the same bits.
// Plain: one sample at a time. RowWise: an unturned frame is sampled row-wise.
// Lanes: as RowWise, with four columns in AVX2 vector lanes, for the sampling
// and the sums of turned and unturned frames alike (RowWise on a processor
// without AVX2). Active: the form of the kernels in use (activeSimdTarget()):
// Plain for the plain kernels, Lanes for AVX2 and AVX-512, else RowWise.
enum class SubpixelKernel { Plain, RowWise, Lanes, Active };

// The form `kernel` stands for on this processor (never Active).
SubpixelKernel subpixelKernelInUse(SubpixelKernel kernel);

// The normal equations of one Gauss-Newton step of the shift, and the
// residual at the shift where they were formed.
struct StepEquations {
    double hxx = 0, hxy = 0, hyy = 0, bx = 0, by = 0;
    double squares = 0;
    long samples = 0;
    double mean() const { return samples > 0 ? squares / static_cast<double>(samples) : 0.0; }
};

// The working rows of a step, kept from step to step and frame to frame.
struct StepBuffers {
    std::vector<float> warped;  // the frame sampled on the reference plane's grid
    std::vector<int> column, row;
    std::vector<double> columnWeights, rowWeights, lines;
};

// Where a step compares the two pictures: the frame's plane (`frame`, the
// part of the picture the window can reach), the reference window with one
// pixel around it (`reference`), the frame's reference point, the offset u
// of the reference plane's first pixel inside the window from the
// reference point, and the angle's cosine c and sine s.
struct StepGeometry {
    const GreyPlane* frame = nullptr;
    const GreyPlane* reference = nullptr;
    int frameOriginX = 0, frameOriginY = 0;
    int windowLeft = 0, windowTop = 0;
    double c = 1.0, s = 0.0;
};

// Samples the frame at origin + R (u + delta) for every u of the reference
// plane by cubic convolution (NaN where a tap falls outside the frame's
// plane) and forms the equations over the window (the reference plane less
// its one-pixel border): residual e = frame - reference, gradient the mean
// of the two pictures' central differences. The sums are kept in four parts
// by column, (i - 1) % 4, added at the end. `kernel` is Plain, RowWise or
// Lanes (subpixelKernelInUse).
StepEquations measureStep(const StepGeometry& at, double deltaX, double deltaY, SubpixelKernel kernel,
                          StepBuffers& buffers);

}  // namespace qv
