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

// The files of `paths` that compositeFileKept keeps, in order.
std::vector<std::string> compositeFilesKept(int framesAdded, const std::vector<std::string>& paths);

}  // namespace qv
