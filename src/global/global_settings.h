#pragma once

namespace qv {

// Parameters of the global registration, as the script sets them.
struct GlobalSearchSettings {
    int translationMinX = 0;
    int translationMinY = 0;
    int translationMaxX = 0;
    int translationMaxY = 0;
    int translationStep = 1;
    float angleMin = 0.0f;         // radians
    float angleMax = 0.0f;         // radians
    float angleResolution = 1.0f;  // radians; the default is one radian, as stored
    int translationDivisor = 6;    // the single-angle search looks at 1/divisor of width and height
    bool subpixel = false;         // refine the whole-pixel shift to a fraction of a pixel (Souspixel)
};

}  // namespace qv
