/*
 * Reads the run's pictures, which are picture files or single video frames, calibrates and
 * normalises them as a treatment asks, and reports progress and failures on the console.
 * readTreated is the shared core. It reads the frame, calibrates raw samples when the reader hands
 * them out, then decodes, then calibrates a picture that was not read as samples. Calibrating
 * carries the treatment's calibration and Bayer rule through these steps and records whether the
 * frame fits the masters. loadPicture wraps that core with console lines and messages, and
 * readPictureQuietly wraps it silently; both then apply normalise. The remaining functions inspect
 * video headers, or build and load the reference.
 */
#include "app/frame_source.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "calibrate/calibration.h"

namespace qv {
namespace {

// The files of the run's videos, the reference's first, each once.
template <typename Visit>
void forEachVideo(const RunSettings& settings, const std::optional<ReferenceSource>& reference, Visit visit) {
    // Paths already visited; a file named by several jobs is visited only at its first mention.
    std::set<std::string> seen;
    auto take = [&](const std::string& path, int serFrame, VideoKind video) {
        // serFrame 0 marks a picture file, which is never visited.
        if (serFrame != 0 && seen.insert(path).second) visit(path, frameFormatOf(path, serFrame, video));
    };
    // The reference is taken first, so its file comes before any job's.
    if (reference) take(reference->path, reference->serFrame, reference->video);
    for (const ImageJob& job : settings.jobs) take(job.sourcePath, job.serFrame, job.video);
}

// Any colour layout other than Mono, Rgb or Bgr is treated as a Bayer mosaic pattern.
bool isBayer(SerColour colour) {
    return colour != SerColour::Mono && colour != SerColour::Rgb && colour != SerColour::Bgr;
}

// The treatment of a frame between its read and its picture: the samples
// of a frame read as samples (a SER frame) are calibrated on the mosaic, at
// full depth, and a Bayer mosaic is kept when asked; any other picture is
// calibrated once decoded. `fits` turns false when the frame is not laid out
// as the masters.
struct Calibrating {
    const Calibration* calibration = nullptr;
    BayerRule bayer = BayerRule::Bilinear;
    // Starts true, so a frame that is never calibrated passes the fit check.
    bool fits = true;

    // Without a treatment there is no calibration and the Bayer rule stays Bilinear.
    explicit Calibrating(const PictureTreatment* treatment)
        : calibration(treatment ? treatment->calibration : nullptr),
          bayer(treatment ? treatment->bayer : BayerRule::Bilinear) {}

