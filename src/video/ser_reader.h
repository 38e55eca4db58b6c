#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/byte_reader.h"
#include "image/deep_image.h"
#include "image/image.h"
#include "video/bayer_rule.h"

// SER videos, the raw format of planetary capture programs: a header of 178
// bytes, then FrameCount frames of identical size one after another, then an
// optional trailer of FrameCount 8-byte time stamps (ignored here).
//
// Files are taken as capture programs leave them: a file cut short (the
// program crashed, the disk filled) gives the whole frames it holds, and a
// FrameCount of 0 with frames behind it is read from the file's size. A file
// longer than its header, frames and trailer allow is refused: its header
// does not describe it (most often 16-bit samples labelled 8-bit).
//
// Header, every integer 32-bit little-endian:
//    0  FileID, 14 bytes "LUCAM-RECORDER"
//   14  LuID (ignored)
//   18  ColorID: 0 mono, 8..11 Bayer RGGB, GRBG, GBRG, BGGR, 100 RGB, 101 BGR
//   22  LittleEndian (ignored, see below)
//   26  ImageWidth, 30 ImageHeight (pixels)
//   34  PixelDepthPerPlane: 8 (one byte per sample) or 9..16 (two bytes)
//   38  FrameCount
//   42  Observer, 82 Instrument, 122 Telescope (40 bytes each, ignored)
//  162  DateTime, 170 DateTimeUTC (8 bytes each, ignored)
//
// A frame holds its rows from the top down, each row its pixels from the
// left, each pixel its planes (one for mono and Bayer, three for RGB in the
// order red, green, blue and for BGR in the order blue, green, red).
//
// Two-byte samples are always read little-endian: the header's LittleEndian
// field is written the other way round by most capture programs, so it
// cannot be trusted in either direction. A sample of more than 8 bits becomes
// value >> (depth - 8), 255 at most (a value above the declared depth
// saturates), in the picture every search sees; the full-depth picture of
// such a frame (image/deep_image.h) keeps every bit.

namespace qv {

constexpr std::size_t kSerHeaderSize = 178;
constexpr int kSerMaxSide = 32767;  // largest width or height accepted

enum class SerColour { Mono, BayerRggb, BayerGrbg, BayerGbrg, BayerBggr, Rgb, Bgr };

struct SerHeader {
    SerColour colour = SerColour::Mono;
    std::int32_t colourId = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 8;       // bits per sample and plane
    std::int32_t frameCount = 0;  // as stated
    std::int64_t frameBytes = 0;  // bytes of one frame in the file
    std::int64_t fileSize = 0;    // bytes of the whole file
    std::int64_t framesHeld = 0;  // whole frames between the header and the end of the file
    std::int64_t frames = 0;      // the frames that can be read: 1 to `frames`
    bool truncated = false;       // FrameCount frames do not fit: the file was cut short
    bool countFromSize = false;   // FrameCount was 0 and `frames` comes from the file's size
    const char* sizeHint = nullptr;  // for TooLong: what the sizes suggest, in French, or none

