// Frames for the benchmarks, made from the real pictures in data/.
#pragma once
#include <algorithm>
#include <sstream>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "global/shift_list.h"
#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"
#include "image/image.h"

namespace qv::bench {

inline Image loadPicture(const char* name) {
    std::vector<std::uint8_t> bytes;
    Image image;
    const std::string path = std::string(QUORVANEL_DATA) + "/" + name;
    if (readWholeFile(path, bytes) != FileRead::Ok || decodeBmp(bytes.data(), bytes.size(), image) != BmpStatus::Loaded)
        throw std::runtime_error("cannot read " + path);
    return image;
}

// A width x height frame of the picture's centre, its content turned by
// `degrees` about the centre and moved by (dx, dy), with a smooth local
// displacement of up to `seeing` pixels.
inline Image makeFrame(const Image& picture, double dx, double dy, double degrees, double seeing = 0.0,
                       int width = 640, int height = 480) {
    const double a = degrees * 3.141592653589793 / 180.0, c = std::cos(a), s = std::sin(a);
    Image frame = makeImage(width, height, width / 2, height / 2);
    const int left = (picture.width - width) / 2, top = (picture.height - height) / 2;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const double px = x - frame.originX - seeing * std::sin(x / 40.0 + y / 70.0);
            const double py = y - frame.originY - seeing * std::cos(x / 55.0);
            const double sx = left + frame.originX + c * px + s * py - dx;
            const double sy = top + frame.originY - s * px + c * py - dy;
            const int gx = std::min(std::max(static_cast<int>(std::lround(sx)), 0), picture.width - 1);
            const int gy = std::min(std::max(static_cast<int>(std::lround(sy)), 0), picture.height - 1);
            std::copy(picture.pixel(gx, gy), picture.pixel(gx, gy) + 4, frame.pixel(x, y));
        }
    return frame;
}

// A console and a shift list that keep what they are given, for stages
// measured without their output.
struct Quiet {
    std::ostringstream out;
    std::istringstream in;
    Console console{out, in};
    std::ostringstream list;
    ShiftList shiftList{&list};
};

}  // namespace qv::bench
