#pragma once
#include <vector>

#include "global/phase_correlation_fft.h"
#include "image/image.h"

namespace qv {

// A second estimate of a frame's shift that sees the whole of both pictures:
// phase correlation of their grey planes (blue + 2 green + 2 red, 0 where not
// fully covered), for checking a shift the window-based searches may have
// taken from a part of the object that holds little to match.
//
// `current` turned by `angle` (radians) about its reference point is laid
// on `reference` by the reference points; the result (deltaX, deltaY) is
// where the frame's content lies relative to the reference's, in the sense
// of DeltaX and DeltaY (the frame at origin + R(angle) (u + delta) shows the
// reference at origin + u). Both planes, less their means, take a Hann
// window and are padded with zeros to powers of two; the peak of the
// normalised cross-power spectrum is refined by a parabola through its
// neighbours on each axis. `found` is false when either picture is flat.
// Double precision, one thread, a fixed order, no library sine or cosine
// (global/phase_correlation_fft.h): the same bits on every machine.
struct PhaseShift {
    double deltaX = 0.0;
    double deltaY = 0.0;
    bool found = false;
};

// The frame's working planes, kept from one frame to the next.
struct PhaseBuffers {
    std::vector<double> plane;
    std::vector<fft::Complex> spectrum;
    std::vector<fft::Complex> work;
};

// How the frame's plane is read. Plain: every pixel by the bilinear rule at
// its turned position (the definition). Rows: an unturned frame (angle 0,
// every position whole) copied row by row, the same values; a turned one as
// Plain.
enum class PhaseSampling { Plain, Rows };

class PhaseReference;
PhaseShift phaseCorrelate(ImageView current, const PhaseReference& reference, float angle,
                          PhaseBuffers* buffers = nullptr, PhaseSampling sampling = PhaseSampling::Rows);

// What the correlation needs of the reference, made once for every frame
// compared with it: its windowed spectrum and the window. Keeps `reference`
// (a view: the picture must outlive it).
class PhaseReference {
public:
    explicit PhaseReference(ImageView reference);
    ImageView view() const { return reference_; }

private:
    friend PhaseShift phaseCorrelate(ImageView, const PhaseReference&, float, PhaseBuffers*, PhaseSampling);
    ImageView reference_;
    bool usable_ = false;  // at least 4 x 4 pixels and not flat
    fft::Plan plan_;
    std::vector<double> windowX_, windowY_;  // the Hann window's factor per column and per row
    std::vector<fft::Complex> spectrum_;
};

// The same with the reference's part made for this call alone.
PhaseShift phaseCorrelate(ImageView current, ImageView reference, float angle);

}  // namespace qv
