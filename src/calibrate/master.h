#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "calibrate/calibration.h"

// Master darks and flats: a picture (24-bit BMP, 8- or 16-bit FITS, TIFF or
// PNG, mono or RGB) or a SER or AVI video, whose frames are averaged sample
// by sample. A TIFF or PNG picture whose three colours are equal everywhere
// is taken as mono.
// The file's kind is told by its first bytes, not by its name.

namespace qv {

enum class MasterKind { Ser, Avi, Bmp, Fits, Tiff, Png };

// What a master's header says: how its samples lie, and how many frames it
// holds (1 for a picture). `scaled` is true for a 16-bit picture, whose
// samples are on the 0..65535 scale whatever the capture's depth.
struct MasterInfo {
    MasterKind kind = MasterKind::Bmp;
    SampleLayout layout;
    std::int64_t frames = 1;
    bool scaled = false;
};

// Reads what the file holds without reading its frames (an AVI's index is
// read, a BMP or FITS file whole). False with the French reason in `why`
// (no line end) when it is not a master this program reads.
bool readMasterInfo(const std::string& path, MasterInfo& info, std::string& why);

// Whether a master with `info` can calibrate a capture laid out as
// `capture`: the same size; the same depth, or a 16-bit picture (brought to
// the capture's depth), or an 8-bit picture for an 8-bit capture; a
// one-plane master (mono or the mosaic) serves every capture, a three-plane
// one a colour capture (a Bayer mosaic takes each site's colour from it) but
// not a mono one; a Bayer mosaic only a capture with the same pattern. False
// with the French reason in `why`.
bool masterFits(const MasterInfo& info, const SampleLayout& capture, std::string& why);

// Reads every frame of the master and averages them, then lays the mean out
// as the capture's samples (masterFits must hold). False with the reason in
// `why` when a frame cannot be read.
bool readMaster(const std::string& path, const MasterInfo& info, const SampleLayout& capture, MasterSamples& master,
                std::string& why);

// The French name of a master's kind, for the console ("film SER", "image BMP").
const char* masterKindName(MasterKind kind);

}  // namespace qv
