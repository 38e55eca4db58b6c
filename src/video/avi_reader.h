#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/byte_reader.h"
#include "image/image.h"

// Uncompressed AVI videos, as webcams and older capture programs write them.
//
// An AVI file is a RIFF file: chunks of a four-letter id, a 32-bit
// little-endian size and that many bytes (plus one when the size is odd),
// and lists ("RIFF" or "LIST", a size, a four-letter type, then chunks).
//
//   RIFF 'AVI '
//     LIST 'hdrl'
//       'avih'                     main header (not needed here)
//       LIST 'strl'                one a stream, numbered from 0 in order
//         'strh'                   stream header: its type ('vids' for video) first
//         'strf'                   for video, a bitmap header (below) and its palette
//         'indx'                   OpenDML only: where the stream's indexes are
//     LIST 'movi'                  the data: chunks '##db' or '##dc' hold the
//                                  frames of stream ## (two decimal digits)
//     'idx1'                       the AVI 1.0 index, 16 bytes an entry
//   RIFF 'AVIX'                    OpenDML, files over 1 GB: more 'movi' lists
//     LIST 'movi' ...
//
// The bitmap header: size (4), width (4), height (4, negative for rows
// stored from the top down), planes (2), bits per pixel (2), compression
// (4: 0 for plain bitmaps, else a four-letter code), then six more fields,
// and for 8-bit plain bitmaps a palette of 4-byte entries (blue, green, red,
// unused). Frames read here: 8-bit grey ('Y800', 'Y8  ', 'GREY', rows from
// the top, none padded) or 8-bit with a palette, 24-bit blue-green-red and
// 32-bit blue-green-red-unused (rows from the bottom unless the height is
// negative, each padded to 4 bytes).
//
// The frames are found, in order of preference, through the OpenDML super
// index ('indx': entries of an absolute 64-bit offset of an index chunk,
// each of whose 8-byte entries gives a 32-bit offset from its 64-bit base
// and a 31-bit size), through 'idx1' (entries of a chunk id, flags, an
// offset from the 'movi' list's type or from the start of the file, and a
// size), or, in a capture that ended before any index was written, by
// walking the 'movi' lists chunk by chunk. Every size is checked against
// the file before anything is read or allocated.

namespace qv {

constexpr int kAviMaxSide = 32767;                      // largest width or height accepted
constexpr std::int64_t kAviMaxFrames = std::int64_t{1} << 22;  // frames one video may index

// Where one frame's bytes lie: `offset` is the first byte of the frame
// itself, past its chunk's id and size.
struct AviFrame {
    std::int64_t offset = 0;
    std::uint32_t size = 0;
};

enum class AviIndexKind { OpenDml, Old, Walked };

struct AviVideo {
    std::int64_t fileSize = 0;
    int stream = -1;               // number of the video stream
    std::int32_t width = 0;
    std::int32_t height = 0;       // positive: as the header says, its sign taken into topDown
    int bitsPerPixel = 0;
    std::uint32_t compression = 0; // 0 or a four-letter code, first letter in the low byte
    bool topDown = false;
    std::int64_t rowBytes = 0;     // bytes of one row in the file, padding included
    std::int64_t frameBytes = 0;   // rowBytes * height
    std::uint8_t palette[256][4] = {};  // 8-bit frames: blue, green, red, unused; a grey ramp unless given
    AviIndexKind index = AviIndexKind::Old;
    std::vector<AviFrame> frames;  // filled by readAviHeader
    std::int64_t frameTotal = 0;   // frames found

    std::int64_t frameCount() const { return static_cast<std::int64_t>(frames.size()); }
};

enum class AviStatus {
    Loaded,
    CannotOpen,       // the file cannot be opened
    NotAFile,         // the path names a folder, a device or a pipe
    ReadError,        // the file could not be read where its structure says
    NotAvi,           // not "RIFF", size, "AVI "
    NoVideo,          // no video stream with a whole bitmap header
    Compressed,       // a compression other than plain bitmaps and 8-bit grey
    BadDepth,         // bits per pixel not 8, 24 or 32
    BadSize,          // width or height not in 1..kAviMaxSide
    TooManyFrames,    // more than kAviMaxFrames frames indexed
    FrameOutOfRange,  // the frame asked for is not in 1..frameCount
    FrameTooShort,    // the frame's chunk holds fewer bytes than a frame (a dropped frame)
    FramePastEnd,     // the frame's bytes lie past the end of the file
    OutOfMemory,
};

// Whether a file's first bytes are an AVI's: "RIFF", a size, "AVI ".
bool isAvi(const std::uint8_t* head, std::size_t size);

// Finds the video stream, its format and where each of its frames lies, in
// the file open in `file`. Each structure is read once: a caller that reads
// several frames keeps `video` from one to the next.
AviStatus readAviHeader(ByteReader& file, AviVideo& video);

// Turns one frame's bytes (video.frameBytes of them) into a picture of
// video.width x video.height, coverage 255, reference point (0, 0): grey
// fills the three colours, a palette gives each pixel its entry's colours.
void decodeAviFrame(const AviVideo& video, const std::uint8_t* frame, Image& image);

// Reads frame `number` (from 1) of the file whose structure readAviHeader
// found, through `buffer` (kept by the caller): one seek and one read, never
// the whole file. On Loaded `image` is replaced; otherwise it is left as it was.
AviStatus readAviFrame(ByteReader& file, const AviVideo& video, int number, std::vector<std::uint8_t>& buffer,
                       Image& image);

// The French sentence that explains a failure, ending with "\n"; empty for
// Loaded. `video` is what readAviHeader left.
std::string aviFailureMessage(AviStatus status, const std::string& path, int number, const AviVideo& video);

}  // namespace qv
