#pragma once
#include <string>

#include "global/subpixel.h"

// What the subpixel stage says: its console lines and its shift list numbers.

namespace qv {

// `value` rounded to hundredths, half away from zero, printed with exactly two
// decimals; a value that rounds to zero prints as "0.00", never "-0.00".
std::string hundredths(double value);

// The console line of the stage: "Ajustement sous-pixel : DeltaX=3.27   DeltaY=-5.12\n",
// with "   theta=1.234567" (degrees, as on the search's line) when the angle
// was refined and a remark when the whole-pixel shift was kept; before it,
// when the bound was reached, a line that says so and what the whole frame gave.
std::string subpixelLine(const SubpixelShift& shift);

// The shift list's numbers: "-DeltaX DeltaY " with two decimals, the signs as
// on the whole-pixel line.
std::string subpixelShiftListText(const SubpixelShift& shift);

}  // namespace qv
