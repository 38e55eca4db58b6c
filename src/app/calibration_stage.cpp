/*
 * Turns the calibration script words into RunSettings fields, then, before any frame is read,
 * checks the masters against the capture's sample layout, reads them and measures a reference
 * brightness. prepareTreatment reads every master's header first, compares each with the layout
 * describeCapture finds, and only then averages the masters and combines them through
 * Calibration::prepare. Each misfit goes through refuse, which prints the master's word, line and
 * path and calls fatalStop. The Calibration is owned by settings.calibration, and
 * settings.treatment only points at it.
 */
#include "app/calibration_stage.h"

#include <memory>

#include "app/frame_source.h"
#include "app/script_reader.h"
#include "calibrate/calibration.h"
#include "calibrate/master.h"

namespace qv {
namespace {

// The layout of the capture's samples, from the first source that can be
// read: the reference, then the jobs in order. `pictureFile` is set when
// that source is a PNG, TIFF or FITS file, which the masters do not
// calibrate.
bool describeCapture(const RunSettings& settings, SampleLayout& layout, std::string& from, bool& pictureFile) {
    // A path whose header cannot be read returns false and leaves layout, from and pictureFile
    // untouched, so the next candidate is tried.
    auto describe = [&](const std::string& path) {
        MasterInfo info;
        std::string unused;
        if (!readMasterInfo(path, info, unused)) return false;
        layout = info.layout;
        from = path;
        // SER, AVI and BMP count as captures; every other kind that readMasterInfo reports is
        // treated as a picture file.
        pictureFile = info.kind != MasterKind::Ser && info.kind != MasterKind::Avi && info.kind != MasterKind::Bmp;
        return true;
    };
    if (settings.referencePath && describe(*settings.referencePath)) return true;
    std::string tried;
    for (const ImageJob& job : settings.jobs) {
        // Only a repeat of the path just tried is skipped: jobs on a.ser, a.ser, b.ser read the
        // header of a.ser once, while a.ser, b.ser, a.ser read it twice.
        if (job.sourcePath == tried) continue;
        tried = job.sourcePath;
        if (describe(job.sourcePath)) return true;
    }
    return false;
}

// path refers to the optional inside RunSettings, so a NamedMaster must not outlive the settings
// it was built from; info is filled by readMasterInfo.
struct NamedMaster {
    const char* word;
    const std::optional<std::string>& path;
    int line;
    MasterInfo info;
};

void refuse(Console& console, const NamedMaster& master, const std::string& why) {
    console.print("Erreur : %s ligne %i : %s ne convient pas : %s\n", master.word, master.line, master.path->c_str(),
                  why.c_str());
    fatalStop(console);
}

}  // namespace

void interpretCalibrationCommand(Console& console, RunSettings& settings, const std::string& word,
                                 const std::vector<std::string>& arguments, int line) {
    if (word == "Normalisation") {
        if (!arguments.empty()) {
            console.print("Erreur : la commande Normalisation ne prend pas d'argument (\"%s\" ligne %i)\n",
                          arguments.front().c_str(), line);
            fatalStop(console);
        }
        settings.normaliseBrightness = true;
        console.print("Normalisation de la luminosit\x8E de chaque image sur celle de la r\x8E" "f\x8Erence\n");
        return;
    }
    if (word == "Dematricage") {
        // With no argument, rule is empty and falls through to the error below, which prints it as
        // an empty quote.
        const std::string rule = arguments.empty() ? "" : arguments.front();
        // Mosaique uses the gradient rule for the searches and also sets mosaicStack, which makes
        // loadJobSource hand over a mosaic buffer; the other two rules clear it, so the last
        // Dematricage line decides.
        if (arguments.size() == 1 && spelledAs(rule, "Mosaique")) {
            settings.treatment.bayer = BayerRule::Gradient;
            settings.mosaicStack = true;
            console.print("Dematricage des mosaiques de Bayer : bilineaire corrige par le gradient pour les "
                          "recherches, couleurs du compositage 16 bits prises aux sites de la mosaique\n");
            return;
        }
        if (arguments.size() == 1 && (spelledAs(rule, "Gradient") || spelledAs(rule, "Bilineaire"))) {
            const bool gradient = spelledAs(rule, "Gradient");
            settings.treatment.bayer = gradient ? BayerRule::Gradient : BayerRule::Bilinear;
            settings.mosaicStack = false;
            console.print(gradient ? "Dematricage des mosaiques de Bayer : bilineaire corrige par le gradient\n"
                                   : "Dematricage des mosaiques de Bayer : bilineaire\n");
            return;
        }
        console.print("Erreur : Dematricage attend Bilineaire, Gradient ou Mosaique (lu : \"%s\"). Ligne %i\n", rule.c_str(),
                      line);
        fatalStop(console);
    }
    // Any word that reaches here other than Noir is stored as the flat.
    const bool dark = word == "Noir";
    // Zero arguments and more than one are both refused; the second message suggests quoting a
    // path that holds spaces.
    if (arguments.size() != 1) {
        if (arguments.empty())
            console.print("Erreur : %s demande le chemin d'une image ou d'un film maitre. Ligne %i\n", word.c_str(),
                          line);
        else
            console.print("Erreur : %s prend un seul chemin (mettez entre guillemets un chemin qui contient des "
                          "espaces). Ligne %i\n",
                          word.c_str(), line);
        fatalStop(console);
    }
    (dark ? settings.darkPath : settings.flatPath) = arguments.front();
    (dark ? settings.darkLine : settings.flatLine) = line;
    console.print(dark ? "Noir maitre : %s\n" : "Plu maitre : %s\n", arguments.front().c_str());
}

void prepareTreatment(Console& console, RunSettings& settings) {
    if (settings.darkPath || settings.flatPath) {
        NamedMaster masters[] = {{"Noir", settings.darkPath, settings.darkLine, {}},
                                 {"Plu", settings.flatPath, settings.flatLine, {}}};
        // Every master's header first: a misfit is told before anything is averaged.
        for (NamedMaster& master : masters) {
            if (!master.path) continue;
            std::string why;
            if (!readMasterInfo(*master.path, master.info, why)) refuse(console, master, why);
        }
        SampleLayout capture;
        std::string from;
        bool pictureFile = false;
        if (describeCapture(settings, capture, from, pictureFile)) {
            // The refusal names whichever master is set, the dark first.
            if (pictureFile)
                refuse(console, masters[masters[0].path ? 0 : 1],
                       "les images Noir et Plu s'appliquent aux captures SER, AVI et BMP, pas \x88 " + from);
            for (NamedMaster& master : masters) {
                std::string why;
                // Every set master is checked before either is read in full, so a misfit flat
                // stops the run before the dark is averaged.
                if (master.path && !masterFits(master.info, capture, why))
                    refuse(console, master, why + " (" + from + ")");
            }
            MasterSamples read[2];
            for (int i = 0; i < 2; ++i) {
                NamedMaster& master = masters[i];
                if (!master.path) continue;
                std::string why;
                // The slot of an absent master stays default-constructed, and both slots are still
                // handed to prepare below.
                if (!readMaster(*master.path, master.info, capture, read[i], why)) refuse(console, master, why);
                if (master.info.frames > 1)
                    console.print("%s : %s, moyenne de %lld images de %ix%i\n", master.word, master.path->c_str(),
                                  static_cast<long long>(master.info.frames), capture.width, capture.height);
                else
                    console.print("%s : %s, %s de %ix%i\n", master.word, master.path->c_str(),
                                  masterKindName(master.info.kind), capture.width, capture.height);
            }
            auto calibration = std::make_shared<Calibration>();
            std::size_t mended = 0;
            // A failed prepare is blamed on the flat, masters[1], as more than half its values are
            // near zero; mended counts the flat values left without correction.
            if (!calibration->prepare(read[0], read[1], mended))
                refuse(console, masters[1],
                       "plus de la moiti\x8E de ses valeurs sont nulles ou presque : pas de lumiere par "
                       "laquelle diviser");
            if (mended > 0)
                console.print("Attention : Plu : %lld valeur(s) presque nulle(s) (moins de 5 %% de la moyenne) "
                              "laiss\x8E" "e(s) sans correction de plu\n",
                              static_cast<long long>(mended));
            settings.calibration = calibration;
            // The raw pointer stays valid because settings.calibration holds the shared_ptr.
            settings.treatment.calibration = settings.calibration.get();
        }
        // A capture with no readable source fails when its frames are read.
    }
    if (settings.normaliseBrightness) {
        Image picture;
        bool measured = false;
        // The copy keeps the calibration and the Bayer rule but zeroes brightnessTarget, so the
        // picture being measured is read without a brightness target.
        PictureTreatment calibrationOnly = settings.treatment;
        calibrationOnly.brightnessTarget = 0.0;
        if (settings.referencePath)
            measured = readPictureQuietly(*settings.referencePath, settings.referenceSerFrame, picture,
                                          settings.referenceVideo, nullptr, &calibrationOnly);
        // Runs only when there is no reference path, and stops at the first job whose source could
        // be read.
        for (std::size_t i = 0; !measured && !settings.referencePath && i < settings.jobs.size(); ++i)
            measured = readJobSourceQuietly(settings.jobs[i], picture, nullptr, &calibrationOnly);
        // A picture that could not be read, or that has no measurable object, gives a target of 0.
        // That leaves treatment.brightnessTarget as it was and prints the warning.
        const double target = measured ? objectBrightness(picture) : 0.0;
        if (target > 0) {
            settings.treatment.brightnessTarget = target;
            console.print("Luminosit\x8E de r\x8E" "f\x8Erence : %.2f\n", target);
        } else {
            console.print("Attention : Normalisation sans effet, la r\x8E" "f\x8Erence n'a pas d'objet mesurable\n");
        }
    }
}

}  // namespace qv
