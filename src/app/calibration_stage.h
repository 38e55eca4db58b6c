#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// The script commands of calibration: Noir (the master dark) and Plu (the
// master flat), each one path, and Normalisation, without argument. Echoes
// and stores the value; a missing or extra argument is refused here, with
// its line, before anything is read. Dematricage (Bilineaire or Gradient)
// chooses how the mosaic of a Bayer SER capture is demosaiced.
void interpretCalibrationCommand(Console& console, RunSettings& settings, const std::string& word,
                                 const std::vector<std::string>& arguments, int line);

// Before any frame is read: checks that each master fits the capture (the
// reference, else the first readable source; the master's header only) and
// refuses one that does not with its line; then reads and averages the
// masters, says what they are, and with Normalisation measures the
// reference's brightness (the first readable source's when the reference
// is left to the selection). Fills settings.calibration and
// settings.treatment; does nothing without these commands.
void prepareTreatment(Console& console, RunSettings& settings);

}  // namespace qv
