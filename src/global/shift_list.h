#pragma once
#include <ostream>
#include <string>

namespace qv {

// The shift list (its file name is the run plan's): one line per registered job, "-DeltaX DeltaY "
// and, for a shift on the edge of its range, "  Non optimal". Each finished
// line is flushed, so the lines written survive a run that stops later, and a
// write that fails is noticed at once.
class ShiftList {
public:
    explicit ShiftList(std::ostream* stream = nullptr) : stream_(stream) {}

    void append(const std::string& text);
    void endLine();
    bool failed() const { return failed_; }

private:
    std::ostream* stream_;
    bool failed_ = false;
};

}  // namespace qv
