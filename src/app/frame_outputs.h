#pragma once
#include <cstdint>
#include <vector>

#include "app/output_settings.h"
#include "image/image.h"

namespace qv {

// The bytes of one registered frame's result file as the output settings ask
// for it: none ("Resultats: Non"), the frame on the reference's canvas
// ("Dimension: Origine"), or the frame as the registration left it.
void encodeRegisteredFrame(const OutputSettings& outputs, ImageView reference, ImageView registered,
                           std::vector<std::uint8_t>& encoded);

}  // namespace qv