    // After the read, before decode: the samples, when the format hands them out.
    void samples(VideoSamples* samples, MosaicFrame* mosaic) {
        // A null pointer means the format gives no raw samples; calibration then waits for
        // decoded().
        if (!samples) return;
        if (calibration)
            fits = calibration->applyToRawSamples({samples->width, samples->height, samples->depth, samples->colour},
                                                  samples->data);
        // The mosaic is copied after calibration, so it holds calibrated samples.
        if (mosaic && isBayer(samples->colour)) keep(*samples, *mosaic);
    }
    // After the decode of a picture that was not read as samples.
    void decoded(bool readAsSamples, Image& image) {
        // A frame already calibrated as samples is skipped, so it is not calibrated twice.
        if (calibration && !readAsSamples) fits = calibration->applyToPicture(image);
    }
    // The mosaic's samples on the 0..65535 scale.
    static void keep(const VideoSamples& samples, MosaicFrame& mosaic) {
        // The product is taken in size_t so that large frames cannot overflow int.
        const std::size_t count = static_cast<std::size_t>(samples.width) * static_cast<std::size_t>(samples.height);
        const std::uint8_t* frame = samples.data;
        mosaic.samples.resize(count);
        // Two-byte samples are read low byte first; for example bytes 0x34, 0x12 give 0x1234.
        // deepSample brings each value from its depth to the 0..65535 scale.
        for (std::size_t i = 0; i < count; ++i)
            mosaic.samples[i] = samples.sampleBytes() == 2
                                    ? deepSample(static_cast<unsigned>(frame[2 * i]) |
                                                     static_cast<unsigned>(frame[2 * i + 1]) << 8,
                                                 samples.depth)
                                    : deepSample(frame[i], 8);
        mosaic.width = samples.width;
        mosaic.height = samples.height;
        mosaic.pattern = samples.colour;
        // held is set only once width, height and pattern are filled in.
        mosaic.held = true;
    }
};

// A printf format whose single %s receives the source's description.
const char* const kMisfitMessage =
    "Erreur : %s ne va pas avec les images Noir et Plu (taille, profondeur ou couleurs differentes)\n";

// The brightness brought to the treatment's target; the factor applied.
double normalise(const PictureTreatment* treatment, Image& image, DeepImage* deep) {
    // The negated comparison also rejects a NaN target; with no target the factor is 1 and the
    // picture is untouched.
    if (!treatment || !(treatment->brightnessTarget > 0)) return 1.0;
    const double measured = objectBrightness(image);
    // A measured brightness of 0 (no object pixels) leaves the picture as it is, so there is no
    // division by zero.
    if (!(measured > 0)) return 1.0;
    // For example, a target of 120 and a measured 60 give a factor of 2.
    const double factor = treatment->brightnessTarget / measured;
    if (factor != 1.0) scaleBrightness(image, deep, factor);
    return factor;
}

// Reads one frame and makes its picture, with the treatment's calibration
// between the two: what loadPicture and readPictureQuietly share.
FrameLoad readTreated(FrameReader& reader, const std::string& path, FrameFormat format, int number, Image& image,
                      DeepImage* deep, bool keepBytes, Calibrating& calibrating, MosaicFrame* mosaic) {
    // Cleared first, so that a failed read does not leave the previous frame's mosaic marked held.
    if (mosaic) mosaic->held = false;
    const FrameLoad read = reader.read(path, format, number, image, deep, keepBytes);
    if (read != FrameLoad::Loaded) return read;
    VideoSamples* samples = reader.samples();
    calibrating.samples(samples, mosaic);
    // A misfit returns Loaded with the picture left undecoded; callers must check
    // calibrating.fits.
    if (!calibrating.fits) return FrameLoad::Loaded;
    const FrameLoad decoded = reader.decode(image, deep, calibrating.bayer);
    // samples != nullptr tells decoded() that calibration already happened on the samples.
    if (decoded == FrameLoad::Loaded) calibrating.decoded(samples != nullptr, image);
    return decoded;
}

}  // namespace

double objectBrightness(const Image& picture) {
    // The sum of three 8-bit colours runs from 0 to 765, giving 766 levels.
    constexpr int kLevels = 3 * 255 + 1;
    std::vector<std::uint64_t> histogram(kLevels, 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* pixel = picture.pixel(0, y);
        // Pixels are four bytes apart; the first three bytes are summed and the fourth is ignored.
        for (int x = 0; x < picture.width; ++x, pixel += 4) ++histogram[pixel[0] + pixel[1] + pixel[2]];
    }
    const std::uint64_t total = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
    if (total == 0) return 0.0;
    // The levels below which 5 % and 99.5 % of the pixels lie.
    int sky = 0, bright = 0;
    std::uint64_t below = 0;
    for (int level = 0; level < kLevels; ++level) {
        // below counts the pixels under the current level, so sky ends as the highest level with
        // fewer than 5 % of pixels beneath it.
        if (below * 20 < total) sky = level;
        below += histogram[level];
        bright = level;
        // The loop stops at the first level whose cumulative count reaches 99.5 %; that level is
        // bright.
        if (below * 1000 >= total * 995) break;
    }
    // For example, sky 40 and bright 440 give a threshold of 140.
    const double threshold = sky + (bright - sky) / 4.0;
    double sum = 0.0;
    std::uint64_t count = 0;
    // Levels above bright are left out, so saturated spots and hot pixels do not count.
    for (int level = 0; level <= bright; ++level)
        if (level >= threshold) {
            sum += static_cast<double>(level) * static_cast<double>(histogram[level]);
            count += histogram[level];
        }
    // If every counted pixel sits at level 0, the sum is 0 and the result is 0.
    return count > 0 && sum > 0 ? sum / static_cast<double>(count) : 0.0;
}

void scaleBrightness(Image& picture, DeepImage* deep, double factor) {
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* pixel = picture.pixel(0, y);
        for (int x = 0; x < picture.width; ++x, pixel += 4)
            for (int c = 0; c < 3; ++c) {
                // Rounds half up and clamps at the top; the fourth byte of each pixel is left
                // unchanged.
                const double value = std::floor(pixel[c] * factor + 0.5);
                pixel[c] = static_cast<std::uint8_t>(value > 255.0 ? 255.0 : value);
            }
    }
    // Without a full-depth form, only the 8-bit picture is scaled.
    if (!deep || deep->empty()) return;
    for (int y = 0; y < deep->height; ++y) {
        std::uint16_t* pixel = deep->pixel(0, y);
        for (int x = 0; x < deep->width; ++x, pixel += 4)
            for (int c = 0; c < 3; ++c) {
                const double value = std::floor(pixel[c] * factor + 0.5);
                pixel[c] = static_cast<std::uint16_t>(value > 65535.0 ? 65535.0 : value);
            }
    }
}

