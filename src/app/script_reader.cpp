#include "app/script_reader.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/calibration_stage.h"
#include "app/local_stack_commands.h"
#include "app/numbering.h"
#include "app/frame_source.h"
#include "app/output_commands.h"
#include "app/settings_check.h"
#include "global/global_result.h"
#include "image/byte_reader.h"
#include "image/file_output.h"
#include "video/avi_reader.h"
#include "video/ser_reader.h"

namespace qv {
namespace {

// Longest piece one read takes, line end included; a longer line is read,
// interpreted and counted in pieces of this length.
constexpr std::size_t kReadPiece = 999;

// Splits one line the way the language defines: a command word ended by ':'
// or ' ' (the line end is not a separator for it), then arguments separated
// by runs of ',', ' ' and the line end. An argument that opens with a double
// quote closed later on the line is the text between the quotes, blanks and
// commas included, so that paths may hold them.
class LineTokens {
public:
    explicit LineTokens(const std::string& line) : text_(line.c_str()), end_(text_ + std::strlen(text_)) {}

    // The command word, or nullptr when the line holds none.
    const char* word() { return next(": ", false); }
    // The next argument, or nullptr when none is left.
    const char* argument() { return next(", \n", true); }

private:
    const char* next(const char* separators, bool quotable) {
        while (pos_ < end_ && std::strchr(separators, *pos_)) ++pos_;
        if (pos_ >= end_) return nullptr;
        if (quotable && *pos_ == '"') {
            // "" stays two ordinary characters, so an argument is never empty.
            const char* close = static_cast<const char*>(std::memchr(pos_ + 1, '"', end_ - pos_ - 1));
            if (close && close > pos_ + 1) {
                token_.assign(pos_ + 1, close);
                pos_ = close + 1;
                if (pos_ < end_ && std::strchr(separators, *pos_)) ++pos_;
                return token_.c_str();
            }
        }
        const char* start = pos_;
        while (pos_ < end_ && !std::strchr(separators, *pos_)) ++pos_;
        token_.assign(start, pos_);
        if (pos_ < end_) ++pos_;  // the separator that ended the token is consumed
        return token_.c_str();
    }

