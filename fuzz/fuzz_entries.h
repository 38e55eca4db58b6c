#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::fuzz {

// Each takes arbitrary bytes through a reader's real entry point and must
// return normally: a run that stops on an error is fine, a crash, a hang, a
// sanitizer report or a huge allocation is a finding.

// loadBmp on a file holding the bytes.
void bmpReader(const std::uint8_t* data, std::size_t size);

// The run's picture loader (loadPicture) on a file holding the bytes, read as
// a SER video: its first frame, its second, and the last byte's choice.
void serReader(const std::uint8_t* data, std::size_t size);

// The same loader on a file holding the bytes, read as an AVI video.
void aviReader(const std::uint8_t* data, std::size_t size);

// The PNG, TIFF and FITS decoders on the bytes, each keeping full depth,
// then the run's picture loader on a file holding them (chosen by signature).
void frameFiles(const std::uint8_t* data, std::size_t size);
// readScript on a file holding the bytes.
void scriptReader(const std::uint8_t* data, std::size_t size);

// The registration stages on two small pictures and settings taken from the
// bytes: reference points, shift ranges, angles and block settings anywhere.
void registration(const std::uint8_t* data, std::size_t size);

}  // namespace qv::fuzz
