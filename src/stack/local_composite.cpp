/*
 * Accumulates registered frames cell by cell with integer tent weights and turns the sums back
 * into whole-frame composite accumulators. tents works out, for each axis, every pixel's two cells
 * and their weights, rescaled to tentTotal steps; keptWeight combines a row tent and a column tent
 * with the frame's kept-cell bytes. makeLocalAccumulator sizes the byte-packed sums, and
 * accumulateLocally adds each frame in parallel rows while counting frames per cell in
 * addedPerCell. localCompositeSums and localComposite16Sums then divide the sums back to frame
 * scale. locallyReadPixels and localFrameWeights give the same per-pixel weights without adding
 * anything.
 */
#include "stack/local_composite.h"

#include <algorithm>

#include "cpu/parallel_for.h"
#include "quality/local_quality.h"

namespace qv {
namespace {

// The two cell indices and weights of each position along one axis.
struct Tent {
    // At the edges first and second are the same cell and secondWeight is 0.
    int first = 0;
    int second = 0;
    std::uint32_t firstWeight = 0;
    std::uint32_t secondWeight = 0;
};

// A cell of 4 gives 8, its exact span; a cell of 200 gives 256 instead of 400, capping the steps.
std::int64_t tentTotalOf(int cell) { return std::min<std::int64_t>(2LL * cell, kLocalTentSteps); }

// The exact tent weights (out of 2 cell) brought to `total` steps.
Tent inSteps(Tent t, long long span, std::int64_t total) {
    // Cells of 128 pixels or fewer keep their exact weights.
    if (span == total) return t;
    // Rounded to the nearest, with the second weight taking the remainder so the pair still adds
    // up to total: for cell 200 (span 400), a first weight of 100 becomes (25600 + 200) / 400 =
    // 64, and the second becomes 192.
    const std::int64_t first = (static_cast<std::int64_t>(t.firstWeight) * total + span / 2) / span;
    t.firstWeight = static_cast<std::uint32_t>(first);
    t.secondWeight = static_cast<std::uint32_t>(total - first);
    return t;
}

std::vector<Tent> tents(int length, int cell, int count) {
    std::vector<Tent> out(static_cast<std::size_t>(std::max(length, 0)));
    const long long span = 2LL * cell;
    const std::int64_t total = tentTotalOf(cell);
    for (int x = 0; x < length; ++x) {
        // Doubling keeps the pixel centre x + 0.5 and the cell centres (c + 0.5) cell as whole
        // numbers: a = 2x + 1 against (2c + 1) cell.
        const long long a = 2LL * x + 1;
        Tent& t = out[static_cast<std::size_t>(x)];
        const long long firstCentre = cell;
        const long long lastCentre = (2LL * (count - 1) + 1) * cell;
        // Pixels before the first centre or past the last one belong wholly to the edge cell; with
        // one cell, every pixel falls in one of these two branches on cell 0.
        if (a <= firstCentre) {
            t = {0, 0, static_cast<std::uint32_t>(span), 0};
        } else if (a >= lastCentre) {
            t = {count - 1, count - 1, static_cast<std::uint32_t>(span), 0};
        } else {
            // For cell 4 and three cells the centres are a = 4, 12, 20. x = 5 gives a = 11 and c =
            // (11 - 4) / 8 = 0, so cell 0 weighs 4 + 8 - 11 = 1 and cell 1 weighs 11 - 4 = 7,
            // which add up to 8.
            const int c = static_cast<int>((a - firstCentre) / span);
            const long long left = (2LL * c + 1) * cell;
            t = {c, c + 1, static_cast<std::uint32_t>(left + span - a), static_cast<std::uint32_t>(a - left)};
        }
        t = inSteps(t, span, total);
    }
    return out;
}

// A pixel's weight in a frame: its four cells' tent weights, each counted
// when the frame is kept in that cell (`keptCells`, one byte a cell, 0 or 1).
std::uint64_t keptWeight(const std::vector<std::uint8_t>& keptCells, int columns, const Tent& ty, const Tent& tx) {
    auto kept = [&](int row, int column) -> std::uint64_t {
        // keptCells must hold columns x rows bytes; each byte multiplies the tent product, so only
        // 0 or 1 gives the documented weights.
        return keptCells[static_cast<std::size_t>(row) * columns + column];
    };
    return kept(ty.first, tx.first) * tx.firstWeight * ty.firstWeight +
           kept(ty.first, tx.second) * tx.secondWeight * ty.firstWeight +
           kept(ty.second, tx.first) * tx.firstWeight * ty.secondWeight +
           kept(ty.second, tx.second) * tx.secondWeight * ty.secondWeight;
}

// The bytes a sum needs to hold `largest`.
int bytesFor(std::uint64_t largest) {
    int bytes = 1;
    while (bytes < 8 && (largest >> (8 * bytes)) != 0) ++bytes;
    return bytes;
}

// A sum of `bytes` bytes, low byte first.
inline std::uint64_t loadSum(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}
inline void storeSum(std::uint8_t* at, int bytes, std::uint64_t value) {
    for (int i = 0; i < bytes; ++i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}
// A plain read-modify-write with no locking, so each pixel's bytes must be touched by one task at
// a time, as the row split in accumulateLocally ensures.
inline void addSum(std::uint8_t* at, int bytes, std::uint64_t add) { storeSum(at, bytes, loadSum(at, bytes) + add); }

}  // namespace

LocalAccumulator makeLocalAccumulator(int width, int height, int cell, bool with8, bool with16, int framesPerCell) {
    LocalAccumulator accumulator;
    accumulator.width = width;
    accumulator.height = height;
    accumulator.cell = cell;
    // A negative count is treated as unknown.
    accumulator.framesPerCell = std::max(framesPerCell, 0);
    // The cells are those the local qualities are measured in.
    const LocalGrid grid = layoutLocalGrid(width, height, cell);
    accumulator.columns = grid.columns;
    accumulator.rows = grid.rows;
    // Without a size or a cell, tentTotal stays 0 and every sum vector stays empty, so the other
    // functions add and read nothing.
    if (width > 0 && height > 0 && cell > 0) {
        accumulator.tentTotal = tentTotalOf(cell);
        // A pixel's weights add up to tentTotal^2 a frame kept.
        const std::uint64_t wholeFrames =
            static_cast<std::uint64_t>(accumulator.tentTotal * accumulator.tentTotal) *
            static_cast<std::uint64_t>(accumulator.framesPerCell);
        // With framesPerCell 0 both widths keep their default of 8 bytes.
        if (accumulator.framesPerCell > 0) {
            accumulator.sumBytes8 = bytesFor(wholeFrames * 255);
            accumulator.sumBytes16 = bytesFor(wholeFrames * kDeepFull);
        }
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        if (with8) accumulator.sums8.assign(pixels * 3 * static_cast<std::size_t>(accumulator.sumBytes8), 0);
        if (with16) {
            accumulator.sums16.assign(pixels * 3 * static_cast<std::size_t>(accumulator.sumBytes16), 0);
            // The weights use the 16-bit width too, since each of them is at most that many whole
            // frames of full coverage.
            accumulator.weights16.assign(pixels * static_cast<std::size_t>(accumulator.sumBytes16), 0);
        }
        accumulator.addedPerCell.assign(static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows),
                                        0);
    }
    return accumulator;
}

void localFrameWeights(const LocalAccumulator& accumulator, const std::vector<std::uint8_t>& keptCells,
                       std::vector<double>& weights) {
    // Zero-filled first, so the early return leaves all pixels at weight 0.
    weights.assign(static_cast<std::size_t>(std::max(accumulator.width, 0)) * std::max(accumulator.height, 0), 0.0);
    if (accumulator.columns <= 0 || accumulator.rows <= 0 || weights.empty()) return;
    const std::vector<Tent> across = tents(accumulator.width, accumulator.cell, accumulator.columns);
    const std::vector<Tent> down = tents(accumulator.height, accumulator.cell, accumulator.rows);
    for (int y = 0; y < accumulator.height; ++y) {
        const Tent& ty = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < accumulator.width; ++x) {
            const Tent& tx = across[static_cast<std::size_t>(x)];
            weights[static_cast<std::size_t>(y) * accumulator.width + x] =
                static_cast<double>(keptWeight(keptCells, accumulator.columns, ty, tx));
        }
    }
}

