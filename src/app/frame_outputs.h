#pragma once
#include <string>

#include "app/output_settings.h"
#include "console/console.h"
#include "image/image.h"

namespace qv {

enum class FrameWrite { Written, NotAsked, Failed };

// Writes one registered frame as the output settings ask: not at all
// ("Resultats: Non"), on the reference's canvas ("Dimension: Origine"), or
// as the registration left it. A failure is reported on the console.
FrameWrite writeRegisteredFrame(Console& console, const OutputSettings& outputs, ImageView reference,
                                ImageView registered, const std::string& path);

}  // namespace qv
