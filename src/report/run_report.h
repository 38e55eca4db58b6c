#pragma once
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"

namespace qv {

// What the page shows of one job. The driver fills a row as it commits the
// job; the page computes nothing of its own from the pictures.
struct ReportFrame {
    enum class Status { Registered, Unreadable, Rejected };

    int job = 0;
    std::string source;
    std::string result;
    Status status = Status::Registered;
    int deltaX = 0;  // the global shift as found (the shift list shows -DeltaX)
    int deltaY = 0;
    std::optional<double> fractionalX;  // the refined shift, with subpixel registration
    std::optional<double> fractionalY;
    double angleDegrees = 0.0;
    bool onEdge = false;  // the shift lies on a bound of the search range
    std::optional<double> blockMean;  // mean and largest block shift, pixels
    std::optional<double> blockMax;
    std::optional<double> quality;
    bool selected = true;
    double score = 0.0;    // the best difference of the global search (registered frames)
    double seconds = 0.0;  // the time the frame's registration took
};

// The block shifts of one frame, drawn as arrows.
struct ReportBlockField {
    int job = 0;
    int width = 0;  // of the frame the field belongs to
    int height = 0;
    std::vector<double> x;  // block centres, pixels
    std::vector<double> y;
    std::vector<double> shiftX;
    std::vector<double> shiftY;
};

// The local selection cell by cell: how many frames each cell kept, and how
// much sharper they were there than all the frames (the mean local quality of
// the kept frames over that of all the frames ranked).
struct ReportLocalMap {
    int columns = 0;
    int rows = 0;
    int framesRanked = 0;
    std::vector<int> kept;       // per cell, row-major
    std::vector<double> spread;  // per cell; 0 where no frame had quality there
};

// One setting of the run as the page lists it: what it is, its value as the
// run takes it, and the script commands that set it.
struct ReportSetting {
    std::string name;
    std::string value;
    std::string commands;
};

struct RunReport {
    // How the run ended: the page says it at its top when it did not finish.
    enum class End { Finished, Stopped, Interrupted };

    std::string date;  // local date and time of the run's start
    std::string scriptPath;
    std::vector<ReportSetting> settings;
    int jobCount = 0;
    double seconds = 0.0;
    End end = End::Finished;  // Stopped: by a fatal error; the page shows what was done
    bool rotationSearch = false;
    std::optional<double> selectionPercent;
    std::vector<ReportFrame> frames;
    std::optional<ReportBlockField> field;
    std::optional<ReportLocalMap> localMap;
    std::string referencePath;
    std::string compositePath;  // empty without a composite
    bool compositeReduced = false;  // the composite shown is the 16-bit one, brought to 8 bits
};

// The whole page: one HTML file with inline CSS and SVG, no script, nothing
// fetched. The pictures are embedded reduced to at most `pictureWidth` pixels
// wide; either may be missing.
std::string renderReport(const RunReport& report, const Image* reference, const Image* composite,
                         int pictureWidth = 480);

}  // namespace qv
