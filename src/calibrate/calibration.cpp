/*
 * Subtracts a master dark from each sample of a frame and divides by a master flat. prepare must
 * run first: it copies the dark, normalises the flat per colour and sets layout_.
 * applyToRawSamples and applyToPicture compare the frame's layout with layout_ before changing
 * anything. Both walk the samples in file order, so their running index lines up with dark_ and
 * flat_. Each value goes through calibrated, which rounds it and clamps it to the layout's depth.
 */
#include "calibrate/calibration.h"

#include <algorithm>
#include <cmath>

namespace qv {

// Rgb stores red first, so plane 0 maps to colour 2; Bgr plane numbers already equal colour
// numbers.
int SampleLayout::colourOf(int x, int y, int plane) const {
    switch (colour) {
    case SerColour::Mono:
        return 1;
    case SerColour::Rgb:
        return 2 - plane;
    case SerColour::Bgr:
        return plane;
    default:
        return bayerSiteColour(colour, x, y);
    }
}

bool Calibration::prepare(const MasterSamples& dark, const MasterSamples& flat, std::size_t& mended) {
    mended = 0;
    // The dark's layout is used when both masters are given, since the two must share one layout.
    layout_ = !dark.values.empty() ? dark.layout : flat.layout;
    dark_.assign(dark.values.begin(), dark.values.end());
    flat_.clear();
    if (flat.values.empty()) return true;
    const SampleLayout& layout = flat.layout;
    const int planes = layout.planes();
    // The mean of each colour's samples.
    double sum[3] = {0, 0, 0};
    double count[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            for (int p = 0; p < planes; ++p, ++i) {
                const int c = layout.colourOf(x, y, p);
                sum[c] += flat.values[i];
                count[c] += 1;
            }
    double mean[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        // A colour with no samples in this layout (mono has only green) is skipped; its mean stays
        // 0 and is never looked up.
        if (count[c] == 0) continue;
        mean[c] = sum[c] / count[c];
        // A negative or NaN mean fails here as well.
        if (!(mean[c] > 0)) return false;
    }
    flat_.resize(flat.values.size());
    i = 0;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            for (int p = 0; p < planes; ++p, ++i) {
                const double normalised = flat.values[i] / mean[layout.colourOf(x, y, p)];
                if (normalised < kFlatFloor) {
                    flat_[i] = 1.0;
                    ++mended;
                } else {
                    flat_[i] = normalised;
                }
            }
    // With 100 samples, 50 mended passes and 51 fails.
    return mended * 2 <= flat_.size();
}

unsigned Calibration::calibrated(std::size_t index, unsigned value) const {
    double result = value;
    if (!dark_.empty()) result -= dark_[index];
    if (!flat_.empty()) result /= flat_[index];
    const double largest = layout_.largest();
    // Negative results and NaN both become 0. For example, value 200, dark 10 and flat 0.95 give
    // 190 / 0.95 = 200.
    if (!(result > 0)) return 0;
    if (result >= largest) return layout_.largest();
    return static_cast<unsigned>(std::floor(result + 0.5));
}

bool Calibration::applyToRawSamples(const SampleLayout& layout, std::uint8_t* samples) const {
    if (!(layout == layout_)) return false;
    const std::size_t count = layout.sampleCount();
    const unsigned largest = layout.largest();
    if (layout.depth <= 8) {
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::uint8_t>(calibrated(i, std::min<unsigned>(samples[i], largest)));
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Deeper samples take two bytes each, low byte first.
        std::uint8_t* p = samples + 2 * i;
        // A value above the depth is what the reader would saturate.
        const unsigned value = std::min(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8, largest);
        const unsigned out = calibrated(i, value);
        p[0] = static_cast<std::uint8_t>(out & 0xFF);
        p[1] = static_cast<std::uint8_t>(out >> 8);
    }
    return true;
}

bool Calibration::applyToPicture(Image& picture) const {
    if (!(pictureLayout(picture.width, picture.height) == layout_)) return false;
    std::size_t i = 0;
    // Byte 3 of each pixel is skipped, so i steps by three per pixel, matching the Bgr sample
    // order.
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* pixel = picture.pixel(0, y);
        for (int x = 0; x < picture.width; ++x, pixel += 4)
            for (int c = 0; c < 3; ++c, ++i) pixel[c] = static_cast<std::uint8_t>(calibrated(i, pixel[c]));
    }
    return true;
}

}  // namespace qv