void accumulateLocally(LocalAccumulator& accumulator, ImageView reference, ImageView registered,
                       const DeepView* deep, const std::vector<std::uint8_t>& keptCells) {
    // Counted on every call, even when the accumulator has no cells and nothing is added.
    ++accumulator.picturesAdded;
    if (accumulator.columns <= 0 || accumulator.rows <= 0 || accumulator.width <= 0 || accumulator.height <= 0)
        return;
    // keptCells must have at least columns x rows bytes; any nonzero byte counts as one frame
    // here.
    for (std::size_t cell = 0; cell < accumulator.addedPerCell.size(); ++cell)
        accumulator.addedPerCell[cell] += keptCells[cell] ? 1 : 0;
    const std::vector<Tent> across = tents(accumulator.width, accumulator.cell, accumulator.columns);
    const std::vector<Tent> down = tents(accumulator.height, accumulator.cell, accumulator.rows);
    // Reference pixel x reads registered pixel x + offsetX: a registered originX of 120 against
    // the reference's 100 gives 20, so x = 5 reads column 25.
    const long long offsetX = static_cast<long long>(registered.originX) - reference.originX;
    const long long offsetY = static_cast<long long>(registered.originY) - reference.originY;
    const long long deepOffsetX = deep ? static_cast<long long>(deep->originX) - reference.originX : 0;
    const long long deepOffsetY = deep ? static_cast<long long>(deep->originY) - reference.originY : 0;
    const int columns = accumulator.columns;
    const bool with8 = !accumulator.sums8.empty(), with16 = !accumulator.sums16.empty();
    const int bytes8 = accumulator.sumBytes8, bytes16 = accumulator.sumBytes16;
    // Rows are independent and the sums are whole numbers: any split of the
    // rows gives the same bits.
    parallelFor(accumulator.height, workerCount(), [&](int y) {
        const Tent& ty = down[static_cast<std::size_t>(y)];
        const std::size_t row = static_cast<std::size_t>(y) * accumulator.width;
        for (int x = 0; x < accumulator.width; ++x) {
            const Tent& tx = across[static_cast<std::size_t>(x)];
            const std::uint64_t w = keptWeight(keptCells, columns, ty, tx);
            // Pixels no kept cell reaches are neither read nor added to; locallyReadPixels marks
            // exactly the others.
            if (w == 0) continue;
            const std::size_t pixel = row + static_cast<std::size_t>(x);
            const long long sx = x + offsetX, sy = y + offsetY;
            const bool inside = sx >= 0 && sx < registered.width && sy >= 0 && sy < registered.height;
            // Outside the registered picture p is null, and the 8-bit path and the 8-bit-fed
            // 16-bit path add nothing there.
            const std::uint8_t* p = inside ? registered.pixel(static_cast<int>(sx), static_cast<int>(sy)) : nullptr;
            if (with8 && p) {
                const std::uint32_t c = p[kCoverage];
                std::uint8_t* sum = &accumulator.sums8[pixel * 3 * static_cast<std::size_t>(bytes8)];
                // The colour is premultiplied by coverage with integer division: coverage 128 and
                // value 100 give 12800 / 255 = 50 before the weight is applied.
                for (int plane = 0; plane < 3; ++plane) addSum(sum + plane * bytes8, bytes8, w * (c * p[plane] / 255));
            }
            if (!with16) continue;
            std::uint8_t* sum = &accumulator.sums16[pixel * 3 * static_cast<std::size_t>(bytes16)];
            std::uint8_t* weight = &accumulator.weights16[pixel * static_cast<std::size_t>(bytes16)];
            // When deep is given, it decides alone: a pixel outside it is skipped for the 16-bit
            // sums even if the 8-bit picture covers it.
            if (deep) {
                const long long dx = x + deepOffsetX, dy = y + deepOffsetY;
                if (dx < 0 || dx >= deep->width || dy < 0 || dy >= deep->height) continue;
                const std::uint16_t* q = deep->pixel(static_cast<int>(dx), static_cast<int>(dy));
                const std::uint64_t c = q[kCoverage];
                for (int plane = 0; plane < 3; ++plane)
                    addSum(sum + plane * bytes16, bytes16, w * (c == kDeepFull ? q[plane] : c * q[plane] / kDeepFull));
                addSum(weight, bytes16, w * c);
            } else if (p) {
                const std::uint32_t c = p[kCoverage];
                for (int plane = 0; plane < 3; ++plane)
                    addSum(sum + plane * bytes16, bytes16, w * (257u * (c * p[plane] / 255)));
                addSum(weight, bytes16, w * (257u * c));
            }
        }
    });
}