std::string describeSource(const std::string& path, int serFrame) {
    if (serFrame == 0) return path;
    // For example, "a.ser, image 3".
    return path + ", image " + std::to_string(serFrame);
}

FrameFormat frameFormatOf(const std::string& path, int serFrame, VideoKind video) {
    // A picture file's format comes from its own bytes; a video frame takes Avi when asked,
    // otherwise Ser.
    if (serFrame == 0) return pictureFormatOf(path);
    return video == VideoKind::Avi ? FrameFormat::Avi : FrameFormat::Ser;
}

int loadPicture(Console& console, Image& image, const std::string& path, int serFrame, FrameReader* reader,
                VideoKind video, DeepImage* deep, const PictureTreatment* treatment, double* brightnessFactor,
                MosaicFrame* mosaic) {
    if (brightnessFactor) *brightnessFactor = 1.0;
    // The outputs are reset first, so every early return leaves them defined.
    if (mosaic) mosaic->held = false;
    const FrameFormat format = frameFormatOf(path, serFrame, video);
    Calibrating calibrating(treatment);
    // The masters calibrate 8-bit pictures, SER and AVI frames only.
    if (calibrating.calibration && serFrame == 0 && format != FrameFormat::Bmp) {
        if (deep) deep->depth = 0;
        console.print(kMisfitMessage, path.c_str());
        return 1;
    }
    // Without a reader of the caller's (the reference, loaded once) the
    // bytes read are let go as soon as the picture is decoded.
    FrameReader ownReader;
    FrameReader& used = reader ? *reader : ownReader;
    console.print("Chargement du fichier %s", describeSource(path, serFrame).c_str());
    const FrameLoad loaded =
        readTreated(used, path, format, serFrame, image, deep, reader != nullptr, calibrating, mosaic);
    if (loaded != FrameLoad::Loaded) {
        // Some loaders print their failure on its own line, so the loading line is ended first.
        if (frameLoader(format).failureOnNextLine) console.print("\n");
        console.write(used.file().failureMessage(path, serFrame));
        // Only lack of memory stops the run; every other failure returns 1.
        if (loaded == FrameLoad::OutOfMemory) fatalStop(console);
        return 1;
    }
    // A picture file's line ends before its misfit is told, a video frame's
    // with it.
    if (serFrame == 0) console.print(" FIN\n");
    if (!calibrating.fits) {
        // The video frame's loading line is still open at this point, so it is ended before the
        // misfit message.
        if (serFrame != 0) console.print("\n");
        console.print(kMisfitMessage, describeSource(path, serFrame).c_str());
        return 1;
    }
    // Normalisation comes after calibration, so it measures the calibrated picture.
    const double factor = normalise(treatment, image, deep);
    if (brightnessFactor) *brightnessFactor = factor;
    // The held mosaic is scaled by the same factor as the picture, keeping the two consistent.
    if (mosaic && mosaic->held && factor != 1.0)
        for (std::uint16_t& value : mosaic->samples) {
            const double scaled = std::floor(value * factor + 0.5);
            value = static_cast<std::uint16_t>(scaled > 65535.0 ? 65535.0 : scaled);
        }
    if (serFrame != 0) console.print(" FIN\n");
    return 0;
}

