#include "app/output_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "stack/composite.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The lists the run writes in the working folder.
const char* const kShiftListName = "shift.lst";
const char* const kQualityListName = "qualite.lst";  // with Selection

// One file the run reads or writes, with the words that name it in a message.
struct RunFile {
    std::string path;
    std::string description;
    bool folderChecked = true;  // false: its folder is checked where its command is read
    bool result = false;        // a registered frame: a later one may take its name
};

std::string describe(const char* what, const std::string& path, int job = 0) {
    std::string text = std::string(what) + " " + path;
    if (job > 0) text += " (image " + std::to_string(job) + ")";
    return text;
}

// The same file is reached by many spellings: "./a.bmp", "reg/../a.bmp", an
// absolute path, a link. The key is the absolute path with "." and ".."
// resolved and the links of its existing part followed.
std::string resolvedPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    std::string key = resolved.generic_string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

class FileRegistry {
public:
    // The earlier file that `file` is the same as, or nullptr; records it either way.
    const RunFile* sameAsEarlier(const RunFile& file) {
        const std::size_t index = files_.size();
        files_.push_back(file);
#ifndef _WIN32
        struct stat status {};
        if (::stat(file.path.c_str(), &status) == 0) {
            // A device or a pipe is not overwritten by writing to it.
            if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return nullptr;
            // Hard links share one file under two names.
            const auto identity = std::make_pair(static_cast<unsigned long long>(status.st_dev),
                                                 static_cast<unsigned long long>(status.st_ino));
            const auto found = byIdentity_.emplace(identity, index);
            if (!found.second) return &files_[found.first->second];
        }
#endif
        const auto found = byKey_.emplace(pathKey(file.path), index);
        if (!found.second) return &files_[found.first->second];
        return nullptr;
    }

private:
    // Thousands of frames share a few folders: each folder is resolved once.
    std::string pathKey(const std::string& path) {
        const fs::path given(path);
        const fs::path name = given.filename();
        std::string key;
        if (name.empty() || name == "." || name == "..") {
            key = resolvedPath(given);
        } else {
            const std::string folder = given.parent_path().string();
            auto known = folderKeys_.find(folder);
            if (known == folderKeys_.end())
                known = folderKeys_.emplace(folder, resolvedPath(folder.empty() ? fs::path(".") : fs::path(folder))).first;
            key = known->second + (known->second == "/" ? "" : "/") + name.generic_string();
        }
#ifdef _WIN32
        // Windows file names do not tell case apart.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
#endif
        return key;
    }

    std::map<std::string, std::string> folderKeys_;
    std::vector<RunFile> files_;
    std::map<std::string, std::size_t> byKey_;
    std::map<std::pair<unsigned long long, unsigned long long>, std::size_t> byIdentity_;
};

[[noreturn]] void refuse(Console& console, const std::string& message) {
    console.print("%s", message.c_str());
    fatalStop(console);
}

// Every file the run writes, in the order they are checked.
std::vector<RunFile> runOutputs(const RunSettings& settings) {
    std::vector<RunFile> outputs;
    outputs.push_back({kShiftListName, describe("la liste des decalages", kShiftListName)});
    if (settings.selectionGiven) outputs.push_back({kQualityListName, describe("la liste de qualite", kQualityListName)});
    // With "Resultats: Non" no registered frame is written, whatever its name.
    if (settings.outputs.writeRegistered) {
        for (int i = 0; i < settings.jobCount(); ++i) {
            const std::string& result = settings.jobs[static_cast<std::size_t>(i)].resultPath;
            outputs.push_back({result, describe("le fichier resultat", result, i + 1), true, true});
        }
    }
    if (settings.compositePath) {
        const std::string base = compositeBaseName(*settings.compositePath);
        for (const char* suffix : {"R.fit", "V.fit", "B.fit", ".bmp"})
            outputs.push_back({base + suffix, describe("le fichier de l'image compositee", base + suffix)});
    }
    if (const auto& base = settings.outputs.composite16Base) {
        for (const char* suffix : {".fit", ".tif"})
            outputs.push_back({*base + suffix, describe("le fichier de l'image compositee 16 bits", *base + suffix), false});
    }
    if (const auto& table = settings.outputs.tablePath)
        outputs.push_back({*table, describe("le tableau des images", *table), false});
    if (const auto& report = settings.reportPath) outputs.push_back({*report, describe("le rapport", *report)});
    return outputs;
}

}  // namespace

std::vector<std::string> runOutputPaths(const RunSettings& settings) {
    std::vector<std::string> paths;
    for (const RunFile& output : runOutputs(settings)) paths.push_back(output.path);
    return paths;
}

void checkRunOutputs(Console& console, const RunSettings& settings) {
    FileRegistry registry;
    // Inputs first: they may repeat (the reference is often one of the frames).
    registry.sameAsEarlier({settings.scriptPath, describe("le fichier de script", settings.scriptPath)});
    if (settings.referencePath)
        registry.sameAsEarlier({*settings.referencePath, describe("l'image de reference", *settings.referencePath)});
    for (int i = 0; i < settings.jobCount(); ++i) {
        const std::string& source = settings.jobs[static_cast<std::size_t>(i)].sourcePath;
        registry.sameAsEarlier({source, describe("l'image source", source, i + 1)});
    }
    // The registry keeps only the first of several equal inputs; equal inputs are fine.

    const std::vector<RunFile> outputs = runOutputs(settings);

    std::set<std::string> foldersSeen;
    // A result named again by a later frame destroys nothing the run did not
    // make: the last frame's file stays. Said once, before anything is loaded.
    std::string firstRepeat;
    int repeats = 0;
    for (const RunFile& output : outputs) {
        const fs::path folder = fs::path(output.path).parent_path();
        if (output.folderChecked && !folder.empty() && foldersSeen.insert(folder.string()).second) {
            std::error_code error;
            if (!fs::is_directory(folder, error))
                refuse(console, "Erreur : le dossier " + folder.string() + " n'existe pas, " + output.description +
                                    " ne pourrait pas y etre ecrit\n");
        }
        if (const RunFile* earlier = registry.sameAsEarlier(output)) {
            if (!(output.result && earlier->result))
                refuse(console, "Erreur : " + output.description + " ecraserait " + earlier->description + "\n");
            if (repeats++ == 0) firstRepeat = output.description + " remplacera " + earlier->description;
        }
    }
    if (repeats > 1)
        console.print("Attention : %s, et %i autre(s) resultat(s) de m\x90me : chaque fichier gardera la derniere "
                      "image qui le nomme\n", firstRepeat.c_str(), repeats - 1);
    else if (repeats == 1)
        console.print("Attention : %s : le fichier gardera la derniere image\n", firstRepeat.c_str());
}

}  // namespace qv