namespace {

std::uint64_t scaleOf(const LocalAccumulator& accumulator) {
    // The weight one frame kept in every neighbouring cell gives a pixel.
    return static_cast<std::uint64_t>(accumulator.tentTotal * accumulator.tentTotal);
}

// The weight each pixel received in all: per pixel, the tents of its cells
// times the frames those cells received. Filled row by row into `row`.
void receivedWeights(const LocalAccumulator& accumulator, const std::vector<Tent>& across, const Tent& ty,
                     std::vector<std::uint64_t>& row) {
    const auto added = [&](int r, int c) -> std::uint64_t {
        return static_cast<std::uint64_t>(
            accumulator.addedPerCell[static_cast<std::size_t>(r) * accumulator.columns + c]);
    };
    for (int x = 0; x < accumulator.width; ++x) {
        const Tent& tx = across[static_cast<std::size_t>(x)];
        // The same four-corner tent product as keptWeight, with each cell's count of added frames
        // in place of the kept byte.
        row[static_cast<std::size_t>(x)] = added(ty.first, tx.first) * tx.firstWeight * ty.firstWeight +
                                           added(ty.first, tx.second) * tx.secondWeight * ty.firstWeight +
                                           added(ty.second, tx.first) * tx.firstWeight * ty.secondWeight +
                                           added(ty.second, tx.second) * tx.secondWeight * ty.secondWeight;
    }
}

void putCompositeSum(CompositeAccumulator& out, std::size_t index, std::uint32_t value) {
    // The value is stored in the slot array that matches the accumulator's width: 2 bytes, packed
    // 3 bytes, or otherwise the plain sums.
    if (out.sumBytes == 2)
        out.sums16[index] = static_cast<std::uint16_t>(value);
    else if (out.sumBytes == 3)
        storeSum(&out.sums24[index * 3], 3, value);
    else
        out.sums[index] = value;
}

void putComposite16Sums(Composite16Accumulator& out, std::size_t pixel, const std::uint64_t* sums,
                        std::uint64_t weight) {
    for (std::size_t plane = 0; plane < 3; ++plane) {
        const std::size_t index = pixel * 3 + plane;
        if (out.sumBytes == 3)
            storeSum(&out.sums24[index * 3], 3, sums[plane]);
        else if (out.sumBytes == 4)
            out.sums32[index] = static_cast<std::uint32_t>(sums[plane]);
        else
            out.sums[index] = sums[plane];
    }
    if (out.sumBytes == 3)
        storeSum(&out.weights24[pixel * 3], 3, weight);
    else if (out.sumBytes == 4)
        out.weights32[pixel] = static_cast<std::uint32_t>(weight);
    else
        out.weights[pixel] = weight;
}

}  // namespace

