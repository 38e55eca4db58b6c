#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// The script commands that choose what a run writes: Resultats (Oui / Non),
// Compositage16 (a base name) and Tableau (a CSV path), each with an initial
// capital or in lower case. Dimension stays with the other commands.
bool isOutputCommand(const std::string& word);

// Echoes and stores one of those commands. A missing or bad value is refused
// with a message naming the line, then fatalStop: this runs while the script
// is read, before anything is loaded.
void interpretOutputCommand(Console& console, RunSettings& settings, const std::string& word,
                            const std::vector<std::string>& arguments, int line);

// Refuses, before anything is loaded, a 16-bit composite or a table whose
// folder does not exist.
void checkOutputSettings(Console& console, const RunSettings& settings);

}  // namespace qv
