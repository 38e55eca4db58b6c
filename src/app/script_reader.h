#pragma once
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "console/console.h"

namespace qv {

// Reads settings.scriptPath, echoes every value it takes, and fills the
// settings. Ends the run (fatalStop) when the script cannot be opened or
// names too many images.
void readScript(Console& console, RunSettings& settings);

// The interpreting half of readScript, on the script's bytes as stored.
void interpretScript(Console& console, RunSettings& settings, const std::string& content);

// The words of every command of the language, as its command table spells
// them (a word also accepted with a lower-case initial is listed once).
std::vector<std::string> scriptCommandWords();

// Whether a video argument names several captures ('*' or '?' in it).
bool isCapturePattern(const std::string& path);
// The name a capture's outputs are named after: its file name without the
// folder and the extension ("night/jupiter1.ser" gives "jupiter1").
std::string captureStem(const std::string& video);

// How the language spells its words (commands and word values such as Oui,
// Libre): `word` is `spelling`, or `spelling` with its initial in lower case.
bool spelledAs(const std::string& word, const char* spelling);

// Number readings of the script language: a decimal integer after optional
// white space and sign (no digits gives 0, values saturate at +-2147483647),
// and a decimal real in the usual notation (no number gives 0).
int readInteger(const char* text);
double readReal(const char* text);

// The argument of Selection: a whole number of one to three digits,
// optionally followed by '%'; -1 for anything else.
int readSelectionPercent(const std::string& text);
// A number of frames (the N of "Selection: N images", of ReferenceComposee):
// a whole number from 1 to kMaxJobs, else -1.
int readFrameCount(const std::string& text);

}  // namespace qv