CompositeAccumulator localCompositeSums(const LocalAccumulator& accumulator) {
    const int frames = accumulator.framesPerCell;
    // A known count sizes the composite accumulator narrowly, as the local sums were.
    CompositeAccumulator out = frames > 0 ? makeCompositeAccumulator(accumulator.width, accumulator.height, frames)
                                          : makeCompositeAccumulator(accumulator.width, accumulator.height);
    out.picturesAdded = accumulator.picturesAdded;
    // With no 8-bit sums, the result keeps its zeroed sums and only the picture count.
    if (accumulator.sums8.empty()) return out;
    const std::uint64_t scale = scaleOf(accumulator);
    const int bytes = accumulator.sumBytes8;
    const std::vector<Tent> across = tents(accumulator.width, accumulator.cell, accumulator.columns);
    const std::vector<Tent> down = tents(accumulator.height, accumulator.cell, accumulator.rows);
    std::vector<std::uint64_t> received(static_cast<std::size_t>(accumulator.width));
    for (int y = 0; y < accumulator.height; ++y) {
        // received is filled only when frames are known; otherwise the division by scale below
        // does not read it.
        if (frames > 0) receivedWeights(accumulator, across, down[static_cast<std::size_t>(y)], received);
        for (int x = 0; x < accumulator.width; ++x) {
            const std::size_t pixel = static_cast<std::size_t>(y) * accumulator.width + x;
            const std::uint64_t weight = received[static_cast<std::size_t>(x)];
            for (std::size_t plane = 0; plane < 3; ++plane) {
                const std::uint64_t sum = loadSum(&accumulator.sums8[(pixel * 3 + plane) * bytes], bytes);
                std::uint64_t value;
                if (frames == 0)
                    value = (sum + scale / 2) / scale;
                else
                    value = weight == 0 ? 0 : (2 * sum * static_cast<std::uint64_t>(frames) + weight) / (2 * weight);
                putCompositeSum(out, pixel * 3 + plane, static_cast<std::uint32_t>(value));
            }
        }
    }
    return out;
}

