#pragma once
#include <string>
#include <vector>

namespace qv {

// A composite that received no frame is black. Where a file of its name is
// already there (most often the good stack of an earlier run, named by a
// script whose sources were mistyped this time) it is kept as it is; where
// none is, the black file is written as before. Every composite file, 8-bit,
// FITS planes, 16-bit and local ones, is decided here.
bool compositeFileKept(int framesAdded, const std::string& path);

// Whether a run's composites are written at all: a local stack that
// received no frame (every frame kept somewhere was lost at the second
// reading) leaves every file of a previous run as it is, even where none is;
// any other composite is written file by file as compositeFileKept says.
bool compositesWritten(int framesAdded, bool localStack);

// The files of `paths` that compositeFileKept keeps, in order.
std::vector<std::string> compositeFilesKept(int framesAdded, const std::vector<std::string>& paths);

}  // namespace qv
