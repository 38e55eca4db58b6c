#pragma once
#include <string>
#include <vector>

#include "console/console.h"

namespace qv {

// What the first pass learnt of one job's source.
struct FrameScore {
    bool readable = false;  // false: the source could not be read, it ranks last and is never kept
    float quality = 0.0f;   // measureFrameQuality of the source, when readable
    int rank = 0;           // 1 = sharpest; unreadable sources after every readable one, in job order
    bool selected = false;  // registered and stacked
};

// The outcome of ranking: one score per job, in job order.
struct FrameSelection {
    std::vector<FrameScore> frames;
    int selectedCount = 0;
    int sharpestJob = 0;  // job number (from 1) of rank 1; 0 when no source was readable

    bool selected(int jobNumber) const { return frames[static_cast<std::size_t>(jobNumber - 1)].selected; }
};

// How many jobs a percentage keeps: ceil(percent x jobCount / 100), at least
// one when there is a job.
int keptFrameCount(int percent, int jobCount);

// Ranks the scores by quality, larger first, ties to the earlier job, the
// unreadable sources last, and keeps the best keptFrameCount(percent,
// number of readable frames) readable ones. `scores` give readable and quality;
// rank and selected are filled in. A `count` above 0 keeps the best `count`
// readable ones instead.
FrameSelection selectFrames(std::vector<FrameScore> scores, int percent, int count = 0);

// The text of the quality list: one line per job in job order, fields separated
// by one blank: job number, rank, quality with four decimals (-1.0000 for
// an unreadable source), 1 when stacked else 0, with `localShares` the share
// of the block cells that kept the frame (percent, one decimal; -1.0 for a
// frame that was not registered), and the source as the last field (quoted
// when it holds a blank or a quote).
std::string formatQualityList(const FrameSelection& selection, const std::vector<std::string>& sourcePaths,
                              const std::vector<double>* localShares = nullptr);

// Writes that text to the quality list at `path`; a failure is told and
// counted in `failedOutputs`.
void writeQualityList(Console& console, const std::string& path, const FrameSelection& selection,
                      const std::vector<std::string>& sourcePaths, const std::vector<double>* localShares,
                      int& failedOutputs);

}  // namespace qv
