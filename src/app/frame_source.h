#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"
#include "image/deep_image.h"
#include "image/image.h"
#include "video/frame_loader.h"

// Where a picture of the run comes from: a BMP, PNG, TIFF or FITS file, or
// one frame of a SER or AVI video. Every stage that reads a job's source or the reference goes
// through these functions, so that each kind of source is read, reported and
// failed in one way, by the loader of its format (video/frame_loader.h).

namespace qv {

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
int loadPicture(Console& console, Image& image, const std::string& path, int serFrame,
                FrameReader* reader = nullptr, VideoKind video = VideoKind::Ser, DeepImage* deep = nullptr);

// Says once, after the reference's loading line, at what depth the run's
// video captures of more than 8 bits (SER) are searched and stacked: one
// line per such video. Nothing for 8-bit captures and BMP files.
void reportCaptureDepth(Console& console, const RunSettings& settings, bool keepsFullDepth);

// The same picture without any console line and without ever stopping the
// run, for passes that look at every source before the jobs (frame
// selection): true when loaded. `reader` as for loadPicture.
bool readPictureQuietly(const std::string& path, int serFrame, Image& image, VideoKind video = VideoKind::Ser,
                        FrameReader* reader = nullptr);
inline bool readJobSourceQuietly(const ImageJob& job, Image& image, FrameReader* reader = nullptr) {
    return readPictureQuietly(job.sourcePath, job.serFrame, image, job.video, reader);
}

// One warning line for each video of the run (reference and sources, each
// file once) whose header does not say what it holds: a SER frame count of
// 0 read from the file's size, a file cut short. Faults that make a frame
// unreadable are told when the frame is loaded.
void warnAboutVideos(Console& console, const RunSettings& settings);

// The reference named by the settings, with its reference point set (the
// script's values, else the centre). Nothing can be registered without it:
// any failure ends the run after the reader's message.
void loadReference(Console& console, const RunSettings& settings, Image& reference);

}  // namespace qv
