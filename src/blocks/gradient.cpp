#include "blocks/gradient.h"

namespace qv {

void gradientImage(Image& image) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        std::uint8_t* p = &image.pixels[i];
        p[0] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
    // Reads only byte 0 and never writes it, so one pass in place is enough.
    for (int y = 1; y <= image.height - 2; ++y) {
        for (int x = 1; x <= image.width - 2; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            const int left = p[-4];
            const int right = p[4];
            const int up = image.pixel(x, y - 1)[0];
            const int down = image.pixel(x, y + 1)[0];
            p[1] = static_cast<std::uint8_t>((left - right) / 2 + 128);
            p[2] = static_cast<std::uint8_t>((up - down) / 2 + 128);
        }
    }
}

}  // namespace qv
