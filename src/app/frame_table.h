#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/frame_outcome.h"
#include "console/console.h"

namespace qv {

// The table ("Tableau: path"), one line per job, kept in memory in job order
// and written at the end of the run: the job, its source, the file its
// registered frame went to (empty when none was written), what the global
// registration found (empty when it did not run), its time, and with
// Selection the frame's quality and whether it was kept.
class FrameTable {
public:
    // `withSelection` adds the quality and selection columns, `withLocal`
    // the column of the local selection's share, `withFrames` (runs that
    // read videos) the frame column after the source.
    explicit FrameTable(bool withSelection = false, bool withLocal = false, bool withFrames = false)
        : withSelection_(withSelection), withLocal_(withLocal), withFrames_(withFrames) {}

    void add(FrameOutcome row) { rows_.push_back(std::move(row)); }

    // The local shares, known once every frame is registered: per job, in
    // percent, negative for a job that was not registered (left empty).
    void setLocalShares(const std::vector<double>& shares);

    // With Noir or Plu, columns `dark` and `flat` give each job the masters
    // it was calibrated by; with Normalisation, `brightness` the factor its
    // source was multiplied by. Columns after all the others, only when asked.
    void setTreatment(const std::optional<std::string>& dark, const std::optional<std::string>& flat,
                      bool brightness);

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
    bool withFrames_;
    bool withMasters_ = false;
    std::string dark_;
    std::string flat_;
    bool withBrightness_ = false;
    std::vector<FrameOutcome> rows_;
};

}  // namespace qv
