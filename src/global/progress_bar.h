#pragma once
#include "console/console.h"

namespace qv {

// A ruler of 50 dashes, then "*" marks brought up to a target and flushed at
// once, so a long search shows that it is alive.
class ProgressBar {
public:
    explicit ProgressBar(Console& console) : console_(console) {}

    void printRuler();
    // Prints target + 1 - printed marks when that is positive, then flushes.
    void advanceTo(int target);
    int printed() const { return printed_; }

private:
    Console& console_;
    int printed_ = 0;
};

}  // namespace qv
