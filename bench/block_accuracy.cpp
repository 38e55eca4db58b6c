// How close the block stage's shifts come to the seeing the simulator drew:
// each frame of a capture made with --seeing-field is registered on the
// noise-free scene (reference.bmp) as a Souspixel run with blocks does, and
// its block field is compared with the true displacement at each block's
// centre, both less their means over the frame's measured blocks (the global
// registration takes up the mean). Prints the rms error in pixels of the
// whole-pixel shifts of the gradient search and of the stacking path's field
// (BlockSettings::refine), over all blocks and over the blocks with structure
// alone (those the stacking path does not mark filled), and the true
// displacement alone: what a field of zeros would leave.
//
//   block_accuracy CAPTURE_DIR FRAMES [GRID HALF_WIDTH MAX_SHIFT]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/block_grid.h"
#include "blocks/block_shifts.h"
#include "console/console.h"
#include "global/registered_resample.h"
#include "global/translation_search.h"
#include "image/bmp.h"
#include "image/file_output.h"
#include "image/image.h"
#include "match/resample.h"

namespace {

qv::Image load(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    qv::Image image;
    if (qv::readWholeFile(path, bytes) != qv::FileRead::Ok ||
        qv::decodeBmp(bytes.data(), bytes.size(), image) != qv::BmpStatus::Loaded) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return image;
}

// The true displacement field of a frame, sampled every 8 pixels.
struct Field {
    int step = 8, columns = 0, rows = 0;
    std::vector<double> dx, dy;
    // Bilinear between the samples, held at the edges.
    void at(double x, double y, double& ex, double& ey) const {
        x = std::fmin(std::fmax(x / step, 0.0), columns - 1.001);
        y = std::fmin(std::fmax(y / step, 0.0), rows - 1.001);
        const int i = static_cast<int>(x), j = static_cast<int>(y);
        const double fx = x - i, fy = y - j;
        auto v = [&](const std::vector<double>& f, int a, int b) { return f[static_cast<std::size_t>(b) * columns + a]; };
        auto lerp = [&](const std::vector<double>& f) {
            return (v(f, i, j) * (1 - fx) + v(f, i + 1, j) * fx) * (1 - fy) +
                   (v(f, i, j + 1) * (1 - fx) + v(f, i + 1, j + 1) * fx) * fy;
        };
        ex = lerp(dx);
        ey = lerp(dy);
    }
};

Field readField(const std::string& path, int width, int height) {
    Field f;
    f.columns = (width + 7) / 8;
    f.rows = (height + 7) / 8;
    f.dx.assign(static_cast<std::size_t>(f.columns) * f.rows, 0.0);
    f.dy = f.dx;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        int x, y;
        double dx, dy;
        std::istringstream(line) >> x >> y >> dx >> dy;
        const std::size_t i = static_cast<std::size_t>(y / 8) * f.columns + x / 8;
        f.dx[i] = dx;
        f.dy[i] = dy;
    }
    return f;
}

