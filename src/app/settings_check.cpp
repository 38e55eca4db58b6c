/*
 * Checks a run's settings before anything is loaded and again against each loaded picture's size,
 * returning the first SettingsProblem found, and maps each problem to its printed message.
 * findSettingsProblem runs the angle and shift checks, then the reference and job points, then the
 * block settings. findPictureProblem bounds the block grid and window on the largest canvas the
 * picture can give. Problems are returned rather than printed, except by checkLoadedPicture, which
 * prints the message and stops the run. floatLoopCount lets the block step check count fractional
 * shifts without running a search.
 */
#include "app/settings_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "blocks/block_grid.h"

namespace qv {

std::int64_t floatLoopCount(float from, float to, float step, std::int64_t limit) {
    std::int64_t count = 0;
    for (float value = from; value <= to && count <= limit; ++count) {
        const float next = value + step;
        // A step too small to move value at its magnitude, or a NaN step, would loop forever, so
        // it is reported as above the limit.
        if (!(next > value)) return limit + 1;
        value = next;
    }
    return count;
}

namespace {

constexpr float kFullTurn = 6.2831855f;  // 360 degrees in radians, rounded up
// A fractional block step is resampled per candidate: more shifts than this
// on one axis would keep a single block busy for hours.
constexpr std::int64_t kMaxBlockShiftsPerAxis = 4096;
// Slack added to a turned canvas for the float rounding of its corners, which
// are placed with the found shift (up to 2^31, 256 per float step).
constexpr std::int64_t kCanvasSlack = 1024;

// The trisection shrinks its bracket by at least one unit in the last place
// per step while the bracket is wider than three units; a stop width below
// that could leave it turning forever on two neighbouring floats.
bool refinementEnds(const GlobalSearchSettings& global) {
    // Example: angles of +-0.1 with a resolution of 0.001 give a margin of about 0.127. One float
    // step there is 2^-26, about 1.5e-8, so four steps stay far below the half-resolution of
    // 0.0005 and the refinement ends.
    const float margin = std::max(std::fabs(global.angleMin), std::fabs(global.angleMax)) + global.angleResolution +
                         0.0087267f + 0.0175f;
    // One unit in the last place at margin: the gap to the next float above it.
    const float unit = std::nextafter(margin, INFINITY) - margin;
    return global.angleResolution / 2.0f > 4.0f * unit;
}

// Closed range: both -kMaxPoint and kMaxPoint pass, and the test is done in 64 bits.
bool pointInRange(std::int64_t value) { return value >= -kMaxPoint && value <= kMaxPoint; }

SettingsProblem findGlobalProblem(const GlobalSearchSettings& global) {
    // The checks run in this order and the first failing one is returned.
    if (global.translationStep <= 0) return SettingsProblem::TranslationStepNotPositive;
    // Finiteness is tested first because a NaN compares false with everything, so it would pass
    // the sign and full-turn tests below.
    if (!std::isfinite(global.angleMin) || !std::isfinite(global.angleMax) || !std::isfinite(global.angleResolution))
        return SettingsProblem::AngleNotFinite;
    if (global.angleResolution < 0.0f) return SettingsProblem::AngleResolutionNegative;
    // Beyond a full turn the angles repeat; within it the one-degree scan always moves on.
    if (std::fabs(global.angleMin) > kFullTurn || std::fabs(global.angleMax) > kFullTurn)
        return SettingsProblem::AngleBeyondFullTurn;
    // The search stops on it at the first picture: say so before loading anything.
    if (global.angleResolution == 0.0f) return SettingsProblem::AngleResolutionZero;
    // When the angles are equal this test is skipped, so any positive resolution is accepted for a
    // single angle.
    if (global.angleMin != global.angleMax && !refinementEnds(global)) return SettingsProblem::AngleResolutionTooFine;
    return SettingsProblem::None;
}

SettingsProblem findBlockProblem(const BlockSettings& blocks) {
    // Without a block grid none of the block settings are checked, so none can refuse the run.
    if (blocks.blockGridWidth <= 0) return SettingsProblem::None;
    if (blocks.blockSearchHalfWidth < 0) return SettingsProblem::BlockHalfWidthNegative;
    if (blocks.blockSearchHalfWidth > kMaxPoint) return SettingsProblem::BlockHalfWidthTooLarge;
    if (!pointInRange(blocks.blockShiftMinX) || !pointInRange(blocks.blockShiftMaxX) ||
        !pointInRange(blocks.blockShiftMinY) || !pointInRange(blocks.blockShiftMaxY))
        return SettingsProblem::BlockShiftOutOfRange;
    const float step = blocks.blockShiftStep;
    // Written negated so that a NaN fails it as well as zero and negatives.
    if (!std::isfinite(step) || !(step > 0.0f)) return SettingsProblem::BlockStepNotPositive;
    // A whole step is not counted. A fractional one is counted per axis with the same float
    // arithmetic: -8 to 8 by 0.5 takes 33 values, while by 0.001 it would exceed 4096 and is
    // refused.
    if (step != std::trunc(step) &&
        (floatLoopCount(static_cast<float>(blocks.blockShiftMinX), static_cast<float>(blocks.blockShiftMaxX), step,
                        kMaxBlockShiftsPerAxis) > kMaxBlockShiftsPerAxis ||
         floatLoopCount(static_cast<float>(blocks.blockShiftMinY), static_cast<float>(blocks.blockShiftMaxY), step,
                        kMaxBlockShiftsPerAxis) > kMaxBlockShiftsPerAxis))
        return SettingsProblem::BlockStepTooFine;
    return SettingsProblem::None;
}

}  // namespace

const char* settingsProblemMessage(SettingsProblem problem) {
    switch (problem) {
    case SettingsProblem::None:
        // None has an empty message, so printing it prints nothing.
        return "";
    case SettingsProblem::TranslationStepNotPositive:
        return "Erreur : le pas de translation doit etre positif\n";
    case SettingsProblem::AngleNotFinite:
        return "Erreur : angle ou resolution angulaire hors des valeurs possibles\n";
    case SettingsProblem::AngleResolutionNegative:
        return "Erreur : la resolution angulaire doit etre positive\n";
    case SettingsProblem::AngleResolutionZero:
        return "Erreur : resolution angulaire nulle\n";
    case SettingsProblem::AngleBeyondFullTurn:
        return "Erreur : les angles doivent rester entre -360 et 360 degres\n";
    case SettingsProblem::AngleResolutionTooFine:
        return "Erreur : resolution angulaire trop fine pour l'intervalle d'angles\n";
    case SettingsProblem::ReferencePointOutOfRange:
        return "Erreur : le point de l'image de reference doit rester entre -16777216 et 16777216\n";
    case SettingsProblem::JobPointOutOfRange:
        return "Erreur : le point d'une image source doit rester entre -16777216 et 16777216\n";
    case SettingsProblem::BlockHalfWidthNegative:
        return "Erreur : la largeur de recherche des blocs doit etre positive ou nulle\n";
    case SettingsProblem::BlockHalfWidthTooLarge:
        return "Erreur : la largeur de recherche des blocs ne doit pas depasser 16777216\n";
    case SettingsProblem::BlockShiftOutOfRange:
        return "Erreur : le decalage maxi de bloc doit rester entre -16777216 et 16777216\n";
    case SettingsProblem::BlockStepNotPositive:
        return "Erreur : le pas de decalage de bloc doit etre positif\n";
    case SettingsProblem::BlockStepTooFine:
        return "Erreur : pas de decalage de bloc trop fin pour l'intervalle de decalage\n";
    case SettingsProblem::PictureTooLarge:
        return "Erreur : image trop grande (largeur et hauteur limitees a 16777216)\n";
    case SettingsProblem::BlockGridTooLarge:
        return "Erreur : grille de blocs plus grande que l'image (decalage maxi de bloc trop negatif)\n";
    case SettingsProblem::BlockWindowTooLarge:
        return "Erreur : fen\x90tre de recherche des blocs plus grande que l'image\n";
    case SettingsProblem::ReferenceMissing:
        return "Erreur : pas d'image de reference\n";
    case SettingsProblem::SelectionPercentOutOfRange:
        return "Erreur : Selection attend un pourcentage entier de 1 \x88 100 (lu : \"%s\")\n";
    case SettingsProblem::SelectionCountOutOfRange:
        return "Erreur : Selection attend un nombre entier d'images de 1 \x88 30000 (lu : \"%s\")\n";
    case SettingsProblem::MosaicWithoutComposite16:
        return "Erreur : Dematricage: Mosaique fait les couleurs du compositage 16 bits : il demande Compositage16\n";
    case SettingsProblem::LocalSelectionPercentOutOfRange:
        return "Erreur : SelectionLocale attend un pourcentage entier de 1 \x88 100 (lu : \"%s\")\n";
    case SettingsProblem::LocalSelectionWithoutBlocks:
        return "Erreur : SelectionLocale demande une grille de blocs (commande Bloc)\n";
    case SettingsProblem::StackedReferenceCountOutOfRange:
        return "Erreur : ReferenceComposee attend un nombre entier d'images de 1 \x88 30000 (lu : \"%s\")\n";
    case SettingsProblem::OutputFolderMissing:
        // Messages holding %s are format strings: the caller supplies each name in the order the
        // text uses them.
        return "Erreur : le dossier %s n'existe pas, %s ne pourrait pas y etre ecrit\n";
    case SettingsProblem::OutputWouldDestroy:
        return "Erreur : %s ecraserait %s\n";
    case SettingsProblem::CommandFolderMissing:
        return "Erreur : le dossier %s n'existe pas (fichier %s)\n";
    case SettingsProblem::ResultsValue:
        return "Erreur : la commande Resultats attend Oui ou Non. Ligne %s\n";
    case SettingsProblem::Composite16WithoutBase:
        return "Erreur : commande Compositage16 sans nom de base. Ligne %s\n";
    case SettingsProblem::Composite16BaseIsFolder:
        return "Erreur : le nom de base de Compositage16 est un dossier, pas un nom de fichier. Ligne %s\n";
    case SettingsProblem::TableWithoutFile:
        return "Erreur : commande Tableau sans nom de fichier. Ligne %s\n";
    case SettingsProblem::TableIsFolder:
        return "Erreur : le fichier du Tableau est un dossier. Ligne %s\n";
    case SettingsProblem::CropValue:
        return "Erreur : la commande Recadrage attend Oui ou Non. Ligne %s\n";
    case SettingsProblem::VideoArgumentsMissing:
        return "Erreur : %s demande un fichier %s, un nom de sortie, un premier et un dernier num\x8Ero d'image. "
               "Ligne %s\n";
    case SettingsProblem::VideoFirstBelowOne:
        return "Erreur : les images d'un fichier %s sont num\x8Erot\x8E" "es \x88 partir de 1 (Debut=%s). Ligne %s\n";
    case SettingsProblem::VideoLastBeforeFirst:
        return "Erreur : la fin (%s) vient avant le debut (%s). Ligne %s\n";
    case SettingsProblem::VideoReferenceFrameMissing:
        return "Erreur : %s demande un fichier %s et un num\x8Ero d'image. Ligne %s\n";
    case SettingsProblem::VideoReferenceFrameBelowOne:
        return "Erreur : les images d'un fichier %s sont num\x8Erot\x8E" "es \x88 partir de 1 (image %s). Ligne %s\n";
    case SettingsProblem::SubpixelArgument:
        return "Erreur : la commande Souspixel ne prend pas d'argument (\"%s\" ligne %s)\n";
    case SettingsProblem::CommandMisspelt:
        return "Erreur : commande inconnue \"%s\", vouliez-vous dire \"%s\" ? Ligne %s\n";
    case SettingsProblem::SourceFileMissing:
        return "Erreur : le fichier %s n'existe pas\n";
    case SettingsProblem::VideoUnreadable:
        // The reader's message becomes the argument of this format, so a % inside it is printed as
        // text and not read as a conversion.
        return "%s";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it
    // prints nothing.
    return "";
}

SettingsProblem findSettingsProblem(const RunSettings& settings) {
    // The first problem wins: global search settings, then the reference point, then each job's
    // point in job order, then the block settings.
    const SettingsProblem global = findGlobalProblem(settings.global);
    if (global != SettingsProblem::None) return global;
    // A coordinate is checked only when the script gave it, so an unset one never refuses the run
    // whatever it holds.
    if ((settings.referenceX0Given && !pointInRange(settings.referenceX0)) ||
        (settings.referenceY0Given && !pointInRange(settings.referenceY0)))
        return SettingsProblem::ReferencePointOutOfRange;
    for (const ImageJob& job : settings.jobs)
        if ((job.x0Given && !pointInRange(job.x0)) || (job.y0Given && !pointInRange(job.y0)))
            return SettingsProblem::JobPointOutOfRange;
    return findBlockProblem(settings.blocks);
}

SettingsProblem findPictureProblem(const RunSettings& settings, int width, int height) {
    // The sides are bounded here before they are summed into the canvas below.
    if (width > kMaxPoint || height > kMaxPoint) return SettingsProblem::PictureTooLarge;
    const BlockSettings& blocks = settings.blocks;
    // Without a block grid only the picture's size can be refused.
    if (blocks.blockGridWidth <= 0) return SettingsProblem::None;
    // A registered canvas is at most w + h on each side (a turned rectangle's box).
    const std::int64_t canvas = std::int64_t{width} + height + kCanvasSlack;
    std::int64_t columns = 0, rows = 0;
    // columns and rows start at 0 and are passed by reference to countBlockGrid, for a square
    // canvas of that side.
    countBlockGrid(blocks, canvas, canvas, columns, rows);
    // With a shift range that is not negative the grid always lies inside the picture.
    if (columns > canvas || rows > canvas) return SettingsProblem::BlockGridTooLarge;
    // The window test applies only to a grid that has blocks. With a 2824 canvas, a half-width of
    // 1500 gives a 3001-wide window and is refused, while 1411 gives 2823 and passes.
    if (columns > 0 && rows > 0 && 2 * std::int64_t{blocks.blockSearchHalfWidth} + 1 > canvas)
        return SettingsProblem::BlockWindowTooLarge;
    return SettingsProblem::None;
}

void checkLoadedPicture(Console& console, const RunSettings& settings, const Image& picture) {
    const SettingsProblem problem = findPictureProblem(settings, picture.width, picture.height);
    if (problem == SettingsProblem::None) return;
    // Printed through "%s" so the message's own text is never taken as a format.
    console.print("%s", settingsProblemMessage(problem));
    fatalStop(console);
}

}  // namespace qv