    const char* text_;
    const char* end_;
    const char* pos_ = text_;
    std::string token_;
};

// The frames of a video for a pattern run without image numbers; 0 when its
// header cannot be read (the run then says why when it loads a frame).
int videoFrames(const std::string& path, VideoKind video) {
    FrameReader reader;
    if (reader.loadHeader(path, frameFormatOf(path, 1, video)) != FrameLoad::Loaded) return 0;
    return static_cast<int>(std::min<std::int64_t>(reader.file().frames(), kMaxJobs));
}

float toFloat(double value) {
    // Out-of-range readings become infinities explicitly rather than through
    // an undefined conversion; the settings check refuses them where they matter.
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

const char* closestCommandWord(const std::string& word);

struct Interpreter {
    Console& console;
    RunSettings& settings;
    int line = 0;

    void source(LineTokens& tokens) {
        if (settings.jobCount() + 1 > kMaxJobs) {
            console.print("Erreur : trop d'images \x88 traiter\n");
            fatalStop(console);
        }
        ImageJob job;
        const char* sourcePath = tokens.argument();
        if (sourcePath) {
            console.print("Image source: %s ", sourcePath);
            job.sourcePath = sourcePath;
        } else {
            console.print("Commande source sans nom de fichier source. Ligne %i\n", line);
        }
        const char* resultPath = tokens.argument();
        if (resultPath) {
            console.print("Fichier resultat: %s", resultPath);
            job.resultPath = resultPath;
        } else {
            console.print("Commande source sans nom de fichier resultat. Ligne %i\n", line);
        }
        if (const char* x0 = tokens.argument()) {
            job.x0 = readInteger(x0);
            job.x0Given = true;
            console.print(" Point x0=%i", job.x0);
        }
        if (const char* y0 = tokens.argument()) {
            job.y0 = readInteger(y0);
            job.y0Given = true;
            console.print(" y0=%i", job.y0);
        }
        console.print("\n");
        if (sourcePath && resultPath)
            settings.jobs.push_back(job);
        else
            settings.incompleteCommandLines.push_back(line);
    }

    void sequence(LineTokens& tokens) { fileSequence(tokens, ".bmp"); }
    void pngSequence(LineTokens& tokens) { fileSequence(tokens, ".png"); }
    void tiffSequence(LineTokens& tokens) { fileSequence(tokens, ".tif"); }
    void fitsSequence(LineTokens& tokens) { fileSequence(tokens, ".fit"); }

    // Sourcesbmp and its kin: source stem, result stem, first and last
    // number; the sources are named with `extension`, the results are BMP.
    void fileSequence(LineTokens& tokens, const char* extension) {
        const char* sourceStem = tokens.argument();
        std::string sourceName = sourceStem ? sourceStem : "";
        if (sourceStem)
            console.print("Nom generique de la sequence entree: %s   ", sourceStem);
        else
            console.print("Commande source sans nom de fichier source. Ligne %i\n", line);
        const char* resultStem = tokens.argument();
        std::string resultName = resultStem ? resultStem : "";
        if (resultStem)
            console.print("sortie: %s   ", resultStem);
        else
            console.print("Commande source sans nom de fichier de sortie. Ligne %i\n", line);
        const char* firstText = tokens.argument();
        const int first = firstText ? readInteger(firstText) : 0;
        const int width = firstText ? sequenceNumberWidth(firstText) : 0;
        if (firstText)
            console.print("Debut=%i  ", first);
        else
            console.print("Pas de numero de debut");
        const char* lastText = tokens.argument();
        const int last = lastText ? readInteger(lastText) : 0;
        if (lastText) {
            console.print("Fin=%i\n", last);
        } else {
            // An incomplete sequence adds nothing; its line is closed here.
            console.print("Pas de numero de fin\n");
            settings.incompleteCommandLines.push_back(line);
            return;
        }
        // A last number below the first adds no image: the line asked for nothing.
        if (last < first) settings.incompleteCommandLines.push_back(line);
        // Arguments shift forward when one is missing, so a last number means all four are here.
        const std::int64_t count = static_cast<std::int64_t>(last) - first + 1;
        if (settings.jobCount() + count >= kMaxJobs) {
            console.print("Trop d'images \x88 traiter\n");
            fatalStop(console);
        }
        // With "Resultats: Non" read before, nothing is written under the
        // result names: one line tells the frames instead of one per frame.
        const bool oneLine = !settings.outputs.writeRegistered && count > 0;
        for (std::int64_t n = first; n <= last; ++n) {
            ImageJob job;
            job.sourcePath = sequenceFileName(sourceName, n, width, extension);
            job.resultPath = sequenceFileName(resultName, n, width, ".bmp");
            if (!oneLine) {
                console.print("source: %s -> ", job.sourcePath.c_str());
                console.print("resultat: %s", job.resultPath.c_str());
                console.print("\n");
            }
            settings.jobs.push_back(job);
        }
        if (oneLine)
            console.print("sources: %s \x88 %s (%lld images)\n", sequenceFileName(sourceName, first, width, ".bmp").c_str(),
                          sequenceFileName(sourceName, last, width, ".bmp").c_str(), static_cast<long long>(count));
    }

    void reference(LineTokens& tokens) {
        if (settings.referencePath)
            console.print("Attention: plusieurs commande reference dans le m\x90me fichier\n");
        if (const char* path = tokens.argument()) {
            settings.referencePath = path;
            settings.referenceSerFrame = 0;
            console.print("Image de reference: %s", path);
        } else {
            console.print("Commande reference sans nom de fichier. Ligne %i\n", line);
            settings.incompleteCommandLines.push_back(line);
        }
        settings.referenceX0 = 0;
        settings.referenceX0Given = false;
        if (const char* x0 = tokens.argument()) {
            settings.referenceX0 = readInteger(x0);
            settings.referenceX0Given = true;
            console.print(" Point x0=%i", settings.referenceX0);
        }
        settings.referenceY0 = 0;
        settings.referenceY0Given = false;
        if (const char* y0 = tokens.argument()) {
            settings.referenceY0 = readInteger(y0);
            settings.referenceY0Given = true;
            console.print(" y0=%i", settings.referenceY0);
        }
        console.print("\n");
    }

    // The next argument as a string (the tokenizer's text lasts only until
    // the next call), absent when the line has no more.
    static std::optional<std::string> nextArgument(LineTokens& tokens) {
        const char* text = tokens.argument();
        return text ? std::optional<std::string>(text) : std::nullopt;
    }

    // A video argument naming several captures: the capture of this run in
    // its place (the pattern itself while the script is only looked at).
    std::optional<std::string> captureInPlaceOf(const std::optional<std::string>& path) {
        if (!path || !isCapturePattern(*path)) return path;
        if (!settings.capturePattern.empty() && settings.capturePattern != *path) {
            console.print("Erreur : un seul motif de films par script (%s, puis %s). Ligne %i\n",
                          settings.capturePattern.c_str(), path->c_str(), line);
            fatalStop(console);
        }
        if (settings.capturePattern.empty()) settings.capturePatternLine = line;
        settings.capturePattern = *path;
        return settings.captureVideo.empty() ? path : std::optional<std::string>(settings.captureVideo);
    }

    // Sourceser and Sourceavi: video path, result stem, first and last frame (from 1).
    // A video pattern (image numbers then optional: every image) is replaced
    // by the run's capture, whose name goes in front of the result names.
    void videoSequence(LineTokens& tokens, VideoKind video) {
        const char* const kind = video == VideoKind::Avi ? "AVI" : "SER";
        const char* const command = video == VideoKind::Avi ? "Sourceavi" : "Sourceser";
        const std::optional<std::string> written = nextArgument(tokens);
        const bool pattern = written && isCapturePattern(*written);
        const std::optional<std::string> path = captureInPlaceOf(written);
        std::optional<std::string> stem = nextArgument(tokens), firstText = nextArgument(tokens),
                                   lastText = nextArgument(tokens);
        if (pattern && stem && !firstText) {
            firstText = "1";
            lastText = std::to_string(settings.captureVideo.empty() ? 1 : std::max(1, videoFrames(*path, video)));
        }
        if (pattern && stem) *stem += captureStem(*path) + "_";
        const int first = firstText ? readInteger(firstText->c_str()) : 0;
        const int last = lastText ? readInteger(lastText->c_str()) : 0;
        if (path) console.print("Film %s: %s   ", kind, path->c_str());
        if (stem) console.print("sortie: %s   ", stem->c_str());
        if (firstText) console.print("Debut=%i  ", first);
        if (lastText) console.print("Fin=%i", last);
        console.print("\n");
        if (pattern && settings.captureVideo.empty()) return;
        // Arguments shift forward when one is missing, so a last number means all four are here.
        if (!lastText) return refuse(SettingsProblem::VideoArgumentsMissing, {command, kind});
        if (first < 1) return refuse(SettingsProblem::VideoFirstBelowOne, {kind, std::to_string(first)});
        if (last < first)
            return refuse(SettingsProblem::VideoLastBeforeFirst, {std::to_string(last), std::to_string(first)});
        if (settings.jobCount() + (static_cast<std::int64_t>(last) - first + 1) > kMaxJobs) {
            console.print("Trop d'images \x88 traiter\n");
            fatalStop(console);
        }
        // A 64-bit counter: the last frame may be the largest int.
        for (std::int64_t n = first; n <= last; ++n) {
            ImageJob job;
            job.sourcePath = *path;
            job.serFrame = static_cast<int>(n);
            job.video = video;
            job.resultPath = *stem + std::to_string(n) + ".bmp";
            if (settings.outputs.writeRegistered)
                console.print("source: %s, image %i -> resultat: %s\n", path->c_str(), job.serFrame, job.resultPath.c_str());
            settings.jobs.push_back(job);
        }
        // With "Resultats: Non" read before, nothing is written under the result names.
        if (!settings.outputs.writeRegistered)
            console.print("source: %s, images %i \x88 %i (%i images)\n", path->c_str(), first, last, last - first + 1);
    }

    // Referenceser and Referenceavi: video path, frame (from 1), optional x0 and y0.
    void videoReference(LineTokens& tokens, VideoKind video) {
        const char* const kind = video == VideoKind::Avi ? "AVI" : "SER";
        const char* const command = video == VideoKind::Avi ? "Referenceavi" : "Referenceser";
        if (settings.referencePath)
            console.print("Attention: plusieurs commande reference dans le m\x90me fichier\n");
        const std::optional<std::string> path = captureInPlaceOf(nextArgument(tokens)), frameText = nextArgument(tokens),
                                         x0 = nextArgument(tokens), y0 = nextArgument(tokens);
        const int frame = frameText ? readInteger(frameText->c_str()) : 0;
        if (path) console.print("Image de reference: %s", path->c_str());
        if (frameText) console.print(", image %i", frame);
        settings.referenceX0 = x0 ? readInteger(x0->c_str()) : 0;
        settings.referenceX0Given = x0.has_value();
        settings.referenceY0 = y0 ? readInteger(y0->c_str()) : 0;
        settings.referenceY0Given = y0.has_value();
        if (x0) console.print(" Point x0=%i", settings.referenceX0);
        if (y0) console.print(" y0=%i", settings.referenceY0);
        console.print("\n");
        // The run stops before loading: the path is kept so that no other
        // problem is reported for want of a reference.
        if (!frameText || frame < 1) {
            if (path) settings.referencePath = *path;
            if (!frameText) return refuse(SettingsProblem::VideoReferenceFrameMissing, {command, kind});
            return refuse(SettingsProblem::VideoReferenceFrameBelowOne, {kind, std::to_string(frame)});
        }
        settings.referencePath = *path;
        settings.referenceSerFrame = frame;
        settings.referenceVideo = video;
    }

    // A command naming one file: `echo` with the name, or `missing` with the
    // line number (then the command counts as incomplete), and an end of line.
    void fileCommand(LineTokens& tokens, std::optional<std::string>& file, const char* echo, const char* missing) {
        if (const char* path = tokens.argument()) {
            file = path;
            console.print(echo, path);
        } else {
            console.print(missing, line);
            settings.incompleteCommandLines.push_back(line);
        }
        console.print("\n");
    }

    void composite(LineTokens& tokens) {
        fileCommand(tokens, settings.outputs.compositePath, "Image compositee: %s",
                    "Commande compositage sans nom de fichier. Ligne %i\n");
    }

    void dimension(LineTokens& tokens) {
        const char* mode = tokens.argument();
        if (mode && spelledAs(mode, "Libre")) {
            settings.outputs.referenceCanvas = false;
            console.print("La taille de sortie des images peut \x90" "tre differente de la taille d'origine");
        } else if (mode && spelledAs(mode, "Origine")) {
            settings.outputs.referenceCanvas = true;
            console.print("La taille de sortie des images sera celle de l'image de reference : "
                          "toutes les images recalees auront la m\x90me taille");
        }
        console.print("\n");
    }

    void translationDivisor(LineTokens& tokens) {
        if (const char* divisor = tokens.argument()) {
            int value = readInteger(divisor);
            if (value < 1) value = 1;
            settings.global.translationDivisor = value;
            console.print("Fraction de l'image prise en compte pour la recherche de translation=1/%i  ", value);
        }
        console.print("\n");
    }

    void angle(LineTokens& tokens) {
        float* targets[] = {&settings.global.angleMin, &settings.global.angleMax, &settings.global.angleResolution};
        const char* labels[] = {"Angle min=%f  ", "Angle max=%f  ", "Resolution=%f  "};
        for (int i = 0; i < 3; ++i) {
            const char* text = tokens.argument();
            if (!text) continue;
            const float degrees = toFloat(readReal(text));
            console.print(labels[i], static_cast<double>(degrees));
            *targets[i] = toFloat(degreesToRadians(degrees));
        }
        console.print("\n");
    }

    void translation(LineTokens& tokens) {
        GlobalSearchSettings& global = settings.global;
        if (const char* maximum = tokens.argument()) {
            const int m = readInteger(maximum);
            global.translationMaxX = m;
            global.translationMinX = -m;
            global.translationMinY = -m;
            global.translationMaxY = m;
            console.print("Decalage global maximum=%i  ", m);
        }
        if (const char* step = tokens.argument()) {
            int value = readInteger(step);
            if (value == 0) value = 1;
            global.translationStep = value;
            console.print(" pas=%i  ", value);
        }
        console.print("\n");
    }

    void blocks(LineTokens& tokens) {
        BlockSettings& blocks = settings.blocks;
        if (const char* grid = tokens.argument()) {
            blocks.blockGridWidth = readInteger(grid);
            console.print("Largeur de grille=%i  ", blocks.blockGridWidth);
            if (const char* halfWidth = tokens.argument()) {
                blocks.blockSearchHalfWidth = readInteger(halfWidth);
                console.print("Largeur de recherche=%i  ", blocks.blockSearchHalfWidth);
                if (const char* maxShift = tokens.argument()) {
                    const int b = readInteger(maxShift);
                    blocks.blockShiftMinX = -b;
                    blocks.blockShiftMaxX = b;
                    blocks.blockShiftMinY = -b;
                    blocks.blockShiftMaxY = b;
                    console.print("Decalage maxi de bloc=%i  ", b);
                    if (const char* step = tokens.argument()) {
                        blocks.blockShiftStep = toFloat(readReal(step));
                        console.print("Pas de decalage de bloc=%f  ", static_cast<double>(blocks.blockShiftStep));
                    }
                }
            }
        }
        console.print("\n");
    }

    void selection(LineTokens& tokens) {
        settings.selectionGiven = true;
        const char* argument = tokens.argument();
        settings.selectionArgument = argument ? argument : "";
        settings.selectionPercent = readSelectionPercent(settings.selectionArgument);
        settings.selectionCount = 0;
        const char* unit = argument ? tokens.argument() : nullptr;
        if (unit && (spelledAs(unit, "Images") || spelledAs(unit, "Image"))) {
            settings.selectionPercent = 0;
            settings.selectionCount = readFrameCount(settings.selectionArgument);
            settings.selectionArgument += std::string(" ") + unit;
            if (settings.selectionCount >= 1)
                console.print("Selection des %i images les plus nettes", settings.selectionCount);
            else
                console.print("Selection des images les plus nettes : %s", settings.selectionArgument.c_str());
        } else if (settings.selectionPercent >= 1 && settings.selectionPercent <= 100)
            console.print("Selection des images les plus nettes : %i %%", settings.selectionPercent);
        else if (argument)
            console.print("Selection des images les plus nettes : %s", settings.selectionArgument.c_str());
        else
            console.print("Commande selection sans pourcentage. Ligne %i", line);
        console.print("\n");
    }

    void results(LineTokens& tokens) { interpretResultsCommand(console, settings, allArguments(tokens), line); }

    void composite16(LineTokens& tokens) {
        interpretComposite16Command(console, settings, allArguments(tokens), line);
    }

    void table(LineTokens& tokens) { interpretTableCommand(console, settings, allArguments(tokens), line); }

    void crop(LineTokens& tokens) { interpretCropCommand(console, settings, allArguments(tokens), line); }

    static std::vector<std::string> allArguments(LineTokens& tokens) {
        std::vector<std::string> arguments;
        while (const char* argument = tokens.argument()) arguments.push_back(argument);
        return arguments;
    }

    void report(LineTokens& tokens) {
        fileCommand(tokens, settings.outputs.reportPath, "Rapport du traitement: %s",
                    "Commande rapport sans nom de fichier. Ligne %i");
    }

    // No argument: anything after the word is refused before a frame is read.
    void subpixel(LineTokens& tokens) {
        if (const char* extra = tokens.argument()) return refuse(SettingsProblem::SubpixelArgument, {extra});
        settings.global.subpixel = true;
        console.print("Ajustement global affin\x8E au sous-pixel\n");
    }

    // One kernel word, with a capital or a lower-case initial; anything else
    // is refused before a frame is read.
    void interpolation(LineTokens& tokens) {
        static const struct {
            const char* word;
            Kernel kernel;
            const char* echo;
        } kKernels[] = {
            {"Bilineaire", Kernel::Bilinear, "bilin\x8E" "aire"},
            {"Bicubique", Kernel::CatmullRom, "bicubique (Catmull-Rom)"},
            {"Bspline", Kernel::BSpline, "B-spline cubique pr\x8E" "filtr\x8E" "e"},
            {"Lanczos", Kernel::Lanczos3, "Lanczos-3"},
        };
        const char* value = tokens.argument();
        const char* extra = value ? tokens.argument() : nullptr;
        if (value && !extra)
            for (const auto& kernel : kKernels)
                if (spelledAs(value, kernel.word)) {
                    settings.interpolationGiven = true;
                    settings.interpolation = kernel.kernel;
                    console.print("Interpolation des images recal\x8E" "es : %s\n", kernel.echo);
                    return;
                }
        console.print("Erreur : interpolation \"%s\" inconnue ligne %i (Bilineaire, Bicubique, Bspline ou Lanczos)\n",
                      extra ? extra : value ? value : "", line);
        fatalStop(console);
    }

    void serSequence(LineTokens& tokens) { videoSequence(tokens, VideoKind::Ser); }
    void serReference(LineTokens& tokens) { videoReference(tokens, VideoKind::Ser); }
    void aviSequence(LineTokens& tokens) { videoSequence(tokens, VideoKind::Avi); }
    void aviReference(LineTokens& tokens) { videoReference(tokens, VideoKind::Avi); }

    void localSelection(LineTokens& tokens) {
        interpretLocalStackCommand(console, settings, "SelectionLocale", allArguments(tokens), line);
    }

    void stackedReference(LineTokens& tokens) {
        interpretLocalStackCommand(console, settings, "ReferenceComposee", allArguments(tokens), line);
    }

    void dark(LineTokens& tokens) { interpretCalibrationCommand(console, settings, "Noir", allArguments(tokens), line); }
    void flat(LineTokens& tokens) { interpretCalibrationCommand(console, settings, "Plu", allArguments(tokens), line); }
    void demosaicing(LineTokens& tokens) {
        interpretCalibrationCommand(console, settings, "Dematricage", allArguments(tokens), line);
    }
    void normalisation(LineTokens& tokens) {
        interpretCalibrationCommand(console, settings, "Normalisation", allArguments(tokens), line);
    }

    void remark(LineTokens&) {}

    // A value refused on this line: listed with the run's other problems
    // once the whole script is read, before anything is loaded.
    void refuse(SettingsProblem problem, std::vector<std::string> words) {
        words.push_back(std::to_string(line));
        settings.refusals.push_back({problem, std::move(words)});
    }

    void quit(LineTokens&) { settings.noFinalWait = true; }

    void interpretLine(const std::string& text);
};

// Every command of the language: its word as written with an initial
// capital (the same word with a lower-case initial is accepted too) and the
// member that reads the rest of its line. A new command is one row here and
// its member above.
struct Command {
    const char* word;
    void (Interpreter::*read)(LineTokens&);
};

const Command kCommands[] = {
    {"Source", &Interpreter::source},
    {"Sourcesbmp", &Interpreter::sequence},
    {"Sourcespng", &Interpreter::pngSequence},
    {"Sourcestif", &Interpreter::tiffSequence},
    {"Sourcesfit", &Interpreter::fitsSequence},
    {"Reference", &Interpreter::reference},
    {"Sourceser", &Interpreter::serSequence},
    {"Referenceser", &Interpreter::serReference},
    {"Sourceavi", &Interpreter::aviSequence},
    {"Referenceavi", &Interpreter::aviReference},
    {"Compositage", &Interpreter::composite},
    {"Dimension", &Interpreter::dimension},
    {"OptiTranslation", &Interpreter::translationDivisor},
    {"Optitranslation", &Interpreter::translationDivisor},
    {"Angle", &Interpreter::angle},
    {"Translation", &Interpreter::translation},
    {"Bloc", &Interpreter::blocks},
    {"Selection", &Interpreter::selection},
    {"Resultats", &Interpreter::results},
    {"Compositage16", &Interpreter::composite16},
    {"Tableau", &Interpreter::table},
    {"Rapport", &Interpreter::report},
    {"Souspixel", &Interpreter::subpixel},
    {"SelectionLocale", &Interpreter::localSelection},
    {"Selectionlocale", &Interpreter::localSelection},
    {"ReferenceComposee", &Interpreter::stackedReference},
    {"Referencecomposee", &Interpreter::stackedReference},
    {"Noir", &Interpreter::dark},
    {"Plu", &Interpreter::flat},
    {"Normalisation", &Interpreter::normalisation},
    {"Dematricage", &Interpreter::demosaicing},
    {"Interpolation", &Interpreter::interpolation},
    {"Rem", &Interpreter::remark},
    {"Quitter", &Interpreter::quit},
    {"Recadrage", &Interpreter::crop},
};

// Letters to change, add, remove or swap (two neighbours) to go from `a` to
// `b`, ignoring case; stops counting past `limit`.
std::size_t typingDistance(const std::string& a, const std::string& b, std::size_t limit) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    const std::size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > limit) return limit + 1;
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

// The command a word not in the table was most likely meant to be: one
// within a letter of it (two for words of five letters or more), case
// aside; nullptr when none is that close.
const char* closestCommandWord(const std::string& word) {
    if (word.size() > 40) return nullptr;
    const char* best = nullptr;
    std::size_t bestDistance = 0;
    for (const Command& command : kCommands) {
        const std::size_t allowed = std::strlen(command.word) >= 5 ? 2 : 1;
        const std::size_t distance = typingDistance(word, command.word, allowed);
        if (distance <= allowed && (!best || distance < bestDistance)) {
            best = command.word;
            bestDistance = distance;
        }
    }
    return best;
}

void Interpreter::interpretLine(const std::string& text) {
    LineTokens tokens(text);
    const char* word = tokens.word();
    if (!word || std::strcmp(word, "\n") == 0) return;
    for (const Command& command : kCommands)
        if (spelledAs(word, command.word)) {
            (this->*command.read)(tokens);
            return;
        }
    // The word is quoted without the line end that may close it.
    std::string quoted(word);
    while (!quoted.empty() && (quoted.back() == '\n' || quoted.back() == '\r')) quoted.pop_back();
    console.print("*********** Commande inconnue ligne %i : \"%s\"\n", line, quoted.c_str());
    settings.unknownCommandLines.push_back(line);
    // A word a letter or two from a command is a typing mistake: running the
    // capture without the setting it meant would waste the night's work.
    // (A word glued to its line end is the documented unknown command.)
    if (quoted.size() == std::strlen(word))
        if (const char* meant = closestCommandWord(quoted)) refuse(SettingsProblem::CommandMisspelt, {quoted, meant});
}

}  // namespace

bool isCapturePattern(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

std::string captureStem(const std::string& video) {
    const std::size_t slash = video.find_last_of("/\\");
    std::string name = slash == std::string::npos ? video : video.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::vector<std::string> scriptCommandWords() {
    std::vector<std::string> words;
    for (const Command& command : kCommands) words.push_back(command.word);
    return words;
}

bool spelledAs(const std::string& word, const char* spelling) {
    if (word == spelling) return true;
    return !word.empty() && word[0] == std::tolower(static_cast<unsigned char>(spelling[0])) &&
           word.compare(1, std::string::npos, spelling + 1) == 0;
}

int readInteger(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= 2147483647) value = value * 10 + (*p - '0');
    if (value > 2147483647) value = 2147483647;
    return static_cast<int>(negative ? -value : value);
}

int readSelectionPercent(const std::string& text) {
    std::size_t digits = text.size();
    if (digits > 0 && text.back() == '%') --digits;
    if (digits == 0 || digits > 3) return -1;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int readFrameCount(const std::string& text) {
    if (text.empty() || text.size() > 5) return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kMaxJobs ? value : -1;
}

double readReal(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    if (*p == '.')
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    if (digits == 0) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (std::isdigit(static_cast<unsigned char>(*exponent))) {
            p = exponent;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
    }
    // strtod sees only the accepted characters, so it cannot read "inf",
    // "nan" or hexadecimal forms.
    const std::string number(start, p);
    return std::strtod(number.c_str(), nullptr);
}

void interpretScript(Console& console, RunSettings& settings, const std::string& content) {
    // Text mode: a CR LF pair reads as one line end. Editors that save in
    // UTF-8 may put a byte order mark first; it is not part of the first line.
    const std::size_t start = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string text;
    text.reserve(content.size());
    for (std::size_t i = start; i < content.size(); ++i)
        if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')) text += content[i];

    Interpreter interpreter{console, settings};
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && end - pos < kReadPiece && text[end] != '\n') ++end;
        if (end < text.size() && end - pos < kReadPiece) ++end;  // take the line end
        ++interpreter.line;
        interpreter.interpretLine(text.substr(pos, end - pos));
        pos = end;
    }
}

void readScript(Console& console, RunSettings& settings) {
    console.print("Lecture des parametres\n");
    const std::string scriptPath = settings.scriptPath;
    const bool noFinalWait = settings.noFinalWait;
    const std::string captureVideo = settings.captureVideo;
    settings = RunSettings{};
    settings.scriptPath = scriptPath;
    settings.noFinalWait = noFinalWait;
    settings.captureVideo = captureVideo;

    std::vector<std::uint8_t> bytes;
    const FileRead read = readWholeFile(scriptPath, bytes);
    if (read == FileRead::NotRegular) {
        console.print("Erreur : %s n'est pas un fichier ordinaire (dossier, peripherique ou tube)\n", scriptPath.c_str());
        fatalStop(console);
    }
    if (read != FileRead::Ok) {
        console.print("Impossible d'ouvrir le fichier %s\n", scriptPath.c_str());
        fatalStop(console);
    }
    console.print("\nFichier de script : %s\n\n\n", scriptPath.c_str());
    interpretScript(console, settings, std::string(bytes.begin(), bytes.end()));
}

}  // namespace qv
