#include "stack/local_composite.h"

#include <algorithm>

#include "cpu/parallel_for.h"
#include "quality/local_quality.h"

namespace qv {
namespace {

// The two cell indices and weights of each position along one axis.
struct Tent {
    int first = 0;
    int second = 0;
    std::uint32_t firstWeight = 0;
    std::uint32_t secondWeight = 0;
};

std::vector<Tent> tents(int length, int cell, int count) {
    std::vector<Tent> out(static_cast<std::size_t>(std::max(length, 0)));
    const long long span = 2LL * cell;
    for (int x = 0; x < length; ++x) {
        const long long a = 2LL * x + 1;
        Tent& t = out[static_cast<std::size_t>(x)];
        const long long firstCentre = cell;
        const long long lastCentre = (2LL * (count - 1) + 1) * cell;
        if (a <= firstCentre) {
            t = {0, 0, static_cast<std::uint32_t>(span), 0};
        } else if (a >= lastCentre) {
            t = {count - 1, count - 1, static_cast<std::uint32_t>(span), 0};
        } else {
            const int c = static_cast<int>((a - firstCentre) / span);
            const long long left = (2LL * c + 1) * cell;
            t = {c, c + 1, static_cast<std::uint32_t>(left + span - a), static_cast<std::uint32_t>(a - left)};
        }
    }
    return out;
}

}  // namespace

LocalAccumulator makeLocalAccumulator(int width, int height, int cell, bool with8, bool with16) {
    LocalAccumulator accumulator;
    accumulator.width = width;
    accumulator.height = height;
    accumulator.cell = cell;
    // The cells are those the local qualities are measured in.
    const LocalGrid grid = layoutLocalGrid(width, height, cell);
    accumulator.columns = grid.columns;
    accumulator.rows = grid.rows;
    if (width > 0 && height > 0 && cell > 0) {
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        if (with8) accumulator.sums8.assign(pixels * 3, 0);
        if (with16) {
            accumulator.sums16.assign(pixels * 3, 0);
            accumulator.weights16.assign(pixels, 0);
        }
    }
    return accumulator;
}

void accumulateLocally(LocalAccumulator& accumulator, ImageView reference, ImageView registered,
                       const DeepView* deep, const std::vector<std::uint8_t>& keptCells) {
    ++accumulator.picturesAdded;
    if (accumulator.columns <= 0 || accumulator.rows <= 0) return;
    const std::vector<Tent> across = tents(accumulator.width, accumulator.cell, accumulator.columns);
    const std::vector<Tent> down = tents(accumulator.height, accumulator.cell, accumulator.rows);
    const long long offsetX = static_cast<long long>(registered.originX) - reference.originX;
    const long long offsetY = static_cast<long long>(registered.originY) - reference.originY;
    const long long deepOffsetX = deep ? static_cast<long long>(deep->originX) - reference.originX : 0;
    const long long deepOffsetY = deep ? static_cast<long long>(deep->originY) - reference.originY : 0;
    const int columns = accumulator.columns;
    const bool with8 = !accumulator.sums8.empty(), with16 = !accumulator.sums16.empty();
    auto kept = [&](int row, int column) -> std::uint64_t {
        return keptCells[static_cast<std::size_t>(row) * columns + column];
    };
    // Rows are independent and the sums are whole numbers: any split of the
    // rows gives the same bits.
    parallelFor(accumulator.height, workerCount(), [&](int y) {
        const Tent& ty = down[static_cast<std::size_t>(y)];
        const std::size_t row = static_cast<std::size_t>(y) * accumulator.width;
        for (int x = 0; x < accumulator.width; ++x) {
            const Tent& tx = across[static_cast<std::size_t>(x)];
            const std::uint64_t w =
                kept(ty.first, tx.first) * tx.firstWeight * ty.firstWeight +
                kept(ty.first, tx.second) * tx.secondWeight * ty.firstWeight +
                kept(ty.second, tx.first) * tx.firstWeight * ty.secondWeight +
                kept(ty.second, tx.second) * tx.secondWeight * ty.secondWeight;
            if (w == 0) continue;
            const long long sx = x + offsetX, sy = y + offsetY;
            const bool inside = sx >= 0 && sx < registered.width && sy >= 0 && sy < registered.height;
            const std::uint8_t* p = inside ? registered.pixel(static_cast<int>(sx), static_cast<int>(sy)) : nullptr;
            if (with8 && p) {
                const std::uint32_t c = p[kCoverage];
                std::uint64_t* sum = &accumulator.sums8[(row + static_cast<std::size_t>(x)) * 3];
                for (int plane = 0; plane < 3; ++plane) sum[plane] += w * (c * p[plane] / 255);
            }
            if (!with16) continue;
            std::uint64_t* sum = &accumulator.sums16[(row + static_cast<std::size_t>(x)) * 3];
            std::uint64_t& weight = accumulator.weights16[row + static_cast<std::size_t>(x)];
            if (deep) {
                const long long dx = x + deepOffsetX, dy = y + deepOffsetY;
                if (dx < 0 || dx >= deep->width || dy < 0 || dy >= deep->height) continue;
                const std::uint16_t* q = deep->pixel(static_cast<int>(dx), static_cast<int>(dy));
                const std::uint64_t c = q[kCoverage];
                for (int plane = 0; plane < 3; ++plane)
                    sum[plane] += w * (c == kDeepFull ? q[plane] : c * q[plane] / kDeepFull);
                weight += w * c;
            } else if (p) {
                const std::uint32_t c = p[kCoverage];
                for (int plane = 0; plane < 3; ++plane) sum[plane] += w * (257u * (c * p[plane] / 255));
                weight += w * (257u * c);
            }
        }
    });
}

namespace {

std::uint64_t scaleOf(const LocalAccumulator& accumulator) {
    return 4ULL * static_cast<std::uint64_t>(accumulator.cell) * static_cast<std::uint64_t>(accumulator.cell);
}

}  // namespace

CompositeAccumulator localCompositeSums(const LocalAccumulator& accumulator) {
    CompositeAccumulator out = makeCompositeAccumulator(accumulator.width, accumulator.height);
    const std::uint64_t scale = scaleOf(accumulator);
    if (!accumulator.sums8.empty())
        for (std::size_t i = 0; i < out.sums.size(); ++i)
            out.sums[i] = static_cast<std::uint32_t>((accumulator.sums8[i] + scale / 2) / scale);
    out.picturesAdded = accumulator.picturesAdded;
    return out;
}

Composite16Accumulator localComposite16Sums(const LocalAccumulator& accumulator) {
    Composite16Accumulator out = makeComposite16Accumulator(accumulator.width, accumulator.height);
    const std::uint64_t scale = scaleOf(accumulator);
    if (!accumulator.sums16.empty()) {
        for (std::size_t i = 0; i < out.sums.size(); ++i) out.sums[i] = (accumulator.sums16[i] + scale / 2) / scale;
        for (std::size_t i = 0; i < out.weights.size(); ++i)
            out.weights[i] = (accumulator.weights16[i] + scale / 2) / scale;
    }
    out.picturesAdded = accumulator.picturesAdded;
    return out;
}

}  // namespace qv
