/*
 * Builds a global result's shift list line and appends it with its line end. A result that is not
 * logged produces nothing.
 */
#include "global/global_result.h"
#include "global/subpixel_text.h"

namespace qv {

std::string shiftListText(const GlobalResult& result) {
    if (!result.logged) return {};
    // DeltaX is negated: deltaX 3 and deltaY -2 give "-3 -2 ".
    std::string text = result.subpixel ? subpixelShiftListText(result.fine)
                                       : std::to_string(-result.deltaX) + " " + std::to_string(result.deltaY) + " ";
    if (result.onEdge) text += "  Non optimal";
    return text;
}

void appendShiftListLine(ShiftList& shiftList, const GlobalResult& result) {
    if (!result.logged) return;
    shiftList.append(shiftListText(result));
    shiftList.endLine();
}

}  // namespace qv