bool readPictureQuietly(const std::string& path, int serFrame, Image& image, VideoKind video, FrameReader* reader,
                        const PictureTreatment* treatment) {
    const FrameFormat format = frameFormatOf(path, serFrame, video);
    Calibrating calibrating(treatment);
    // The same refusal as in loadPicture, but silent.
    if (calibrating.calibration && serFrame == 0 && format != FrameFormat::Bmp) return false;
    FrameReader ownReader;
    FrameReader& used = reader ? *reader : ownReader;
    if (readTreated(used, path, format, serFrame, image, nullptr, true, calibrating, nullptr) != FrameLoad::Loaded ||
        !calibrating.fits)
        return false;
    // The factor applied is not needed here.
    normalise(treatment, image, nullptr);
    return true;
}

std::string unreadableCause(const ImageJob& job) {
    std::ostringstream text;
    std::istringstream none;
    // A console that writes into text and reads from an empty stream, so the loader's words can be
    // captured.
    Console quiet(text, none);
    Image picture;
    try {
        // The source is read without a reader or treatment; success means there is no cause to
        // report.
        if (loadPicture(quiet, picture, job.sourcePath, job.serFrame, nullptr, job.video) == 0) return "";
    } catch (const RunStopped&) {
        return "pas assez de memoire";
    }
    // The reader's message without the loading line before it and its own "Erreur : ".
    std::string cause = text.str();
    // The same heading loadPicture printed, so it can be cut from the front of the text.
    const std::string loading = "Chargement du fichier " + describeJobSource(job);
    if (cause.compare(0, loading.size(), loading) == 0) cause.erase(0, loading.size());
    while (!cause.empty() && cause.front() == '\n') cause.erase(0, 1);
    while (!cause.empty() && cause.back() == '\n') cause.pop_back();
    // 9 is the length of "Erreur : ".
    if (cause.compare(0, 9, "Erreur : ") == 0) cause.erase(0, 9);
    return cause;
}

void reportCaptureDepth(Console& console, const RunSettings& settings, const ReferenceSource& reference,
                        bool keepsFullDepth) {
    // A single reader is reused for every file's header.
    FrameReader reader;
    forEachVideo(settings, reference, [&](const std::string& path, FrameFormat format) {
        if (reader.loadHeader(path, format) != FrameLoad::Loaded) return;
        const int depth = reader.file().depth();
        // Captures of 8 bits or fewer need no line.
        if (depth <= 8) return;
        if (keepsFullDepth)
            console.print("Profondeur de %s : %i bits ; recherches et sorties 8 bits sur les 8 bits de poids fort, "
                          "compositage 16 bits sur les %i bits\n",
                          path.c_str(), depth, depth);
        else
            console.print("Profondeur de %s : %i bits, ramenes aux 8 bits de poids fort (Compositage16 garde les %i "
                          "bits)\n",
                          path.c_str(), depth, depth);
    });
}

void warnAboutVideos(Console& console, const RunSettings& settings) {
    FrameReader reader;
    // With no named reference, only the jobs' videos are visited.
    forEachVideo(settings, namedReference(settings), [&](const std::string& path, FrameFormat format) {
        if (reader.loadHeader(path, format) == FrameLoad::Loaded) console.write(reader.file().headerWarning(path));
    });
}

