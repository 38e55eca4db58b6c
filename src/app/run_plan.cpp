#include "app/run_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "app/frame_source.h"
#include "app/script_reader.h"
#include "stack/composite.h"
#include "stack/composite16.h"

namespace qv {


namespace {

std::string afterCapture(const RunSettings& settings, const std::string& path) {
    if (settings.captureVideo.empty()) return path;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name) + captureStem(settings.captureVideo) + "_" + path.substr(name);
}

}  // namespace

std::string shiftListPathOf(const RunSettings& settings) { return afterCapture(settings, kShiftListPath); }
std::string qualityListPathOf(const RunSettings& settings) { return afterCapture(settings, kQualityListPath); }

void nameOutputsAfterCapture(RunSettings& settings) {
    if (settings.captureVideo.empty()) return;
    for (std::optional<std::string>* path : {&settings.outputs.compositePath, &settings.outputs.composite16Base,
                                             &settings.outputs.tablePath, &settings.outputs.reportPath})
        if (*path) **path = afterCapture(settings, **path);
}

namespace {

namespace fs = std::filesystem;

// One file the run reads or writes, with the words that name it in a message.
struct RunFile {
    std::string path;
    std::string description;
    bool result = false;  // a registered frame: a later one may take its name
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

// The message of `problem` from the one table, its blanks (%s) filled in.
PlannedProblem problemOf(SettingsProblem problem, const std::string& first = "", const std::string& second = "",
                         const std::string& third = "") {
    const char* pattern = settingsProblemMessage(problem);
    return {problem, formatText(pattern, first.c_str(), second.c_str(), third.c_str())};
}

PlannedProblem problemOf(const ScriptRefusal& refusal) {
    const auto word = [&](std::size_t i) { return i < refusal.words.size() ? refusal.words[i] : std::string(); };
    return problemOf(refusal.problem, word(0), word(1), word(2));
}

// The folder part of a path as the Compositage16 and Tableau commands name
// it: what stands before its last separator ('\' too in the Windows
// program), "" for a bare file name.
std::string commandFolderOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("/\\");
#else
    const std::size_t cut = path.rfind('/');
#endif
    if (cut == std::string::npos) return "";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

bool isFolder(const std::string& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

void planOutputs(RunPlan& plan) {
    const RunSettings& settings = plan.settings;
    auto add = [&](OutputRole role, const std::string& path, const char* what, int job = 0) {
        plan.outputs.push_back({role, path, describe(what, path, job), job});
    };
    add(OutputRole::ShiftList, shiftListPathOf(settings), "la liste des decalages");
    if (settings.selectionGiven) add(OutputRole::QualityList, qualityListPathOf(settings), "la liste de qualite");
    // With "Resultats: Non" no registered frame is written, whatever its name.
    if (settings.outputs.writeRegistered)
        for (int i = 0; i < settings.jobCount(); ++i)
            add(OutputRole::Result, settings.jobs[static_cast<std::size_t>(i)].resultPath, "le fichier resultat", i + 1);
    if (settings.outputs.compositePath) {
        const CompositeFiles files = compositeFiles(*settings.outputs.compositePath);
        for (const std::string* plane : {&files.red, &files.green, &files.blue})
            add(OutputRole::CompositePlane, *plane, "le fichier de l'image compositee");
        add(OutputRole::CompositePicture, files.picture, "le fichier de l'image compositee");
    }
    if (const auto& base = settings.outputs.composite16Base) {
        const Composite16Files files = composite16Files(*base);
        add(OutputRole::Composite16, files.fits, "le fichier de l'image compositee 16 bits");
        add(OutputRole::Composite16, files.tiff, "le fichier de l'image compositee 16 bits");
        add(OutputRole::Composite16, files.png, "le fichier de l'image compositee 16 bits");
    }
    if (const auto& table = settings.outputs.tablePath) add(OutputRole::Table, *table, "le tableau des images");
    if (const auto& report = settings.outputs.reportPath) add(OutputRole::Report, *report, "le rapport");
}

// The 16-bit composite and the table name their missing folder with their
// own message; the other outputs with the plan's.
bool folderCheckedWithFile(OutputRole role) { return role != OutputRole::Composite16 && role != OutputRole::Table; }

// Outputs that would destroy data or could not be written at all: an output
// that is the same file as the script, the reference, a source or another
// output (same path once normalised and links followed, or same file on
// disk), and an output whose folder does not exist. Devices such as
// /dev/null are not files that can be overwritten and are let through. A
// result named again by a later frame destroys nothing the run did not make:
// the last frame's file stays, with one warning.
void checkOutputs(RunPlan& plan) {
    const RunSettings& settings = plan.settings;
    FileRegistry registry;
    // Inputs first: they may repeat (the reference is often one of the frames).
    registry.sameAsEarlier({settings.scriptPath, describe("le fichier de script", settings.scriptPath)});
    if (settings.referencePath)
        registry.sameAsEarlier({*settings.referencePath, describe("l'image de reference", *settings.referencePath)});
    for (int i = 0; i < settings.jobCount(); ++i) {
        const std::string& source = settings.jobs[static_cast<std::size_t>(i)].sourcePath;
        registry.sameAsEarlier({source, describe("l'image source", source, i + 1)});
    }
    if (settings.darkPath) registry.sameAsEarlier({*settings.darkPath, describe("le noir maitre", *settings.darkPath)});
    if (settings.flatPath) registry.sameAsEarlier({*settings.flatPath, describe("le plu maitre", *settings.flatPath)});

    std::set<std::string> foldersSeen;
    std::string firstRepeat;
    int repeats = 0;
    for (const PlannedOutput& output : plan.outputs) {
        const fs::path folder = fs::path(output.path).parent_path();
        if (folderCheckedWithFile(output.role) && !folder.empty() && foldersSeen.insert(folder.string()).second &&
            !isFolder(folder.string()))
            plan.problems.push_back(problemOf(SettingsProblem::OutputFolderMissing, folder.string(), output.description));
        const bool result = output.role == OutputRole::Result;
        if (const RunFile* earlier = registry.sameAsEarlier({output.path, output.description, result})) {
            if (!(result && earlier->result))
                plan.problems.push_back(problemOf(SettingsProblem::OutputWouldDestroy, output.description,
                                                  earlier->description));
            else if (repeats++ == 0)
                firstRepeat = output.description + " remplacera " + earlier->description;
        }
    }
    if (repeats > 1)
        plan.warnings.push_back("Attention : " + firstRepeat + ", et " + std::to_string(repeats - 1) +
                                " autre(s) resultat(s) de m\x90me : chaque fichier gardera la derniere image qui le "
                                "nomme\n");
    else if (repeats == 1)
        plan.warnings.push_back("Attention : " + firstRepeat + " : le fichier gardera la derniere image\n");

    bool composite16Checked = false;
    for (const PlannedOutput& output : plan.outputs) {
        if (folderCheckedWithFile(output.role)) continue;
        // The 16-bit composite's first file stands for both.
        if (output.role == OutputRole::Composite16 && std::exchange(composite16Checked, true)) continue;
        const std::string folder = commandFolderOf(output.path);
        if (!folder.empty() && !isFolder(folder))
            plan.problems.push_back(problemOf(SettingsProblem::CommandFolderMissing, folder, output.path));
    }
}

// A video that is not there, or that its reader refuses whole (a
// compressed AVI, a SER whose size does not match its header), would leave
// every one of its frames unreadable: it is refused before loading, each
// file once, with the reader's own words.
void checkVideos(RunPlan& plan) {
    const RunSettings& settings = plan.settings;
    std::set<std::pair<std::string, VideoKind>> seen;
    auto check = [&](const std::string& path, int frame, VideoKind video) {
        if (frame == 0 || !seen.emplace(path, video).second) return;
        const VideoCheck found = checkVideoFile(path, video);
        if (found.missing) plan.problems.push_back(problemOf(SettingsProblem::SourceFileMissing, path));
        else if (!found.refusal.empty()) plan.problems.push_back(problemOf(SettingsProblem::VideoUnreadable, found.refusal));
    };
    if (settings.referencePath) check(*settings.referencePath, settings.referenceSerFrame, settings.referenceVideo);
    for (const ImageJob& job : settings.jobs) check(job.sourcePath, job.serFrame, job.video);
}

}  // namespace

const PlannedOutput* RunPlan::output(OutputRole role) const {
    for (const PlannedOutput& planned : outputs)
        if (planned.role == role) return &planned;
    return nullptr;
}

std::vector<const PlannedOutput*> RunPlan::outputsOf(OutputRole role) const {
    std::vector<const PlannedOutput*> found;
    for (const PlannedOutput& planned : outputs)
        if (planned.role == role) found.push_back(&planned);
    return found;
}

std::vector<std::string> RunPlan::outputPaths() const {
    std::vector<std::string> paths;
    for (const PlannedOutput& planned : outputs) paths.push_back(planned.path);
    return paths;
}

RunPlan planRun(const RunSettings& settings) {
    RunPlan plan;
    plan.settings = settings;
    // The values the script reader refused come first, in line order.
    for (const ScriptRefusal& refusal : settings.refusals) plan.problems.push_back(problemOf(refusal));
    // With Selection the sharpest frame can stand in for a missing reference.
    if (!settings.referencePath && !settings.selectionGiven)
        plan.problems.push_back(problemOf(SettingsProblem::ReferenceMissing));
    const SettingsProblem alone = findSettingsProblem(settings);
    if (alone != SettingsProblem::None) plan.problems.push_back(problemOf(alone));
    if (settings.selectionGiven && settings.selectionCount != 0) {
        if (settings.selectionCount < 1)
            plan.problems.push_back(problemOf(SettingsProblem::SelectionCountOutOfRange, settings.selectionArgument));
    } else if (settings.selectionGiven && !(settings.selectionPercent >= 1 && settings.selectionPercent <= 100)) {
        plan.problems.push_back(problemOf(SettingsProblem::SelectionPercentOutOfRange, settings.selectionArgument));
    }
    if (settings.mosaicStack && !settings.outputs.composite16Base)
        plan.problems.push_back(problemOf(SettingsProblem::MosaicWithoutComposite16));
    if (settings.localSelectionGiven) {
        if (!(settings.localSelectionPercent >= 1 && settings.localSelectionPercent <= 100))
            plan.problems.push_back(
                problemOf(SettingsProblem::LocalSelectionPercentOutOfRange, settings.localSelectionArgument));
        if (settings.blocks.blockGridWidth <= 0)
            plan.problems.push_back(problemOf(SettingsProblem::LocalSelectionWithoutBlocks));
    }
    if (settings.stackedReferenceGiven && settings.stackedReferenceCount < 1)
        plan.problems.push_back(
            problemOf(SettingsProblem::StackedReferenceCountOutOfRange, settings.stackedReferenceArgument));
    checkVideos(plan);
    planOutputs(plan);
    checkOutputs(plan);
    return plan;
}

void enforcePlan(Console& console, const RunPlan& plan) {
    // Every problem is listed, so that one run shows all there is to mend.
    if (!plan.problems.empty()) {
        for (const PlannedProblem& problem : plan.problems) console.print("%s", problem.message.c_str());
        fatalStop(console);
    }
    for (const std::string& warning : plan.warnings) console.print("%s", warning.c_str());
}

}  // namespace qv
