#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"
#include "image/deep_image.h"
#include "image/image.h"
#include "stack/mosaic_stack.h"
#include "video/frame_loader.h"

// Where a picture of the run comes from: a BMP, PNG, TIFF or FITS file, or
// one frame of a SER or AVI video. Every stage that reads a job's source or the reference goes
// through these functions, so that each kind of source is read, reported and
// failed in one way, by the loader of its format (video/frame_loader.h).

namespace qv {

// The brightness of a picture's object, for normalisation: the mean of the
// summed blue, green and red of the pixels between a quarter of the way from
// the sky (the 5th percentile) to the bright end (the 99.5th percentile) and
// that bright end, so that the sky, hot pixels and saturated spots do not
// weigh. 0 for a picture with no such pixel.
double objectBrightness(const Image& picture);

// Multiplies every colour of the picture (and of its full-depth form when
// it holds one) by `factor`, rounded to nearest and clamped to the range.
void scaleBrightness(Image& picture, DeepImage* deep, double factor);

// How a source is named in the job heading: the path, or "path, image N".
std::string describeSource(const std::string& path, int serFrame);
inline std::string describeJobSource(const ImageJob& job) { return describeSource(job.sourcePath, job.serFrame); }

// The format of a picture of the run: when `serFrame` is 0 a picture file,
// told by its first bytes (BMP, PNG, TIFF or FITS), else a frame of a video
// of the kind given.
FrameFormat frameFormatOf(const std::string& path, int serFrame, VideoKind video);

// Loads one picture with its console line ("Chargement du fichier ..." then
// " FIN", or the reason it failed: for a BMP file on the same line, for a
// video frame on the next). Returns 0 when loaded (reference point
// (0, 0)) and 1 when the picture cannot be had: a BMP that cannot be opened,
// read or decoded, or any fault of a video file or frame (the message says
// which). Only a lack of memory ends the run here. `reader`, when given, is
// kept from job to job: the bytes read (the BMP file, or the video frame)
// stay in its buffer, and a video's header is read once; otherwise the bytes
// are read into a buffer freed on return (a BMP is then decoded row by row
// from its file). With `deep` a SER frame of more than 8 bits also leaves
// its full-depth picture there; any other picture leaves it empty.
// With a `treatment`, the picture is calibrated and normalised as it says
// (`brightnessFactor`, when given, receives the factor applied, 1 when none);
// a picture that does not fit the masters fails with its message. A frame
// read as samples (SER) is calibrated on them, at full depth and on its
// mosaic, before its picture is made; any other picture once decoded. With
// `mosaic`, a Bayer SER frame leaves there its calibrated mosaic on the
// 0..65535 scale (held), any other picture nothing (not held).
int loadPicture(Console& console, Image& image, const std::string& path, int serFrame,
                FrameReader* reader = nullptr, VideoKind video = VideoKind::Ser, DeepImage* deep = nullptr,
                const PictureTreatment* treatment = nullptr, double* brightnessFactor = nullptr,
                MosaicFrame* mosaic = nullptr);

// Says once, after the reference's loading line, at what depth the run's
// video captures of more than 8 bits (SER) are searched and stacked: one
// line per such video, the reference's first. Nothing for 8-bit captures and
// BMP files.
void reportCaptureDepth(Console& console, const RunSettings& settings, const ReferenceSource& reference,
                        bool keepsFullDepth);

// The same picture without any console line and without ever stopping the
// run, for passes that look at every source before the jobs (frame
// selection): true when loaded. `reader` and `treatment` as for loadPicture.
bool readPictureQuietly(const std::string& path, int serFrame, Image& image, VideoKind video = VideoKind::Ser,
                        FrameReader* reader = nullptr, const PictureTreatment* treatment = nullptr);
inline bool readJobSourceQuietly(const ImageJob& job, Image& image, FrameReader* reader = nullptr,
                                 const PictureTreatment* treatment = nullptr) {
    return readPictureQuietly(job.sourcePath, job.serFrame, image, job.video, reader, treatment);
}

// One warning line for each video of the run (reference and sources, each
// file once) whose header does not say what it holds: a SER frame count of
// 0 read from the file's size, a file cut short. Faults that make a frame
// unreadable are told when the frame is loaded.
void warnAboutVideos(Console& console, const RunSettings& settings);

// Why a job's source cannot be read, in the reader's words (without its
// "Erreur : "), or "" when it can: said where a pass that reads quietly
// leaves a frame out.
std::string unreadableCause(const ImageJob& job);

// Whether every picture of the run (the reference and each source) is a
// frame of a mono video: a SER of one grey plane, an 8-bit AVI whose colours
// are greys. Picture files never are, even grey ones: their composite keeps
// its three colours.
bool monoCapture(const RunSettings& settings);

// What a look at a whole video file, before any frame is loaded, found:
// the file is not there, or its reader refuses all of it (its message).
struct VideoCheck {
    bool missing = false;
    std::string refusal;
};
VideoCheck checkVideoFile(const std::string& path, VideoKind video);

// The reference the script names, if it names one.
std::optional<ReferenceSource> namedReference(const RunSettings& settings);
// Job `number` (from 1) as the reference the selection chose.
ReferenceSource chosenReference(const RunSettings& settings, int number);

// The reference, with its reference point set (the source's values, else
// the centre). Nothing can be registered without it: any failure ends the
// run after the reader's message. The settings' treatment applies unless
// `treatment` is given.
void loadReference(Console& console, const RunSettings& settings, const ReferenceSource& source, Image& reference,
                   const PictureTreatment* treatment = nullptr);

}  // namespace qv
