// Where a stack loses against the ceiling the frames hold: stacks a capture
// made with --seeing-field, swapping one piece of the stacking path at a time
// for the simulator's truth, and writes the stack as a 16-bit TIFF for
// bench/stack_quality.py.
//
//   stack_decompose CAPTURE_DIR FRAMES PERCENT OUT.tif [--map true|ours]
//       [--select pixel|truecell|ours] [--kernel bilinear|catmullrom|bspline|lanczos]
//       [--ser] [--cell N]
//
// --map true   every reference pixel r sampled in the frame where it truly
//              lies: x = r + shift + e(x), e the seeing's displacement
//              (field-N.txt) and the shift the frame's drawn one
//              (truth.txt), solved by a few fixed-point steps;
// --map shift  the frame's true shift as a whole alone (no local field);
// --map ours   the frame registered as a Souspixel run with
//              Bloc: CELL, 12, 3, 1 registers it (global search, refined
//              and filled block field), on the noise-free scene;
// --select pixel     each pixel from the PERCENT % of frames truly least
//                    blurred there (the ceiling's rule);
// --select truecell  cells of CELL pixels ranked by the true blur over the
//                    window the program measures, blended by the program's
//                    tents;
// --select ours      the program's local selection (its sharpness measure
//                    per cell of the sampled frame, its tents).
// --ser reads capture.ser at full depth instead of the BMP frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/block_shifts.h"
#include "blocks/deform.h"
#include "console/console.h"
#include "global/registered_resample.h"
#include "global/translation_search.h"
#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"
#include "image/image.h"
#include "image/kernel_sampling.h"
#include "image/tiff_writer.h"
#include "match/resample.h"
#include "quality/local_quality.h"
#include "quality/selection.h"
#include "stack/composite16.h"
#include "stack/local_composite.h"
#include "video/ser_reader.h"

namespace {

// Reports the message on stderr and ends the process with status 2, the same status main returns
// for a bad command line, so every failure of the tool shares one exit code.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "stack_decompose: %s\n", message.c_str());
    std::exit(2);
}

// Reads the whole file and decodes it as BMP; any read or decode failure ends the program through
// fail, so a caller only ever receives a loaded image.
qv::Image loadBmp(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    qv::Image image;
    if (qv::readWholeFile(path, bytes) != qv::FileRead::Ok ||
        qv::decodeBmp(bytes.data(), bytes.size(), image) != qv::BmpStatus::Loaded)
        fail("cannot read " + path);
    return image;
}

// A frame's truth sampled every 8 pixels: the seeing's displacement and the blur.
struct Truth {
    // Size of the 8-pixel truth grid, set by readTruth as width and height rounded up to whole
    // cells (640 gives 80 columns, 641 gives 81).
    int columns = 0, rows = 0;
    std::vector<double> dx, dy, sigma;
    double shiftX = 0, shiftY = 0;
    // Read from the last two columns of the frame's line in truth.txt; the --map shift mode uses
    // these rather than shiftX and shiftY.
    double fitX = 0, fitY = 0;  // the frame's shift as a whole, seeing included
    // Bilinear lookup of a grid field at pixel (x, y): the position is divided by 8 and clamped to
    // just under the last cell, which keeps index i + 1 inside a grid of at least two columns. For
    // example x = 20 gives 2.5, so i = 2 and fx = 0.5, an even blend of columns 2 and 3.
    double at(const std::vector<double>& f, double x, double y) const {
        x = std::fmin(std::fmax(x / 8, 0.0), columns - 1.001);
        y = std::fmin(std::fmax(y / 8, 0.0), rows - 1.001);
        const int i = static_cast<int>(x), j = static_cast<int>(y);
        const double fx = x - i, fy = y - j;
        auto v = [&](int a, int b) { return f[static_cast<std::size_t>(b) * columns + a]; };
        return (v(i, j) * (1 - fx) + v(i + 1, j) * fx) * (1 - fy) + (v(i, j + 1) * (1 - fx) + v(i + 1, j + 1) * fx) * fy;
    }
};