VideoCheck checkVideoFile(const std::string& path, VideoKind video) {
    VideoCheck check;
    if (video == VideoKind::Avi) {
        // The file's structure alone: what befalls one frame is not the file's.
        AviVideo found;
        const AviStatus status = readAviHeader(path, found);
        check.missing = status == AviStatus::CannotOpen;
        // CannotOpen is reported only as missing; OutOfMemory is reported as neither missing nor
        // refused.
        if (status != AviStatus::Loaded && status != AviStatus::CannotOpen && status != AviStatus::OutOfMemory)
            check.refusal = aviFailureMessage(status, path, 1, found);
        return check;
    }
    SerHeader header;
    const SerStatus status = readSerHeader(path, header);
    check.missing = status == SerStatus::CannotOpen;
    if (status != SerStatus::Loaded && status != SerStatus::CannotOpen && status != SerStatus::OutOfMemory)
        check.refusal = serFailureMessage(status, path, 1, header);
    return check;
}

bool monoCapture(const RunSettings& settings) {
    // Keyed on both path and kind, so each file is judged once per kind.
    std::set<std::pair<std::string, VideoKind>> seen;
    const auto mono = [&](const std::string& path, int frame, VideoKind video) {
        // Picture files keep their three colours, grey or not.
        if (frame == 0) return false;
        // A repeat can answer true: had the earlier visit found colour, monoCapture would already
        // have returned false.
        if (!seen.emplace(path, video).second) return true;
        if (video == VideoKind::Avi) {
            AviVideo found;
            readAviHeader(path, found);
            if (found.bitsPerPixel != 8) return false;
            for (const auto& entry : found.palette)
                if (entry[0] != entry[1] || entry[1] != entry[2]) return false;
            return true;
        }
        SerHeader header;
        return readSerHeader(path, header) == SerStatus::Loaded && header.colour == SerColour::Mono;
    };
    // The reference is checked first; a colour reference ends the check at once.
    if (settings.referencePath &&
        !mono(*settings.referencePath, settings.referenceSerFrame, settings.referenceVideo))
        return false;
    // With no jobs, the run is not treated as a mono capture.
    if (settings.jobs.empty()) return false;
    for (const ImageJob& job : settings.jobs)
        if (!mono(job.sourcePath, job.serFrame, job.video)) return false;
    return true;
}

std::optional<ReferenceSource> namedReference(const RunSettings& settings) {
    if (!settings.referencePath) return std::nullopt;
    ReferenceSource source;
    source.path = *settings.referencePath;
    source.serFrame = settings.referenceSerFrame;
    source.video = settings.referenceVideo;
    source.x0 = settings.referenceX0;
    source.y0 = settings.referenceY0;
    source.x0Given = settings.referenceX0Given;
    source.y0Given = settings.referenceY0Given;
    return source;
}

ReferenceSource chosenReference(const RunSettings& settings, int number) {
    // number counts from 1, so job 1 is jobs[0].
    const ImageJob& job = settings.jobs[static_cast<std::size_t>(number - 1)];
    ReferenceSource source;
    source.path = job.sourcePath;
    source.serFrame = job.serFrame;
    source.video = job.video;
    source.x0 = job.x0;
    source.y0 = job.y0;
    source.x0Given = job.x0Given;
    source.y0Given = job.y0Given;
    // Records which job the selection chose as the reference.
    source.chosenJob = number;
    return source;
}

void loadReference(Console& console, const RunSettings& settings, const ReferenceSource& source, Image& reference,
                   const PictureTreatment* treatment) {
    // The settings' treatment applies unless another is given; any load failure ends the run.
    if (loadPicture(console, reference, source.path, source.serFrame, nullptr, source.video, nullptr,
                    treatment ? treatment : &settings.treatment) != 0)
        fatalStop(console);
    // Missing coordinates fall back to the centre; for example, a width of 640 gives originX 320.
    reference.originX = source.x0Given ? source.x0 : reference.width / 2;
    reference.originY = source.y0Given ? source.y0 : reference.height / 2;
}

}  // namespace qv
