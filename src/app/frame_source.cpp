#include "app/frame_source.h"

#include <cstdint>
#include <set>
#include <vector>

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

std::string describeSource(const std::string& path, int serFrame) {
    if (serFrame == 0) return path;
    return path + ", image " + std::to_string(serFrame);
}

int loadPicture(Console& console, Image& image, const std::string& path, int serFrame,
                std::vector<std::uint8_t>* fileBytes, VideoKind video, DeepImage* deep) {
    if (deep) deep->depth = 0;
    if (serFrame == 0) {
        const PictureKind kind = pictureKindOfFile(path);
        if (kind == PictureKind::Bmp)
            return fileBytes ? loadBmp(console, image, path, *fileBytes) : loadBmp(console, image, path);
        return loadPictureFile(console, image, path, kind, fileBytes, deep);
    }
    // Without a buffer of the caller's (the reference, loaded once) the
    // frame's bytes are let go as soon as it is decoded.
    std::vector<std::uint8_t> bytesOfThisLoad;
    std::vector<std::uint8_t>& bytes = fileBytes ? *fileBytes : bytesOfThisLoad;
    console.print("Chargement du fichier %s", describeSource(path, serFrame).c_str());
    if (video == VideoKind::Avi) {
        AviVideo found;
        const AviStatus status = readAviFrame(path, serFrame, image, found, bytes);
        if (status == AviStatus::Loaded) {
            console.print(" FIN\n");
            return 0;
        }
        console.print("\n%s", aviFailureMessage(status, path, serFrame, found).c_str());
        if (status == AviStatus::OutOfMemory) fatalStop(console);
        return 1;
    }
    SerHeader header;
    const SerStatus status =
        readSerFrame(path, serFrame, image, header, bytes, deep);
    if (status == SerStatus::OutOfMemory) {
        console.print("\n%s", serFailureMessage(status, path, serFrame, header).c_str());
        fatalStop(console);
    }
    if (status != SerStatus::Loaded) {
        console.print("\n%s", serFailureMessage(status, path, serFrame, header).c_str());
        return 1;
    }
    console.print(" FIN\n");
    return 0;
}

bool readPictureQuietly(const std::string& path, int serFrame, Image& image, VideoKind video,
                        std::vector<std::uint8_t>* fileBytes) {
    if (serFrame != 0 && video == VideoKind::Avi) {
        AviVideo found;
        return readAviFrame(path, serFrame, image, found, videoBuffer()) == AviStatus::Loaded;
    }
    if (serFrame != 0) {
        SerHeader header;
        return readSerFrame(path, serFrame, image, header, videoBuffer()) == SerStatus::Loaded;
    }
    std::vector<std::uint8_t> own;
    std::vector<std::uint8_t>& bytes = fileBytes ? *fileBytes : own;
    if (readWholeFile(path, bytes) != FileRead::Ok) return false;
    const PictureKind kind = pictureKindOf(bytes.data(), bytes.size());
    if (kind != PictureKind::Bmp) return decodePictureFile(kind, bytes.data(), bytes.size(), path, image, nullptr).loaded;
    return decodeBmp(bytes.data(), bytes.size(), image) == BmpStatus::Loaded;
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

void loadReference(Console& console, const RunSettings& settings, Image& reference) {
    if (loadPicture(console, reference, *settings.referencePath, settings.referenceSerFrame, nullptr,
                    settings.referenceVideo) != 0)
        fatalStop(console);
    reference.originX = settings.referenceX0Given ? settings.referenceX0 : reference.width / 2;
    reference.originY = settings.referenceY0Given ? settings.referenceY0 : reference.height / 2;
}

}  // namespace qv