// Fills the grid from field-N.txt and the shifts from truth.txt; a field line without a fifth
// number leaves its cell's sigma at 0, and a frame with no matching line in truth.txt keeps zero
// shifts.
Truth readTruth(const std::string& dir, int n, int width, int height) {
    Truth t;
    t.columns = (width + 7) / 8;
    t.rows = (height + 7) / 8;
    const std::size_t size = static_cast<std::size_t>(t.columns) * t.rows;
    t.dx.assign(size, 0.0);
    t.dy.assign(size, 0.0);
    t.sigma.assign(size, 0.0);
    std::ifstream in(dir + "/field-" + std::to_string(n) + ".txt");
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        int x, y;
        double dx, dy, sigma = 0;
        std::istringstream(line) >> x >> y >> dx >> dy >> sigma;
        // Each line lands in the cell holding its pixel, so several lines in one 8x8 cell
        // overwrite one another and the last one read wins.
        const std::size_t i = static_cast<std::size_t>(y / 8) * t.columns + x / 8;
        t.dx[i] = dx;
        t.dy[i] = dy;
        t.sigma[i] = sigma;
        any = true;
    }
    // A missing field file and a file holding only comments or blank lines end the run alike.
    if (!any) fail("no field-" + std::to_string(n) + ".txt (make the capture with --seeing-field)");
    std::ifstream truth(dir + "/truth.txt");
    while (std::getline(truth, line)) {
        if (line.empty() || line[0] == '#') continue;
        int number;
        double sx, sy, angle, sigma, seeing, ox, oy, fx, fy;
        std::istringstream(line) >> number >> sx >> sy >> angle >> sigma >> seeing >> ox >> oy >> fx >> fy;
        // Only the line numbered n is kept; of the ten numbers read, only the two shift pairs are
        // used, and a repeated number lets the later line win.
        if (number == n) {
            t.shiftX = sx;
            t.shiftY = sy;
            t.fitX = fx;
            t.fitY = fy;
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: stack_decompose CAPTURE_DIR FRAMES PERCENT OUT.tif [--map true|ours] "
                             "[--select pixel|truecell|ours] [--kernel bilinear|catmullrom|bspline|lanczos] "
                             "[--ser] [--cell N]\n");
        return 2;
    }
    const std::string dir = argv[1];
    // atoi turns a non-numeric argument into 0, which is not checked here.
    const int frames = std::atoi(argv[2]);
    const int percent = std::atoi(argv[3]);
    const std::string outPath = argv[4];
    std::string mapKind = "true", selectKind = "pixel";
    qv::Kernel kernel = qv::Kernel::BSpline;
    bool ser = false;
    int cell = 32;
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option by advancing the loop's own index, so the value is
        // not read again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("missing value after " + a);
            return argv[++i];
        };
        // Neither mode is validated: any map other than shift or true takes the registration path
        // in positions, and any select other than pixel or ours ranks by the true blur.
        if (a == "--map") mapKind = value();
        else if (a == "--select") selectKind = value();
        else if (a == "--kernel") {
            const std::string k = value();
            kernel = k == "bilinear"     ? qv::Kernel::Bilinear
                     : k == "catmullrom" ? qv::Kernel::CatmullRom
                     : k == "lanczos"    ? qv::Kernel::Lanczos3
                                         : qv::Kernel::BSpline;
        } else if (a == "--ser") ser = true;
        else if (a == "--cell") cell = std::atoi(value().c_str());
        else fail("unknown option " + a);
    }

    qv::Image reference = loadBmp(dir + "/reference.bmp");
    reference.originX = reference.width / 2;
    reference.originY = reference.height / 2;
    const int width = reference.width, height = reference.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // The reduced copy feeds the coarse stage of findTranslation and the gradient planes feed
    // warpByBlocks; both are made once, since the reference never changes.
    const qv::Image reduced = qv::scaleImage(reference.view(), qv::kCoarseReduction);
    const qv::Image gradient = qv::referenceGradientPlanes(reference.view());
    std::ostringstream text;
    std::istringstream noInput;
    // The console writes into a string that is never shown and reads from an empty stream, so the
    // library's messages stay silent.
    qv::Console console(text, noInput);
    qv::GlobalSearchSettings global;
    // Whole-frame translation searched over ±14 pixels on each axis, then refined below a pixel.
    global.translationMinX = global.translationMinY = -14;
    global.translationMaxX = global.translationMaxY = 14;
    global.subpixel = true;
    qv::BlockSettings blocks;
    // Blocks use the --cell size, a search half-width of 12 and shifts of ±3 with refinement,
    // matching the block settings the run being compared uses.
    blocks.blockGridWidth = cell;
    blocks.blockSearchHalfWidth = 12;
    blocks.blockShiftMinX = blocks.blockShiftMinY = -3;
    blocks.blockShiftMaxX = blocks.blockShiftMaxY = 3;
    blocks.refine = true;

    // Registration state kept per frame at index n - 1; field holds meaning only when warped is
    // true.
    struct FrameState {
        qv::GlobalResult global;
        qv::BlockShiftField field;
        bool warped = false;
    };
    std::vector<FrameState> states(static_cast<std::size_t>(frames));
    qv::Image frame;
    qv::DeepImage deep;
    std::vector<std::uint8_t> serBuffer;
    // Leaves the frame in `frame`, and in `deep` when read from SER. The SER file is reopened and
    // its header reread for every frame; the BMP path clears `deep` so sample() falls back to the
    // 8-bit picture.
    auto load = [&](int n) {
        if (ser) {
            qv::ByteReader file;
            qv::SerHeader header;
            if (file.open(dir + "/capture.ser") != qv::FileRead::Ok || qv::readSerHeader(file, header) != qv::SerStatus::Loaded ||
                qv::readSerFrame(file, header, n, serBuffer, frame, &deep) != qv::SerStatus::Loaded)
                fail("cannot read frame " + std::to_string(n) + " of capture.ser");
        } else {
            frame = loadBmp(dir + "/frame" + std::to_string(n) + ".bmp");
            deep = qv::DeepImage{};
        }
        frame.originX = reference.originX;
        frame.originY = reference.originY;
        deep.originX = frame.originX;
        deep.originY = frame.originY;
    };

    // The positions of every reference pixel in frame n (row-major), from the truth or from our registration.
    std::vector<double> px(pixels), py(pixels);
    // Fills px and py for frame n and returns its truth; the registration path registers `frame`,
    // so load(n) must run first. The truth is read in every mode because both selections use its
    // blur.
    auto positions = [&](int n) {
        const Truth t = readTruth(dir, n, width, height);
        FrameState& s = states[static_cast<std::size_t>(n - 1)];
        if (mapKind == "shift") {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    px[static_cast<std::size_t>(y) * width + x] = x + t.fitX;
                    py[static_cast<std::size_t>(y) * width + x] = y + t.fitY;
                }
            return t;
        }
        if (mapKind == "true") {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    double fx = x + t.shiftX, fy = y + t.shiftY;
                    // Fixed-point solution of f = r + shift + e(f): the displacement is looked up
                    // where the previous guess lies, six times. With e a constant 0.3 the first
                    // step reaches r + shift + 0.3 and stays there.
                    for (int k = 0; k < 6; ++k) {
                        const double ex = t.at(t.dx, fx, fy), ey = t.at(t.dy, fx, fy);
                        fx = x + t.shiftX + ex;
                        fy = y + t.shiftY + ey;
                    }
                    px[static_cast<std::size_t>(y) * width + x] = fx;
                    py[static_cast<std::size_t>(y) * width + x] = fy;
                }
            return t;
        }
        // Global search on the frame, its resampling onto the registered canvas, then the block
        // warp of that canvas against the reference gradient.
        s.global = qv::findTranslation(console, global, reference.view(), reduced.view(), frame.view());
        qv::Image registered;
        qv::resampleGlobalResult(frame.view(), s.global, registered);
        qv::BlockBuffers buffers;
        s.warped = qv::warpByBlocks(console, blocks, registered.view(), gradient.view(), buffers);
        if (s.warped) s.field = buffers.field;
        const qv::RegisteredGeometry g = qv::registeredGeometry(frame.view(), s.global);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Reference pixel (x, y) is pixel (u, v) of the registered canvas.
                double u = x + g.originX - reference.originX, v = y + g.originY - reference.originY;
                if (s.warped) {
                    float sx = 0, sy = 0;
                    // The block field is looked up at the truncated canvas pixel, and its shift is
                    // taken off to find where that content came from in the unwarped canvas.
                    qv::fieldShiftAt(s.field, cell, cell, static_cast<int>(u), static_cast<int>(v), sx, sy);
                    u -= sx;
                    v -= sy;
                }
                // The canvas position, taken relative to the canvas origin, is carried back into
                // frame pixels through the geometry's dc and ds terms and its source offset.
                const double p = u - g.originX, q = v - g.originY;
                px[static_cast<std::size_t>(y) * width + x] = p * g.dc - q * g.ds + g.sourceX;
                py[static_cast<std::size_t>(y) * width + x] = q * g.dc + p * g.ds + g.sourceY;
            }
        return t;
    };
    qv::KernelPlanes planes;
    qv::DeepImage sampled;
    // Samples the loaded frame, at full depth when deep data exists, at every position in px/py,
    // one reference row per callback, into `sampled`, whose four samples per pixel end with a
    // coverage value.
    auto sample = [&]() {
        if (!deep.empty())
            qv::prepareKernelPlanes(deep.view(), kernel, planes);
        else
            qv::prepareKernelPlanes(frame.view(), kernel, planes);
        sampled.depth = deep.empty() ? 8 : deep.depth;
        qv::sampleThroughPositions(
            planes,
            [&](int y, double* xs, double* ys) {
                std::copy_n(&px[static_cast<std::size_t>(y) * width], width, xs);
                std::copy_n(&py[static_cast<std::size_t>(y) * width], width, ys);
            },
            width, height, reference.originX, reference.originY, false, 2, sampled);
    };

    std::vector<std::uint16_t> rgb(pixels * 3, 0);
    // Number of frames a pixel or cell keeps out of `frames` for the given percentage.
    const int kept = qv::keptFrameCount(percent, frames);
    if (selectKind == "pixel") {
        // The blur of every frame at every reference pixel, then each pixel's threshold.
        std::vector<float> sigma(pixels * frames);
        for (int n = 1; n <= frames; ++n) {
            load(n);
            const Truth t = positions(n);
            for (std::size_t i = 0; i < pixels; ++i) sigma[i * frames + (n - 1)] = static_cast<float>(t.at(t.sigma, px[i], py[i]));
        }
        std::vector<float> limit(pixels);
        std::vector<float> scratch(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < pixels; ++i) {
            std::copy_n(&sigma[i * frames], frames, scratch.begin());
            // The threshold is the kept-th smallest blur, which relies on kept being at least 1.
            // With 10 frames and kept 3 the third smallest becomes the limit, and frames tied with
            // it also pass.
            std::nth_element(scratch.begin(), scratch.begin() + (kept - 1), scratch.end());
            limit[i] = scratch[static_cast<std::size_t>(kept - 1)];
        }
        std::vector<double> sum(pixels, 0.0);
        std::vector<int> count(pixels, 0);
        // A second pass reloads and remaps every frame, because px and py hold only one frame's
        // positions at a time.
        for (int n = 1; n <= frames; ++n) {
            load(n);
            positions(n);
            sample();
            for (std::size_t i = 0; i < pixels; ++i) {
                if (sigma[i * frames + (n - 1)] > limit[i]) continue;
                const std::uint16_t* p = sampled.samples.data() + i * 4;
                // Pixels the frame does not cover add nothing, so each pixel averages only its
                // kept, covered frames.
                if (p[3] == 0) continue;
                // The three channels are averaged into one grey value.
                sum[i] += (p[0] + p[1] + p[2]) / 3.0;
                ++count[i];
            }
        }
        // The grey mean goes to all three channels; a pixel no frame covered stays 0.
        for (std::size_t i = 0; i < pixels; ++i)
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] =
                count[i] ? static_cast<std::uint16_t>(std::lround(sum[i] / count[i])) : 0;
    } else {
        const qv::LocalGrid grid = qv::layoutLocalGrid(width, height, cell);
        std::vector<qv::LocalQualities> qualities(static_cast<std::size_t>(frames));
        qv::Image bytes;
        for (int n = 1; n <= frames; ++n) {
            load(n);
            const Truth t = positions(n);
            qv::LocalQualities& q = qualities[static_cast<std::size_t>(n - 1)];
            if (selectKind == "ours") {
                sample();
                qv::narrowToBytes(sampled.view(), sampled.depth, bytes);
                qv::measureLocalQualities(grid, reference.view(), bytes.view(), q);
            } else {
                // The true blur over the window the program measures (twice the cell), less is sharper.
                q.quality.assign(static_cast<std::size_t>(grid.cells()), 0.0f);
                q.covered.assign(static_cast<std::size_t>(grid.cells()), 1);
                for (int r = 0; r < grid.rows; ++r)
                    for (int c = 0; c < grid.columns; ++c) {
                        // The window reaches half a cell beyond each side and is clipped to the
                        // image: with cell 32, column 0 spans 0 to 48 and column 2 spans 48 to
                        // 112.
                        const int x0 = std::max(0, c * cell - cell / 2), x1 = std::min(width, (c + 1) * cell + cell / 2);
                        const int y0 = std::max(0, r * cell - cell / 2), y1 = std::min(height, (r + 1) * cell + cell / 2);
                        double s = 0;
                        long m = 0;
                        // Every second pixel on both axes is summed, and m counts the samples for
                        // the mean.
                        for (int y = y0; y < y1; y += 2)
                            for (int x = x0; x < x1; x += 2, ++m) {
                                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                                s += t.at(t.sigma, px[i], py[i]);
                            }
                        // Turned into a score that rises as the mean blur falls, so sharper cells
                        // rank higher.
                        q.quality[static_cast<std::size_t>(r) * grid.columns + c] = static_cast<float>(100.0 - s / m);
                    }
            }
        }
        std::vector<const qv::LocalQualities*> ranked;
        for (const auto& q : qualities) ranked.push_back(&q);
        // Ranks the cells of every frame; keptCells says whether a frame is used anywhere and kept
        // lists its chosen cells.
        const qv::LocalSelection selection = qv::selectLocally(ranked, grid.cells(), percent);
        qv::LocalAccumulator sums =
            qv::makeLocalAccumulator(width, height, cell, false, true, selection.keptPerCell);
        for (int n = 1; n <= frames; ++n) {
            // Frames kept in no cell are neither loaded nor sampled.
            if (selection.keptCells[static_cast<std::size_t>(n - 1)] == 0) continue;
            load(n);
            positions(n);
            sample();
            qv::narrowToBytes(sampled.view(), sampled.depth, bytes);
            const qv::DeepView view = sampled.view();
            // Passes both the byte picture and the full-depth samples, with the frame's kept
            // cells.
            qv::accumulateLocally(sums, reference.view(), bytes.view(), &view,
                                  selection.kept[static_cast<std::size_t>(n - 1)]);
        }
        // The per-cell sums, blended by the tents, become a 16-bit RGB image normalised for
        // output.
        rgb = qv::normalisedComposite16(qv::localComposite16Sums(sums));
    }
    // Written as a 16-bit RGB TIFF with a fixed date string; a failed write ends with status 2.
    if (!qv::writeWholeFile(outPath, qv::encodeTiffRgb16(rgb, width, height, "stack_decompose", "2000:01:01 00:00:00")))
        fail("cannot write " + outPath);
    return 0;
}
