#include "app/frame_source.h"

#include <set>

namespace qv {
namespace {

// The files of the run's videos, reference first, each once.
template <typename Visit>
void forEachVideo(const RunSettings& settings, Visit visit) {
    std::set<std::string> seen;
    auto take = [&](const std::string& path, int serFrame, VideoKind video) {
        if (serFrame != 0 && seen.insert(path).second) visit(path, frameFormatOf(path, serFrame, video));
    };
    if (settings.referencePath) take(*settings.referencePath, settings.referenceSerFrame, settings.referenceVideo);
    for (const ImageJob& job : settings.jobs) take(job.sourcePath, job.serFrame, job.video);
}

}  // namespace

std::string describeSource(const std::string& path, int serFrame) {
    if (serFrame == 0) return path;
    return path + ", image " + std::to_string(serFrame);
}

FrameFormat frameFormatOf(const std::string& path, int serFrame, VideoKind video) {
    if (serFrame == 0) return pictureFormatOf(path);
    return video == VideoKind::Avi ? FrameFormat::Avi : FrameFormat::Ser;
}

int loadPicture(Console& console, Image& image, const std::string& path, int serFrame, FrameReader* reader,
                VideoKind video, DeepImage* deep) {
    const FrameFormat format = frameFormatOf(path, serFrame, video);
    // Without a reader of the caller's (the reference, loaded once) the
    // bytes read are let go as soon as the picture is decoded.
    FrameReader ownReader;
    FrameReader& used = reader ? *reader : ownReader;
    console.print("Chargement du fichier %s", describeSource(path, serFrame).c_str());
    const FrameLoad loaded = used.load(path, format, serFrame, image, deep, reader != nullptr);
    if (loaded == FrameLoad::Loaded) {
        console.print(" FIN\n");
        return 0;
    }
    if (frameLoader(format).failureOnNextLine) console.print("\n");
    console.write(used.file().failureMessage(path, serFrame));
    if (loaded == FrameLoad::OutOfMemory) fatalStop(console);
    return 1;
}

bool readPictureQuietly(const std::string& path, int serFrame, Image& image, VideoKind video, FrameReader* reader) {
    FrameReader ownReader;
    FrameReader& used = reader ? *reader : ownReader;
    return used.load(path, frameFormatOf(path, serFrame, video), serFrame, image, nullptr, true) == FrameLoad::Loaded;
}

void reportCaptureDepth(Console& console, const RunSettings& settings, bool keepsFullDepth) {
    FrameReader reader;
    forEachVideo(settings, [&](const std::string& path, FrameFormat format) {
        if (reader.loadHeader(path, format) != FrameLoad::Loaded) return;
        const int depth = reader.file().depth();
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
    forEachVideo(settings, [&](const std::string& path, FrameFormat format) {
        if (reader.loadHeader(path, format) == FrameLoad::Loaded) console.write(reader.file().headerWarning(path));
    });
}

void loadReference(Console& console, const RunSettings& settings, Image& reference) {
    if (loadPicture(console, reference, *settings.referencePath, settings.referenceSerFrame, nullptr,
                    settings.referenceVideo) != 0)
        fatalStop(console);
    reference.originX = settings.referenceX0Given ? settings.referenceX0 : reference.width / 2;
    reference.originY = settings.referenceY0Given ? settings.referenceY0 : reference.height / 2;
}

}  // namespace qv