struct Sum {
    double squares = 0;
    long count = 0;
    double rms() const { return count ? std::sqrt(squares / count) : 0.0; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) {
        std::fprintf(stderr, "usage: block_accuracy CAPTURE_DIR FRAMES [GRID HALF_WIDTH MAX_SHIFT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int frames = std::atoi(argv[2]);
    qv::BlockSettings blocks;
    blocks.blockGridWidth = argc == 6 ? std::atoi(argv[3]) : 32;
    blocks.blockSearchHalfWidth = argc == 6 ? std::atoi(argv[4]) : 12;
    const int largest = argc == 6 ? std::atoi(argv[5]) : 3;
    blocks.blockShiftMinX = blocks.blockShiftMinY = -largest;
    blocks.blockShiftMaxX = blocks.blockShiftMaxY = largest;
    qv::GlobalSearchSettings global;
    global.translationMinX = global.translationMinY = -14;
    global.translationMaxX = global.translationMaxY = 14;
    global.subpixel = true;

    qv::Image reference = load(dir + "/reference.bmp");
    reference.originX = reference.width / 2;
    reference.originY = reference.height / 2;
    const qv::Image reduced = qv::scaleImage(reference.view(), qv::kCoarseReduction);
    const qv::Image gradient = qv::referenceGradientPlanes(reference.view());
    std::ostringstream text;
    std::istringstream noInput;
    qv::Console console(text, noInput);

    // Whole shifts, refined, refined and filled; all blocks and structured ones.
    Sum whole, filled, wholeStructured, refinedStructured, flipped, none, noField;
    for (int n = 1; n <= frames; ++n) {
        qv::Image frame = load(dir + "/frame" + std::to_string(n) + ".bmp");
        frame.originX = reference.originX;
        frame.originY = reference.originY;
        const Field truth = readField(dir + "/field-" + std::to_string(n) + ".txt", frame.width, frame.height);
        const qv::GlobalResult result =
            qv::findTranslation(console, global, reference.view(), reduced.view(), frame.view());
        qv::Image registered;
        qv::resampleGlobalResult(frame.view(), result, registered);
        const qv::RegisteredGeometry geometry = qv::registeredGeometry(frame.view(), result);
        qv::BlockBuffers plain, refinedBuffers;
        qv::BlockSettings refine = blocks;
        refine.refine = true;
        if (!qv::warpByBlocks(console, blocks, registered.view(), gradient.view(), plain) ||
            !qv::warpByBlocks(console, refine, registered.view(), gradient.view(), refinedBuffers))
            continue;
        const qv::BlockGrid grid = qv::layoutBlockGrid(blocks, registered.width, registered.height);
        // The errors of one field: s + e (a block shift s answers the displacement -e), less their mean.
        const std::vector<char>& filledBlocks = refinedBuffers.field.filled;
        auto errors = [&](const qv::BlockShiftField& field, bool structuredOnly, Sum& sum, double sign = 1.0) {
            std::vector<double> ex, ey;
            for (int r = 0; r < field.rows; ++r)
                for (int c = 0; c < field.columns; ++c) {
                    const std::size_t i = static_cast<std::size_t>(r) * field.columns + c;
                    if (field.skipped(i)) continue;
                    if (structuredOnly && !filledBlocks.empty() && filledBlocks[i]) continue;
                    const double px = grid.firstX + c * static_cast<double>(blocks.blockGridWidth);
                    const double py = grid.firstY + r * static_cast<double>(blocks.blockGridWidth);
                    const double u = px - geometry.originX, v = py - geometry.originY;
                    double tx, ty;
                    truth.at(u * geometry.dc - v * geometry.ds + geometry.sourceX,
                             v * geometry.dc + u * geometry.ds + geometry.sourceY, tx, ty);
                    ex.push_back(field.shiftX[i] + sign * tx);
                    ey.push_back(field.shiftY[i] + sign * ty);
                }
            double mx = 0, my = 0;
            for (std::size_t k = 0; k < ex.size(); ++k) {
                mx += ex[k] / ex.size();
                my += ey[k] / ey.size();
            }
            for (std::size_t k = 0; k < ex.size(); ++k) {
                sum.squares += (ex[k] - mx) * (ex[k] - mx) + (ey[k] - my) * (ey[k] - my);
                ++sum.count;
            }
        };
        errors(plain.field, false, whole);
        errors(refinedBuffers.field, false, filled);
        errors(plain.field, true, wholeStructured);
        errors(refinedBuffers.field, true, refinedStructured);
        errors(plain.field, true, flipped, -1.0);
        errors(plain.field, true, none, 0.0);
        qv::BlockShiftField zero = refinedBuffers.field;
        std::fill(zero.shiftX.begin(), zero.shiftX.end(), 0.0f);
        std::fill(zero.shiftY.begin(), zero.shiftY.end(), 0.0f);
        errors(zero, false, noField);
    }
    std::printf("rms error of the block shifts against the true seeing, px (x and y together)\n");
    std::printf("  all blocks:            whole pixels %.3f   refined and filled %.3f   (%ld blocks)\n", whole.rms(),
                filled.rms(), whole.count);
    std::printf("  blocks with structure: whole pixels %.3f   refined %.3f   (%ld blocks)\n", wholeStructured.rms(),
                refinedStructured.rms(), wholeStructured.count);
    std::printf("  no field at all (the true displacement alone, all blocks): %.3f\n", noField.rms());
    std::printf("  (check: with the truth's sign flipped %.3f; the shifts alone about their mean %.3f)\n", flipped.rms(),
                none.rms());
    return 0;
}
