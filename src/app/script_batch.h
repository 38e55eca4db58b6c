#pragma once
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

// Several captures in one command: each script of the command line in turn,
// and each capture of a script whose Sourceser or Sourceavi names a video
// pattern ("*.ser"), each run as if it were alone.

namespace qv {

// Runs one script: `arguments` as the program would take them (the script's
// path, or none for the default script), `captureVideo` the capture that
// takes the place of the script's video pattern (empty when it has none).
// Returns the run's exit status.
using ScriptRunner = std::function<int(const std::vector<std::string>& arguments, const std::string& captureVideo)>;

// With one argument or none and no video pattern in the script: `runOne` on
// the arguments, nothing else printed. Otherwise each script runs in its
// own folder (relative names, the lists and the lock are that folder's),
// once per capture for a pattern (the videos of the pattern's folder that
// match it, in name order); a heading line before each run, one summary
// line per run at the end, and the worst status: 1 when a run stopped on an
// error, else 2 when one ended with something missing, else 0. An
// interruption ends the batch: the runs not started are told as such.
int runScriptBatch(Console& console, const std::vector<std::string>& arguments, const ScriptRunner& runOne);

// Whether `name` matches `pattern`, where '*' stands for any run of
// characters and '?' for any one.
bool matchesWildcard(const std::string& pattern, const std::string& name);

// The files matching a video pattern, whose folder part is taken as
// written: "folder/" + name, sorted by name; none when the folder cannot be
// listed.
std::vector<std::string> capturesMatching(const std::string& pattern);

}  // namespace qv
