/*
 * Builds the bytes of one registered frame's output file: nothing when results are off, the frame
 * laid on the reference's canvas, or the frame alone, encoded as BMP.
 */
#include "app/frame_outputs.h"

#include "image/bmp.h"
#include "image/canvas.h"

namespace qv {

void encodeRegisteredFrame(const OutputSettings& outputs, ImageView reference, ImageView registered,
                           std::vector<std::uint8_t>& encoded) {
    if (!outputs.writeRegistered)
        encoded.clear();
    else if (outputs.referenceCanvas)
        encodeBmpInto(layOnCanvas(registered, reference).view(), encoded);
    else
        encodeBmpInto(registered, encoded);
}

}  // namespace qv
