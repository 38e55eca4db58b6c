#pragma once
#include <optional>
#include <string>

#include "global/global_result.h"

namespace qv {

// What became of one job, built once when the job is made visible and read
// by the table, the report and the summary.
struct FrameOutcome {
    enum class Status {
        Registered,  // registered (and stacked when there is a composite)
        Unreadable,  // the source could not be opened or decoded
        LeftOut,     // the selection left it out
    };
    int job = 0;                // from 1
    std::string source;         // the source file
    std::string describedSource;  // the source as the messages name it (a video's frame number added)
    int frame = 0;              // the frame of a video source (from 1); 0 for a picture file
    std::string result;         // the result file the job names
    bool resultWritten = false;  // the registered frame went to `result`
    Status status = Status::Registered;
    bool sourceRead = true;     // false when neither the job nor the selection could read the source
    // What the global registration found (shifts, angle, score, edge): registered jobs only.
    std::optional<GlobalResult> global;
    double seconds = 0.0;            // the registration's time
    std::optional<double> quality;   // with Selection, when the source could be read
    std::optional<bool> selected;    // with Selection: kept or left out
    std::optional<double> brightness;  // with Normalisation, registered jobs: the factor applied to the source
};

}  // namespace qv
