#pragma once
#include <string>

#include "global/shift_list.h"
#include "global/subpixel.h"

namespace qv {

// Angles are radians inside the program and degrees in scripts, on the
// console and in the report; the conversions use pi as 3.141592654.
constexpr double kPiForDegrees = 3.141592654;
inline double radiansToDegrees(double radians) { return radians * 180.0 / kPiForDegrees; }
inline double degreesToRadians(double degrees) { return degrees * kPiForDegrees / 180.0; }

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

// The shift list line of a result, "-DeltaX DeltaY " (with two decimals
// under Souspixel) and "  Non optimal" on the edge, without its end of line;
// empty when the result is not logged.
std::string shiftListText(const GlobalResult& result);
void appendShiftListLine(ShiftList& shiftList, const GlobalResult& result);

}  // namespace qv
