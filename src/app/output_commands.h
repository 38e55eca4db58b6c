#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// The script commands that choose what a run writes, each given the
// arguments of its line: Resultats (Oui / Non), Compositage16 (a base name),
// Tableau (a CSV path) and Recadrage (Oui / Non: crop the composites to the
// area every stacked frame covers). Each echoes and stores its value; a
// missing or bad value is refused with a message naming the line
// (RunSettings::refusals), listed with the run's other problems before
// anything is loaded. Dimension stays with the other commands.
void interpretResultsCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                             int line);
void interpretComposite16Command(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                                 int line);
void interpretTableCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                           int line);
void interpretCropCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                          int line);

}  // namespace qv
