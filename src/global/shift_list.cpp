/*
 * Writes shift list text to an optional stream, doing nothing when none was given, and sets a flag
 * on any failed write that nothing here clears.
 */
#include "global/shift_list.h"

namespace qv {

void ShiftList::append(const std::string& text) {
    if (!stream_) return;
    *stream_ << text;
    // The stream's state is checked after each write, so failed() reports a broken file as soon as
    // the first line fails.
    if (!*stream_) failed_ = true;
}

void ShiftList::endLine() {
    if (!stream_) return;
    *stream_ << '\n';
    stream_->flush();
    if (!*stream_) failed_ = true;
}

}  // namespace qv