    int planes() const { return colour == SerColour::Rgb || colour == SerColour::Bgr ? 3 : 1; }
    int sampleBytes() const { return depth > 8 ? 2 : 1; }
    // Where frame `number` (from 1) begins in the file.
    std::int64_t frameOffset(int number) const {
        return static_cast<std::int64_t>(kSerHeaderSize) + static_cast<std::int64_t>(number - 1) * frameBytes;
    }
};

// What reading a SER file, or one frame of it, came to.
enum class SerStatus {
    Loaded,
    CannotOpen,       // the file cannot be opened
    NotAFile,         // the path names a folder, a device or a pipe
    ReadError,        // the file could not be read where its header says
    HeaderTooShort,   // fewer than 178 bytes
    WrongId,          // the first 14 bytes are not "LUCAM-RECORDER"
    UnknownColour,    // a ColorID not in the list above
    BadDepth,         // PixelDepthPerPlane not in 8..16
    BadSize,          // width or height not in 1..kSerMaxSide
    BadFrameCount,    // a negative FrameCount
    TooLong,          // more bytes than the header, FrameCount frames and their time stamps
    SamplesNarrower,  // exactly FrameCount frames of narrower samples (8-bit under 16) or mono under colour
    FrameOutOfRange,  // the frame asked for is not in 1..FrameCount
    FrameMissing,     // the frame asked for is in 1..FrameCount but past the end of a file cut short
    OutOfMemory,
};

// Checks a header. `data` holds the first `size` bytes of the file (178 or
// fewer when the file is shorter) and `fileSize` is the whole file's length.
// The frame sizes are worked out in 64 bits and compared with the room left
// by division, so no header value can overflow them. A file cut short is
// Loaded with `truncated` set and `frames` the whole frames it holds; a
// FrameCount of 0 is Loaded with `countFromSize` set when frames follow (the
// bytes after them are a trailer when they make exactly 8 a frame).
SerStatus parseSerHeader(const std::uint8_t* data, std::size_t size, std::int64_t fileSize, SerHeader& header);

// Turns one frame's bytes (header.frameBytes of them) into a picture of
// header.width x header.height, coverage 255, reference point (0, 0). Mono
// fills the three colours with its value; a Bayer mosaic is demosaiced
// bilinearly (demosaicBayer) or by `bayer`'s rule when the picture is at
// least 3 x 3 (video/bayer_gradient.h); RGB and BGR are reordered. Two-byte samples
// are first narrowed to 8 bits in place: the frame's bytes serve as scratch.
void decodeSerFrame(const SerHeader& header, std::uint8_t* frame, Image& image,
                    BayerRule bayer = BayerRule::Bilinear);

// The full-depth picture of a frame of two-byte samples (depth 9 to 16):
// each sample value x 65535 / (2^depth - 1) rounded to nearest (a value
// above the depth saturates), then the planes or the demosaic as above, on
// 16-bit samples; coverage 65535. `frame` is only read.
void decodeSerFrameDeep(const SerHeader& header, const std::uint8_t* frame, DeepImage& image,
                        BayerRule bayer = BayerRule::Bilinear);

// The colour a Bayer mosaic records at (x, y), as the byte of a picture's
// pixel (0 blue, 1 green, 2 red): RGGB has red at (0, 0), green at (1, 0)
// and (0, 1), blue at (1, 1), and the 2 x 2 cell repeats; likewise for the
// other three patterns.
int bayerSiteColour(SerColour pattern, int x, int y);

// Bilinear demosaic of 8-bit mosaic values (width x height, rows from the
// top): a pixel keeps its own colour, and each missing colour is the mean of
// the pixels of that colour among its eight neighbours inside the picture
// (two or four of them away from the edges), rounded to nearest with halves
// up. A colour with no such neighbour (pictures one pixel wide or high)
// takes the pixel's own value.
// `image` must be a width x height picture; every pixel is written.
void demosaicBayer(SerColour pattern, const std::uint8_t* mosaic, int width, int height, Image& image);

// The same rule applied pixel by pixel with every neighbour checked: the
// plain counterpart of demosaicBayer, which skips the checks away from the
// edges. Both give the same bytes.
void demosaicBayerPlain(SerColour pattern, const std::uint8_t* mosaic, int width, int height, Image& image);

// Whether a file's first bytes are a SER's signature, "LUCAM-RECORDER".
bool isSer(const std::uint8_t* head, std::size_t size);

// Reads and checks the header of the SER file open in `file` (178 bytes at
// most, the file's size from the reader).
SerStatus readSerHeader(ByteReader& file, SerHeader& header);

// Reads frame `number` (from 1) of the SER file open in `file`, whose header
// readSerHeader read: one read of the frame's samples into `buffer` (kept by
// the caller so that its memory serves the next frame), never the whole
// file. The samples are as the file holds them, at full depth (one byte, or
// two little-endian bytes, a sample; a Bayer frame's on its mosaic).
SerStatus readSerSamples(ByteReader& file, const SerHeader& header, int number, std::vector<std::uint8_t>& buffer);

// The pictures of a frame's samples as readSerSamples left them: with `deep`
// the full-depth picture (decodeSerFrameDeep; emptied for an 8-bit video),
// then the 8-bit picture (decodeSerFrame, which narrows `frame` in place),
// a Bayer mosaic demosaiced by `bayer`'s rule. On Loaded `image` is
// replaced; otherwise it is left as it was.
SerStatus decodeSerSamples(const SerHeader& header, std::uint8_t* frame, Image& image, DeepImage* deep,
                           BayerRule bayer = BayerRule::Bilinear);

// Both: frame `number` read and decoded.
SerStatus readSerFrame(ByteReader& file, const SerHeader& header, int number, std::vector<std::uint8_t>& buffer,
                       Image& image, DeepImage* deep = nullptr, BayerRule bayer = BayerRule::Bilinear);

// The French warning line for a header that was Loaded but does not say
// what the file holds (a count of 0, a file cut short); empty otherwise.
std::string serHeaderWarning(const std::string& path, const SerHeader& header);

// The French sentence that explains a failure, ending with "\n"; empty for
// Loaded. `header` is what readSerHeader left.
std::string serFailureMessage(SerStatus status, const std::string& path, int number, const SerHeader& header);

}  // namespace qv
