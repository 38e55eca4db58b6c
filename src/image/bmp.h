#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "image/byte_reader.h"
#include "image/file_output.h"
#include "image/image.h"

namespace qv {

// What a BMP file's bytes amount to. The header fields read are the
// pixel-data offset at 10, width at 18, height at 22, bits per pixel at 28 and
// compression at 30; an 8-bit file also gives its colour table (information
// header size at 14, colours used at 46) and a 32-bit bit-field file its masks
// (54, 58, 62). The signature only names the failure of a file that is not a BMP.
enum class BmpStatus {
    Loaded,                // 8-bit (through its colour table), 24-bit or 32-bit pixels decoded
    CannotOpen,            // the file cannot be opened
    NotAFile,              // the path names a folder, a device or a pipe
    ReadError,             // the file could not be read where its header says
    HeaderTooShort,        // the file ends before the compression field
    NotBmp,                // unreadable fields and no "BM" signature: another kind of file
    Compressed,            // compression field neither 0 nor 32-bit bit fields
    UnsupportedBitFields,  // 32-bit bit fields whose masks are not three distinct whole bytes
    UnsupportedDepth,      // bits per pixel neither 8, 24 nor 32
    BadSize,               // width or height of 0 or less
    RowsPastEnd,           // the pixel rows do not fit between the data offset and the end of the file
    OutOfMemory,
};

// Pure decoder: never reads outside `data`, never allocates more than the
// bytes can back. On Loaded `image` is replaced, coverage 255 everywhere,
// reference point (0, 0), in its own buffer when that is large enough; on any
// other status it is left as it was.
BmpStatus decodeBmp(const std::uint8_t* data, std::size_t size, Image& image);

// Row length of a BMP row: n bytes of pixels padded to a multiple of 4.
inline std::int64_t paddedRowLength(std::int64_t n) { return ((n - 1) / 4) * 4 + 4; }

// Whether a file's first bytes are a BMP's signature, "BM".
bool isBmp(const std::uint8_t* head, std::size_t size);

// Reads the BMP file open in `file`: only the bytes its header asks for
// (the header, then up to the end of the last pixel row), `size` of them.
// With `bytes`, a buffer reused from job to job, they are read there whole
// and decoded into the picture's own buffer; without, the file is read row
// by row into a new buffer that replaces the picture's, so that a large
// picture (the reference) is never held once more as file bytes. On Loaded
// `image` is replaced; otherwise it is left as it was (ReadError: a piece
// could not be read).
BmpStatus readBmp(ByteReader& file, std::vector<std::uint8_t>* bytes, Image& image, std::uint64_t& size);

// The French sentence that explains a failure, ending with "\n"; empty for
// Loaded. `size` is what readBmp read.
std::string bmpFailureMessage(BmpStatus status, const std::string& path, std::uint64_t size);

// Whole file image of a 24-bit BMP; empty when the picture has no pixel.
std::vector<std::uint8_t> encodeBmp(ImageView image);
// The same into a buffer that is reused; every byte is written.
void encodeBmpInto(ImageView image, std::vector<std::uint8_t>& file);

// Writer of the run: prints "Sauvegarde d'une image ..." and " FIN", or a
// message naming the file when it could not be written completely. Returns
// whether the file was written.
bool saveBmp(Console& console, ImageView image, const std::string& path);
// The writer of the run from the bytes encodeBmp made (empty for a picture
// with no pixel): the same messages, one write.
bool saveEncodedBmp(Console& console, const std::vector<std::uint8_t>& encoded, const std::string& path);
// The same, through `staged` when it holds these bytes written ahead
// (StagedFile::stage): the same messages and files. With `folderLeft`, the
// flush of the folder after the rename is left to the caller
// (StagedFile::publish).
bool saveEncodedBmp(Console& console, const std::vector<std::uint8_t>& encoded, const std::string& path,
                    StagedFile& staged, bool* folderLeft = nullptr);
// The writer of the run for a picture made row by row and never held whole:
// `fillRow(y, out)` puts the 3 * width bytes (blue, green, red of each pixel)
// of row y, counted from the top. The same bytes and messages as saveBmp.
bool saveBmpByRows(Console& console, int width, int height,
                   const std::function<void(int y, std::uint8_t* out)>& fillRow, const std::string& path);

}  // namespace qv
