/*
 * Writes a subpixel shift result as console text, with values in hundredths. subpixelLine first
 * adds a warning line when the one-pixel bound was reached or the residual was poor, with any
 * whole-image phase correlation check and whether it was kept. It then writes the shift, the angle
 * in degrees when it was refined, and a note when the whole-pixel shift was kept.
 */
#include "global/subpixel_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "global/global_result.h"

namespace qv {

std::string hundredths(double value) {
    // The sign is printed apart from the magnitude so that values between -1 and 0 keep it: -0.05
    // gives units -5 and prints -0.05, while -0.004 rounds to 0 and prints 0.00.
    const long long units = std::llround(value * 100.0);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", units < 0 ? "-" : "", std::llabs(units) / 100,
                  std::llabs(units) % 100);
    return text;
}

std::string subpixelLine(const SubpixelShift& shift) {
    std::string line;
    if (shift.reachedBound || shift.poorResidual) {
        if (shift.reachedBound) {
            line += "Ajustement sous-pixel : borne d'un pixel atteinte";
            if (shift.recentred > 0) line += ", recentr\x8E " + std::to_string(shift.recentred) + " fois";
        } else {
            char ratio[48];
            std::snprintf(ratio, sizeof ratio, "%.0f", shift.residualRatio);
            line += std::string("Ajustement sous-pixel : r\x8Esidu ") + ratio + " fois le bruit";
        }
        if (shift.checked)
            line += " ; corr\x8Elation de phase sur toute l'image : DeltaX=" + hundredths(shift.checkX) +
                    "   DeltaY=" + hundredths(shift.checkY) +
                    (shift.tookCheck ? " (retenue)" : " (non retenue)");
        line += "\n";
    }
    line += "Ajustement sous-pixel : DeltaX=" + hundredths(shift.deltaX) + "   DeltaY=" + hundredths(shift.deltaY);
    if (shift.angleRefined) {
        line += formatText("   theta=%f", radiansToDegrees(static_cast<double>(shift.angle)));
    }
    if (!shift.refined) line += "  (d\x8E" "calage entier conserv\x8E)";
    return line + "\n";
}

std::string subpixelShiftListText(const SubpixelShift& shift) {
    return hundredths(-shift.deltaX) + " " + hundredths(shift.deltaY) + " ";
}

}  // namespace qv
