/*
 * Runs one or several scripts, and runs a script once per capture when its video argument holds a
 * wildcard, then prints a final tally of every run. patternOf reads a script silently only to
 * learn its capture pattern, and capturesMatching turns that pattern into a sorted list of files.
 * runScriptBatch loops over the scripts and their captures and calls runOne for each pair. When
 * several scripts are given, it moves into each script's folder while that script runs and returns
 * to the starting folder afterwards. worstStatus folds all run statuses into the single returned
 * status.
 */
#include "app/script_batch.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "app/interrupt.h"
#include "app/run_settings.h"
#include "app/script_reader.h"
#include "image/byte_reader.h"
#include "image/file_output.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The video pattern of a script and its line, read without a word on the
// console; an empty pattern when there is none or the script cannot be read
// (its run then says why).
RunSettings patternOf(const std::string& scriptPath) {
    RunSettings settings;
    std::vector<std::uint8_t> bytes;
    if (readWholeFile(scriptPath, bytes) != FileRead::Ok) return settings;
    // Output is thrown away and the input is empty, so interpreting the script prints nothing and
    // cannot wait for a key.
    std::ostringstream discarded;
    std::istringstream noKey;
    Console quiet(discarded, noKey);
    // A refusal stops the reading, but the settings filled before it are still returned, so a
    // pattern read earlier is kept.
    try {
        interpretScript(quiet, settings, std::string(bytes.begin(), bytes.end()));
    } catch (const RunStopped&) {
        // The run itself shows the refusal.
    }
    return settings;
}

// started is false only when an interrupt came before the run could begin; such entries carry
// status 1.
struct RunDone {
    std::string name;
    int status = 0;
    bool started = true;
    bool interrupted = false;
};

const char* describeEnd(const RunDone& run) {
    if (!run.started) return "non lanc\x8E (interruption)";
    if (run.interrupted) return "interrompu";
    if (run.status == 0) return "termin\x8E";
    if (run.status == 2) return "termin\x8E, avec des images ou des sorties manquantes (statut 2)";
    return "arr\x90t\x8E sur une erreur (statut 1)";
}

// A status of 1 wins at once; otherwise the last non-zero status is returned. For example {0,2,0}
// gives 2, and {2,1} gives 1.
int worstStatus(const std::vector<RunDone>& runs) {
    int worst = 0;
    for (const RunDone& run : runs) {
        if (run.status == 1) return 1;
        if (run.status != 0) worst = run.status;
    }
    return worst;
}

}  // namespace

// '?' matches one character and '*' matches any run of characters, including an empty one, with
// exact character comparison. On a mismatch after a '*', the star takes one more character of the
// name. Tracing "a*c" against "abc": 'a' matches; '*' sets starAt=1 and resumeAt=1; 'c' does not
// match 'b', so p=2 and n=2; 'c' then matches, p reaches 3, and the result is true.
bool matchesWildcard(const std::string& pattern, const std::string& name) {
    // The usual greedy match with one point to come back to after a '*'.
    std::size_t p = 0, n = 0, starAt = std::string::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> capturesMatching(const std::string& pattern) {
    // Wildcards apply to the file name only. The folder keeps its trailing separator, so folder +
    // name is spelled as the pattern was.
    const std::size_t slash = pattern.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string namePattern = pattern.substr(folder.size());
    std::vector<std::string> found;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : fs::path(folder), error);
    // A folder that cannot be read gives an empty list, which the caller reports as no match.
    if (error) return found;
    for (const fs::directory_entry& entry : entries) {
        std::error_code kindError;
        // Entries whose kind cannot be read are skipped like non-files.
        if (!entry.is_regular_file(kindError)) continue;
        const std::string name = entry.path().filename().string();
        if (matchesWildcard(namePattern, name)) found.push_back(folder + name);
    }
    // Sorting makes captures run in name order.
    std::sort(found.begin(), found.end());
    return found;
}

int runScriptBatch(Console& console, const std::vector<std::string>& arguments, const ScriptRunner& runOne) {
    const bool several = arguments.size() >= 2;
    if (!several) {
        const RunSettings look = patternOf(arguments.empty() ? RunSettings{}.scriptPath : arguments.front());
        // A single script without a pattern calls runOne directly, with no banner and no tally.
        if (look.capturePattern.empty()) return runOne(arguments, "");
    }
    std::error_code error;
    const fs::path startFolder = fs::current_path(error);
    std::vector<RunDone> runs;
    // With no arguments, the loop still runs the default script once.
    for (std::size_t s = 0; s < std::max<std::size_t>(arguments.size(), 1); ++s) {
        std::vector<std::string> scriptArguments;
        std::string label = arguments.empty() ? RunSettings{}.scriptPath : arguments[s];
        if (!arguments.empty()) scriptArguments.push_back(arguments[s]);
        if (interruptRequested()) {
            runs.push_back({label, 1, false, false});
            continue;
        }
        if (several) {
            // Each script runs where it lies, as if started there.
            const fs::path script(arguments[s]);
            if (script.has_parent_path()) {
                // This runs before patternOf below, so the script's relative paths resolve in its
                // own folder.
                fs::current_path(script.parent_path(), error);
                if (error) {
                    console.print("Erreur : le dossier du script %s est introuvable\n", label.c_str());
                    runs.push_back({label, 1});
                    continue;
                }
            }
            scriptArguments = {script.filename().string()};
        }
        const RunSettings look = patternOf(scriptArguments.empty() ? RunSettings{}.scriptPath : scriptArguments[0]);
        std::vector<std::string> captures = {""};
        if (!look.capturePattern.empty()) {
            captures = capturesMatching(look.capturePattern);
            // The empty list leaves the capture loop below with nothing to run, so only this
            // failure entry is recorded.
            if (captures.empty()) {
                console.print("Erreur : aucun film ne correspond \x88 %s (script %s, ligne %i)\n",
                              look.capturePattern.c_str(), label.c_str(), look.capturePatternLine);
                runs.push_back({label, 1});
            }
        }
        for (const std::string& capture : captures) {
            const std::string name = capture.empty() ? label : label + ", " + capture;
            if (interruptRequested()) {
                runs.push_back({name, 1, false, false});
                continue;
            }
            console.print("\n=== Script %s ===\n", name.c_str());
            const int status = runOne(scriptArguments, capture);
            // A run during which an interrupt was requested is marked interrupted, whatever its
            // status.
            runs.push_back({name, status, true, interruptRequested()});
        }
        // The start folder is restored only if it could be read at the start.
        if (several && !startFolder.empty()) fs::current_path(startFolder, error);
    }
    console.print("\nBilan des %i traitements :\n", static_cast<int>(runs.size()));
    for (const RunDone& run : runs) console.print("  %s : %s\n", run.name.c_str(), describeEnd(run));
    return worstStatus(runs);
}

}  // namespace qv
