#include "quality/selection.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "console/output_files.h"
#include "image/file_output.h"

namespace qv {

int keptFrameCount(int percent, int jobCount) {
    if (jobCount <= 0) return 0;
    const std::int64_t kept = (static_cast<std::int64_t>(percent) * jobCount + 99) / 100;
    return static_cast<int>(std::clamp<std::int64_t>(kept, 1, jobCount));
}

FrameSelection selectFrames(std::vector<FrameScore> scores, int percent, int count) {
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort keeps the job order among equals, so ties go to the earlier job.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (scores[a].readable != scores[b].readable) return scores[a].readable;
        return scores[a].readable && scores[a].quality > scores[b].quality;
    });
    FrameSelection selection;
    // The percentage is of the frames that can be read: a capture cut short
    // or with lost frames keeps the share of its frames the script asked for.
    const int readable = static_cast<int>(std::count_if(scores.begin(), scores.end(),
                                                        [](const FrameScore& score) { return score.readable; }));
    const int kept = count > 0 ? count : keptFrameCount(percent, readable);
    for (std::size_t position = 0; position < order.size(); ++position) {
        FrameScore& score = scores[order[position]];
        score.rank = static_cast<int>(position) + 1;
        score.selected = score.readable && score.rank <= kept;
        if (score.selected) ++selection.selectedCount;
    }
    if (!order.empty() && scores[order.front()].readable) selection.sharpestJob = static_cast<int>(order.front()) + 1;
    selection.frames = std::move(scores);
    return selection;
}

namespace {

// The source as the last field: as it is, or between double quotes (an
// inner quote doubled) when it holds a blank or a quote, so that a line
// split on blanks keeps it whole.
std::string listField(const std::string& source) {
    if (source.find_first_of(" \t\"") == std::string::npos) return source;
    std::string quoted = "\"";
    for (const char c : source) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::string formatQualityList(const FrameSelection& selection, const std::vector<std::string>& sourcePaths,
                              const std::vector<double>* localShares) {
    std::string text;
    for (std::size_t i = 0; i < selection.frames.size(); ++i) {
        const FrameScore& score = selection.frames[i];
        text += formatText("%d %d %.4f %d ", static_cast<int>(i) + 1, score.rank,
                           score.readable ? static_cast<double>(score.quality) : -1.0, score.selected ? 1 : 0);
        if (localShares) text += formatText("%.1f ", (*localShares)[i]);
        text += listField(sourcePaths[i]);
        text += '\n';
    }
    return text;
}

void writeQualityList(Console& console, const std::string& path, const FrameSelection& selection,
                      const std::vector<std::string>& sourcePaths, const std::vector<double>* localShares,
                      int& failedOutputs) {
    const std::string list = formatQualityList(selection, sourcePaths, localShares);
    const bool written = writeWholeFile(path, std::vector<std::uint8_t>(list.begin(), list.end()));
    reportWrite(console, path, written, false, &failedOutputs);
}

}  // namespace qv