Composite16Accumulator localComposite16Sums(const LocalAccumulator& accumulator) {
    const int frames = accumulator.framesPerCell;
    Composite16Accumulator out =
        frames > 0 ? makeComposite16Accumulator(accumulator.width, accumulator.height, frames)
                   : makeComposite16Accumulator(accumulator.width, accumulator.height);
    out.picturesAdded = accumulator.picturesAdded;
    if (accumulator.sums16.empty()) return out;
    const std::uint64_t scale = scaleOf(accumulator);
    const int bytes = accumulator.sumBytes16;
    const std::size_t pixels = static_cast<std::size_t>(accumulator.width) * accumulator.height;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        std::uint64_t sums[3];
        for (std::size_t plane = 0; plane < 3; ++plane)
            sums[plane] = (loadSum(&accumulator.sums16[(pixel * 3 + plane) * bytes], bytes) + scale / 2) / scale;
        const std::uint64_t weight = (loadSum(&accumulator.weights16[pixel * bytes], bytes) + scale / 2) / scale;
        putComposite16Sums(out, pixel, sums, weight);
    }
    return out;
}

CompositeAccumulator takeLocalCompositeSums(LocalAccumulator& accumulator) {
    CompositeAccumulator out = localCompositeSums(accumulator);
    // The sums are read first and then dropped. Swapping with an empty vector releases their
    // storage, and a later localCompositeSums finds them empty.
    std::vector<std::uint8_t>().swap(accumulator.sums8);
    return out;
}

Composite16Accumulator takeLocalComposite16Sums(LocalAccumulator& accumulator) {
    Composite16Accumulator out = localComposite16Sums(accumulator);
    // The 16-bit sums and their weights are released together after being read, so neither one is
    // left without the other.
    std::vector<std::uint8_t>().swap(accumulator.sums16);
    std::vector<std::uint8_t>().swap(accumulator.weights16);
    return out;
}

std::vector<std::uint8_t> locallyReadPixels(const LocalAccumulator& accumulator,
                                            const std::vector<std::uint8_t>& keptCells) {
    std::vector<std::uint8_t> read(
        static_cast<std::size_t>(std::max(accumulator.width, 0)) * static_cast<std::size_t>(std::max(accumulator.height, 0)), 0);
    if (accumulator.columns <= 0 || accumulator.rows <= 0 || accumulator.width <= 0 || accumulator.height <= 0)
        return read;
    const std::vector<Tent> across = tents(accumulator.width, accumulator.cell, accumulator.columns);
    const std::vector<Tent> down = tents(accumulator.height, accumulator.cell, accumulator.rows);
    const int columns = accumulator.columns;
    for (int y = 0; y < accumulator.height; ++y) {
        const Tent& ty = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < accumulator.width; ++x) {
            const Tent& tx = across[static_cast<std::size_t>(x)];
            const std::uint64_t w = keptWeight(keptCells, columns, ty, tx);
            // Nonzero exactly where accumulateLocally's weight is nonzero for the same keptCells.
            read[static_cast<std::size_t>(y) * accumulator.width + x] = w != 0;
        }
    }
    return read;
}

}  // namespace qv
