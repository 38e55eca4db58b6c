#pragma once
#include <optional>
#include <string>

namespace qv {

// What a run writes besides the shift list and the quality list, as the
// script's output commands set it: the one record of the outputs' settings.
struct OutputSettings {
    // "Dimension: Origine": each registered frame is written on the
    // reference's canvas (its size, laid by the reference points).
    bool referenceCanvas = false;
    // "Resultats: Non": no registered frame is written at all.
    bool writeRegistered = true;
    // "Compositage16: base": base + ".fit" and base + ".tif", the
    // coverage-normalised mean in 16 bits per colour.
    std::optional<std::string> composite16Base;
    // "Tableau: path": one CSV line per job.
    std::optional<std::string> tablePath;
    // "Recadrage: Oui": the composites keep only the largest rectangle that
    // every stacked frame covered whole.
    bool cropComposites = false;
    // "Compositage: path": the 8-bit composite (stack/composite.h names its files).
    std::optional<std::string> compositePath;
    // "Rapport: path": the page written at the end of the run.
    std::optional<std::string> reportPath;
};

}  // namespace qv
