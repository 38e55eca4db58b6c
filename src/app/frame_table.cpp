/*
 * Builds the per-job CSV table in memory and writes it to a file in one piece. text() makes a
 * header whose optional columns follow the flags given at construction and through setTreatment,
 * then adds one line per FrameOutcome in the order add() received them. The values in the local
 * share column come from setLocalShares, and the master names come from setTreatment, so both must
 * be called before text() or write(). write() prints a message, renders text() and hands its bytes
 * to writeWholeFile.
 */
#include "app/frame_table.h"

#include <cstdio>

#include "console/output_files.h"
#include "global/subpixel_text.h"
#include "image/file_output.h"

namespace qv {
namespace {

// Returns the text unchanged unless it holds a comma, a quote, a CR or an LF. Otherwise it wraps
// the text in quotes and doubles each inner quote, so a"b,c becomes "a""b,c".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string number(const char* format, double value) { return formatText(format, value); }

}  // namespace

std::string FrameTable::text() const {
    // The header's column order must match the order in which each row appends its fields below,
    // including the optional groups after "seconds".
    std::string out = withFrames_ ? "job,source,frame,result,DeltaX,DeltaY,angle,score,edge,seconds"
                                  : "job,source,result,DeltaX,DeltaY,angle,score,edge,seconds";
    if (withSelection_) out += ",quality,selected";
    if (withLocal_) out += ",local_share";
    if (withMasters_) out += ",dark,flat";
    if (withBrightness_) out += ",brightness";
    out += '\n';
    for (const FrameOutcome& row : rows_) {
        out += std::to_string(row.job) + ',' + csvField(row.source) + ',';
        // A frame number of 0 or less is written as an empty field, so the row keeps the same
        // column count.
        if (withFrames_) out += (row.frame > 0 ? std::to_string(row.frame) : std::string()) + ',';
        // The result field stays empty when no file was written, even if row.result holds a name.
        out += csvField(row.resultWritten ? row.result : "") + ',';
        if (row.global) {
            const GlobalResult& g = *row.global;
            // The angle in degrees as the console prints it; the score with
            // enough digits to give back the very float the search compared.
            // With Souspixel the shift the frame was registered with, to the
            // hundredth as in the shift list.
            out += (g.subpixel ? hundredths(g.fine.deltaX) : std::to_string(g.deltaX)) + ',' +
                   (g.subpixel ? hundredths(g.fine.deltaY) : std::to_string(g.deltaY)) + ',' +
                   number("%f", radiansToDegrees(g.angle)) + ',' +
                   number("%.9g", static_cast<double>(g.score)) + ',' + (g.onEdge ? "1" : "0") + ',' +
                   number("%.3f", row.seconds);
        } else {
            // Five commas leave the six fields DeltaX through seconds empty, because the comma
            // before DeltaX was already added after the result field.
            out += ",,,,,";
        }
        if (withSelection_) {
            out += ',' + (row.quality ? number("%.9g", *row.quality) : std::string()) + ',' +
                   (row.selected ? (*row.selected ? "1" : "0") : "");
        }
        if (withLocal_) {
            // Jobs count from 1, so job 3 reads localShares_[2]. An index past the end, or a
            // negative share, leaves the field empty while its comma keeps the columns aligned.
            const std::size_t i = static_cast<std::size_t>(row.job - 1);
            out += ',';
            if (i < localShares_.size() && localShares_[i] >= 0) out += number("%.1f", localShares_[i]);
        }
        // The same dark and flat names are repeated on every row.
        if (withMasters_) out += ',' + csvField(dark_) + ',' + csvField(flat_);
        if (withBrightness_) out += ',' + (row.brightness ? number("%.4f", *row.brightness) : std::string());
        out += '\n';
    }
    return out;
}

void FrameTable::setLocalShares(const std::vector<double>& shares) { localShares_ = shares; }

void FrameTable::setTreatment(const std::optional<std::string>& dark, const std::optional<std::string>& flat,
                              bool brightness) {
    // The master columns appear when either name is given, and the missing one is written as an
    // empty field.
    withMasters_ = dark.has_value() || flat.has_value();
    dark_ = dark.value_or("");
    flat_ = flat.value_or("");
    withBrightness_ = brightness;
}

bool FrameTable::write(Console& console, const std::string& path) const {
    console.print("Sauvegarde du tableau %s", path.c_str());
    const std::string content = text();
    // When reportWrite returns false, " FIN" is not printed and write() reports the failure.
    if (!reportWrite(console, path, writeWholeFile(path, std::vector<std::uint8_t>(content.begin(), content.end())),
                     true))
        return false;
    console.print(" FIN\n");
    return true;
}

}  // namespace qv
