#include "app/frame_outputs.h"

#include "image/bmp.h"
#include "image/canvas.h"

namespace qv {

FrameWrite writeRegisteredFrame(Console& console, const OutputSettings& outputs, ImageView reference,
                                ImageView registered, const std::string& path) {
    if (!outputs.writeRegistered) return FrameWrite::NotAsked;
    bool saved;
    if (outputs.referenceCanvas)
        saved = saveBmp(console, layOnCanvas(registered, reference).view(), path);
    else
        saved = saveBmp(console, registered, path);
    return saved ? FrameWrite::Written : FrameWrite::Failed;
}

}  // namespace qv
