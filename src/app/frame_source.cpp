#include "app/frame_source.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <sstream>
#include <vector>

#include "calibrate/calibration.h"
#include "image/bmp.h"
#include "image/file_output.h"
#include "image/picture_file.h"
#include "video/avi_reader.h"
#include "video/ser_reader.h"

namespace qv {
namespace {

// One frame buffer per thread, kept from frame to frame, for the frames
// read quietly.
std::vector<std::uint8_t>& videoBuffer() {
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

// Calibrates a picture as it is read: a SER frame on its samples through
// the reader's hook, any other picture once decoded. `fits` turns false when
// the picture is not laid out as the masters.
struct Calibrating {
    const Calibration* calibration = nullptr;
    bool fits = true;
    SerSamplesHook hook;

    explicit Calibrating(const PictureTreatment* treatment, MosaicFrame* mosaic = nullptr)
        : calibration(treatment ? treatment->calibration : nullptr) {
        if (mosaic) mosaic->held = false;
        if (calibration || mosaic)
            hook = [this, mosaic](const SerHeader& header, std::uint8_t* frame) {
                if (calibration) fits = calibration->applyToRawSamples(serLayout(header), frame);
                if (mosaic && header.planes() == 1 && header.colour != SerColour::Mono) keep(header, frame, *mosaic);
            };
    }
    const SerSamplesHook* serHook() const { return hook ? &hook : nullptr; }
    // The mosaic's samples on the 0..65535 scale.
    static void keep(const SerHeader& header, const std::uint8_t* frame, MosaicFrame& mosaic) {
        const std::size_t count = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
        mosaic.samples.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            mosaic.samples[i] = header.sampleBytes() == 2
                                    ? deepSample(static_cast<unsigned>(frame[2 * i]) |
                                                     static_cast<unsigned>(frame[2 * i + 1]) << 8,
                                                 header.depth)
                                    : deepSample(frame[i], 8);
        mosaic.width = header.width;
        mosaic.height = header.height;
        mosaic.pattern = header.colour;
        mosaic.held = true;
    }
    // After a picture other than a SER frame is decoded.
    void decoded(Image& image) {
        if (calibration) fits = calibration->applyToPicture(image);
    }
};

const char* const kMisfitMessage =
    "Erreur : %s ne va pas avec les images Noir et Plu (taille, profondeur ou couleurs differentes)\n";

// The brightness brought to the treatment's target; the factor applied.
double normalise(const PictureTreatment* treatment, Image& image, DeepImage* deep) {
    if (!treatment || !(treatment->brightnessTarget > 0)) return 1.0;
    const double measured = objectBrightness(image);
    if (!(measured > 0)) return 1.0;
    const double factor = treatment->brightnessTarget / measured;
    if (factor != 1.0) scaleBrightness(image, deep, factor);
    return factor;
}

// A PNG, TIFF or FITS file, read whole and decoded from memory, with the
// messages of loadPicture: its failure on the next line.
int loadPictureFile(Console& console, Image& image, const std::string& path, PictureKind kind,
                    std::vector<std::uint8_t>* fileBytes, DeepImage* deep) {
    console.print("Chargement du fichier %s", path.c_str());
    std::vector<std::uint8_t> bytesOfThisLoad;
    std::vector<std::uint8_t>& bytes = fileBytes ? *fileBytes : bytesOfThisLoad;
    const FileRead read = readWholeFile(path, bytes);
    if (read != FileRead::Ok) {
        console.print("\nErreur : lecture impossible du fichier %s\n", path.c_str());
        return 1;
    }
    const PictureDecoded decoded = decodePictureFile(kind, bytes.data(), bytes.size(), path, image, deep);
    if (!decoded.loaded) {
        console.print("\n%s", decoded.message.c_str());
        if (decoded.outOfMemory) fatalStop(console);
        return 1;
    }
    console.print(" FIN\n");
    return 0;
}

}  // namespace

double objectBrightness(const Image& picture) {
    constexpr int kLevels = 3 * 255 + 1;
    std::vector<std::uint64_t> histogram(kLevels, 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* pixel = picture.pixel(0, y);
        for (int x = 0; x < picture.width; ++x, pixel += 4) ++histogram[pixel[0] + pixel[1] + pixel[2]];
    }
    const std::uint64_t total = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
    if (total == 0) return 0.0;
    // The levels below which 5 % and 99.5 % of the pixels lie.
    int sky = 0, bright = 0;
    std::uint64_t below = 0;
    for (int level = 0; level < kLevels; ++level) {
        if (below * 20 < total) sky = level;
        below += histogram[level];
        bright = level;
        if (below * 1000 >= total * 995) break;
    }
    const double threshold = sky + (bright - sky) / 4.0;
    double sum = 0.0;
    std::uint64_t count = 0;
    for (int level = 0; level <= bright; ++level)
        if (level >= threshold) {
            sum += static_cast<double>(level) * static_cast<double>(histogram[level]);
            count += histogram[level];
        }
    return count > 0 && sum > 0 ? sum / static_cast<double>(count) : 0.0;
}

void scaleBrightness(Image& picture, DeepImage* deep, double factor) {
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* pixel = picture.pixel(0, y);
        for (int x = 0; x < picture.width; ++x, pixel += 4)
            for (int c = 0; c < 3; ++c) {
                const double value = std::floor(pixel[c] * factor + 0.5);
                pixel[c] = static_cast<std::uint8_t>(value > 255.0 ? 255.0 : value);
            }
    }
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
    return path + ", image " + std::to_string(serFrame);
}

int loadPicture(Console& console, Image& image, const std::string& path, int serFrame,
                std::vector<std::uint8_t>* fileBytes, VideoKind video, DeepImage* deep,
                const PictureTreatment* treatment, double* brightnessFactor, MosaicFrame* mosaic) {
    if (deep) deep->depth = 0;
    if (brightnessFactor) *brightnessFactor = 1.0;
    Calibrating calibrating(treatment, mosaic);
    if (serFrame == 0) {
        const PictureKind kind = pictureKindOfFile(path);
        // The masters calibrate 8-bit pictures, SER and AVI frames only.
        if (kind != PictureKind::Bmp && calibrating.calibration) {
            console.print(kMisfitMessage, path.c_str());
            return 1;
        }
        const int status = kind != PictureKind::Bmp ? loadPictureFile(console, image, path, kind, fileBytes, deep)
                           : fileBytes ? loadBmp(console, image, path, *fileBytes)
                                       : loadBmp(console, image, path);
        if (status != 0) return status;
        calibrating.decoded(image);
        if (!calibrating.fits) {
            console.print(kMisfitMessage, path.c_str());
            return 1;
        }
        const double factor = normalise(treatment, image, deep);
        if (brightnessFactor) *brightnessFactor = factor;
        return 0;
    }
    // Without a buffer of the caller's (the reference, loaded once) the
    // frame's bytes are let go as soon as it is decoded.
    std::vector<std::uint8_t> bytesOfThisLoad;
    std::vector<std::uint8_t>& bytes = fileBytes ? *fileBytes : bytesOfThisLoad;
    console.print("Chargement du fichier %s", describeSource(path, serFrame).c_str());
    if (video == VideoKind::Avi) {
        AviVideo found;
        const AviStatus status = readAviFrame(path, serFrame, image, found, bytes);
        if (status != AviStatus::Loaded) {
            console.print("\n%s", aviFailureMessage(status, path, serFrame, found).c_str());
            if (status == AviStatus::OutOfMemory) fatalStop(console);
            return 1;
        }
        calibrating.decoded(image);
    } else {
        SerHeader header;
        const SerStatus status = readSerFrame(path, serFrame, image, header, bytes, deep, calibrating.serHook(),
                                              treatment ? treatment->bayer : BayerRule::Bilinear);
        if (status == SerStatus::OutOfMemory) {
            console.print("\n%s", serFailureMessage(status, path, serFrame, header).c_str());
            fatalStop(console);
        }
        if (status != SerStatus::Loaded) {
            console.print("\n%s", serFailureMessage(status, path, serFrame, header).c_str());
            return 1;
        }
    }
    if (!calibrating.fits) {
        console.print("\n");
        console.print(kMisfitMessage, describeSource(path, serFrame).c_str());
        return 1;
    }
    const double factor = normalise(treatment, image, deep);
    if (brightnessFactor) *brightnessFactor = factor;
    if (mosaic && mosaic->held && factor != 1.0)
        for (std::uint16_t& value : mosaic->samples) {
            const double scaled = std::floor(value * factor + 0.5);
            value = static_cast<std::uint16_t>(scaled > 65535.0 ? 65535.0 : scaled);
        }
    console.print(" FIN\n");
    return 0;
}

bool readPictureQuietly(const std::string& path, int serFrame, Image& image, VideoKind video,
                        const PictureTreatment* treatment, std::vector<std::uint8_t>* fileBytes) {
    Calibrating calibrating(treatment);
    if (serFrame != 0 && video == VideoKind::Avi) {
        AviVideo found;
        if (readAviFrame(path, serFrame, image, found, videoBuffer()) != AviStatus::Loaded) return false;
        calibrating.decoded(image);
    } else if (serFrame != 0) {
        SerHeader header;
        if (readSerFrame(path, serFrame, image, header, videoBuffer(), nullptr, calibrating.serHook(),
                         treatment ? treatment->bayer : BayerRule::Bilinear) != SerStatus::Loaded)
            return false;
    } else {
        std::vector<std::uint8_t> own;
        std::vector<std::uint8_t>& bytes = fileBytes ? *fileBytes : own;
        if (readWholeFile(path, bytes) != FileRead::Ok) return false;
        const PictureKind kind = pictureKindOf(bytes.data(), bytes.size());
        if (kind != PictureKind::Bmp) {
            if (calibrating.calibration) return false;
            if (!decodePictureFile(kind, bytes.data(), bytes.size(), path, image, nullptr).loaded) return false;
        } else if (decodeBmp(bytes.data(), bytes.size(), image) != BmpStatus::Loaded) {
            return false;
        }
        calibrating.decoded(image);
    }
    if (!calibrating.fits) return false;
    normalise(treatment, image, nullptr);
    return true;
}

std::string unreadableCause(const ImageJob& job) {
    std::ostringstream text;
    std::istringstream none;
    Console quiet(text, none);
    Image picture;
    try {
        if (loadPicture(quiet, picture, job.sourcePath, job.serFrame, nullptr, job.video) == 0) return "";
    } catch (const RunStopped&) {
        return "pas assez de memoire";
    }
    // The reader's message without the loading line before it and its own "Erreur : ".
    std::string cause = text.str();
    const std::string loading = "Chargement du fichier " + describeJobSource(job);
    if (cause.compare(0, loading.size(), loading) == 0) cause.erase(0, loading.size());
    while (!cause.empty() && cause.front() == '\n') cause.erase(0, 1);
    while (!cause.empty() && cause.back() == '\n') cause.pop_back();
    if (cause.compare(0, 9, "Erreur : ") == 0) cause.erase(0, 9);
    return cause;
}

void reportCaptureDepth(Console& console, const RunSettings& settings, bool keepsFullDepth) {
    std::set<std::string> seen;
    auto report = [&](const std::string& path) {
        if (!seen.insert(path).second) return;
        SerHeader header;
        if (readSerHeader(path, header) != SerStatus::Loaded || header.depth <= 8) return;
        if (keepsFullDepth)
            console.print("Profondeur de %s : %i bits ; recherches et sorties 8 bits sur les 8 bits de poids fort, "
                          "compositage 16 bits sur les %i bits\n",
                          path.c_str(), header.depth, header.depth);
        else
            console.print("Profondeur de %s : %i bits, ramenes aux 8 bits de poids fort (Compositage16 garde les %i "
                          "bits)\n",
                          path.c_str(), header.depth, header.depth);
    };
    if (settings.referencePath && settings.referenceSerFrame != 0 && settings.referenceVideo == VideoKind::Ser)
        report(*settings.referencePath);
    for (const ImageJob& job : settings.jobs)
        if (job.serFrame != 0 && job.video == VideoKind::Ser) report(job.sourcePath);
}

void warnAboutVideos(Console& console, const RunSettings& settings) {
    std::set<std::string> seen;
    auto check = [&](const std::string& path, int serFrame, VideoKind video) {
        if (serFrame == 0 || video != VideoKind::Ser || !seen.insert(path).second) return;
        SerHeader header;
        if (readSerHeader(path, header) == SerStatus::Loaded) console.print("%s", serHeaderWarning(path, header).c_str());
    };
    if (settings.referencePath) check(*settings.referencePath, settings.referenceSerFrame, settings.referenceVideo);
    for (const ImageJob& job : settings.jobs) check(job.sourcePath, job.serFrame, job.video);
}

VideoCheck checkVideoFile(const std::string& path, VideoKind video) {
    VideoCheck check;
    if (video == VideoKind::Avi) {
        AviVideo found;
        Image frame;
        std::vector<std::uint8_t> bytes;
        const AviStatus status = readAviFrame(path, 1, frame, found, bytes);
        check.missing = status == AviStatus::CannotOpen;
        // Statuses of one frame, or of memory, are not the file's.
        if (status != AviStatus::Loaded && status != AviStatus::CannotOpen && status != AviStatus::FrameOutOfRange &&
            status != AviStatus::FrameTooShort && status != AviStatus::FramePastEnd && status != AviStatus::OutOfMemory)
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
    std::set<std::pair<std::string, VideoKind>> seen;
    const auto mono = [&](const std::string& path, int frame, VideoKind video) {
        // Picture files keep their three colours, grey or not.
        if (frame == 0) return false;
        if (!seen.emplace(path, video).second) return true;
        if (video == VideoKind::Avi) {
            AviVideo found;
            Image picture;
            std::vector<std::uint8_t> bytes;
            readAviFrame(path, 1, picture, found, bytes);
            if (found.bitsPerPixel != 8) return false;
            for (const auto& entry : found.palette)
                if (entry[0] != entry[1] || entry[1] != entry[2]) return false;
            return true;
        }
        SerHeader header;
        return readSerHeader(path, header) == SerStatus::Loaded && header.colour == SerColour::Mono;
    };
    if (settings.referencePath &&
        !mono(*settings.referencePath, settings.referenceSerFrame, settings.referenceVideo))
        return false;
    if (settings.jobs.empty()) return false;
    for (const ImageJob& job : settings.jobs)
        if (!mono(job.sourcePath, job.serFrame, job.video)) return false;
    return true;
}

void loadReference(Console& console, const RunSettings& settings, Image& reference,
                   const PictureTreatment* treatment) {
    if (loadPicture(console, reference, *settings.referencePath, settings.referenceSerFrame, nullptr,
                    settings.referenceVideo, nullptr, treatment ? treatment : &settings.treatment) != 0)
        fatalStop(console);
    reference.originX = settings.referenceX0Given ? settings.referenceX0 : reference.width / 2;
    reference.originY = settings.referenceY0Given ? settings.referenceY0 : reference.height / 2;
}

}  // namespace qv
