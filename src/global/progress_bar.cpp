/*
 * Draws the ruler, then brings the count of star marks up to a target and flushes.
 */
#include "global/progress_bar.h"

namespace qv {

void ProgressBar::printRuler() { console_.print("--------------------------------------------------\n"); }

void ProgressBar::advanceTo(int target) {
    for (int marks = target + 1 - printed_; marks > 0; --marks) {
        console_.print("*");
        ++printed_;
    }
    console_.flush();
}

}  // namespace qv
