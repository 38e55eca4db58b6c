#pragma once
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "global/global_search.h"

namespace qv {

// One line of the per-job table ("Tableau: path").
struct FrameTableRow {
    int job = 0;
    std::string source;
    // The file the registered frame went to; empty when none was written.
    std::string result;
    // What the global registration found; empty when the source was not read.
    std::optional<GlobalResult> global;
    double seconds = 0.0;
    // Frame selection, when it is on: the frame's quality and whether it was kept.
    std::optional<double> quality;
    std::optional<bool> selected;
};

// The table, kept in memory in job order and written at the end of the run.
class FrameTable {
public:
    // `withSelection` adds the quality and selection columns.
    // `withLocal` adds the column of the local selection's share.
    explicit FrameTable(bool withSelection = false, bool withLocal = false)
        : withSelection_(withSelection), withLocal_(withLocal) {}

    void add(FrameTableRow row) { rows_.push_back(std::move(row)); }

    // The local shares, known once every frame is registered: per job, in
    // percent, negative for a job that was not registered (left empty).
    void setLocalShares(const std::vector<double>& shares);

    // The CSV text: a header line, then one line per row; fields separated by
    // ',', decimal points, a field holding ',', '"' or a line end quoted.
    std::string text() const;

    // Writes the text to `path`; false (with a message naming the file) when
    // it could not.
    bool write(Console& console, const std::string& path) const;

private:
    bool withSelection_;
    bool withLocal_;
    std::vector<double> localShares_;  // per job; empty field where negative or missing
    std::vector<FrameTableRow> rows_;
};

}  // namespace qv
