/*
 * Checks the CSV text FrameTable builds from job outcomes. Covered are the column header, one line
 * per added job with empty cells where a job has no data, a quoted source that contains a comma,
 * the optional selection and frame columns, and what write returns and prints on success and on a
 * folder that does not exist.
 */
#include <gtest/gtest.h>

#include "app/frame_table.h"
#include "support/test_support.h"

namespace qv {
namespace {

// The outcome of a job as the table reads it; `result` empty: none written.
FrameOutcome row(int job, const char* source, const char* result, std::optional<GlobalResult> global, double seconds,
                 std::optional<double> quality = {}, std::optional<bool> selected = {}) {
    // An empty `result` still stores a name but marks it unwritten, so the table must leave the
    // cell empty; a missing global result makes the job Unreadable.
    FrameOutcome outcome;
    outcome.job = job;
    outcome.source = source;
    outcome.result = *result ? result : "unwritten.bmp";
    outcome.resultWritten = *result != '\0';
    outcome.status = global ? FrameOutcome::Status::Registered : FrameOutcome::Status::Unreadable;
    outcome.global = global;
    outcome.seconds = seconds;
    outcome.quality = quality;
    outcome.selected = selected;
    return outcome;
}

TEST(FrameTable, OneLinePerJob) {
    FrameTable table;
    table.add(row(1, "a.bmp", "ra.bmp", GlobalResult{0.0f, 5, -3, 123.25f, true, false, false, {}}, 0.25));
    table.add(row(2, "gone.bmp", "", std::nullopt, 0.0));
    // -1 degree in radians as the script stores it; a score that needs nine digits.
    table.add(row(3, "b,c.bmp", "", GlobalResult{-0.0174532924f, 10, 0, 1.0f / 3.0f, true, true, false, {}}, 1.5));
    // A registered job whose result was not written keeps its numbers with an empty result cell,
    // an unreadable job leaves every cell after its source empty, a source containing a comma is
    // quoted, and seconds take three decimals.
    EXPECT_EQ(table.text(),
              "job,source,result,DeltaX,DeltaY,angle,score,edge,seconds\n"
              "1,a.bmp,ra.bmp,5,-3,0.000000,123.25,0,0.250\n"
              "2,gone.bmp,,,,,,,\n"
              "3,\"b,c.bmp\",,10,0,-1.000000,0.333333343,1,1.500\n");
}

TEST(FrameTable, SelectionColumns) {
    // The flag adds quality and selected columns; quality is printed short (0.75) and selected as
    // 1 or 0, and both appear even for an unreadable job.
    FrameTable table(true);
    table.add(row(1, "a.bmp", "ra.bmp", GlobalResult{0.0f, 1, 2, 4.0f, true, false, false, {}}, 0.0, 0.75, true));
    table.add(row(2, "b.bmp", "", std::nullopt, 0.0, 0.5, false));
    EXPECT_EQ(table.text(),
              "job,source,result,DeltaX,DeltaY,angle,score,edge,seconds,quality,selected\n"
              "1,a.bmp,ra.bmp,1,2,0.000000,4,0,0.000,0.75,1\n"
              "2,b.bmp,,,,,,,,0.5,0\n");
}

TEST(FrameTable, FrameColumnForVideos) {
    // The third flag adds a frame column after the source; a job that is not from a video leaves
    // it empty.
    FrameTable table(false, false, true);
    FrameOutcome video = row(1, "cap.ser", "r1.bmp", GlobalResult{0.0f, 1, 2, 4.0f, true, false, false, {}}, 0.0);
    video.frame = 7;
    table.add(video);
    table.add(row(2, "a.bmp", "", std::nullopt, 0.0));
    EXPECT_EQ(table.text(),
              "job,source,frame,result,DeltaX,DeltaY,angle,score,edge,seconds\n"
              "1,cap.ser,7,r1.bmp,1,2,0.000000,4,0,0.000\n"
              "2,a.bmp,,,,,,,,\n");
}

TEST(FrameTable, WriteFailureIsReported) {
    test::TempDir dir;
    FrameTable table;
    test::CapturedConsole captured;
    // An empty table still writes its header line.
    EXPECT_TRUE(table.write(captured.console, dir.file("t.csv")));
    EXPECT_EQ(test::readText(dir.file("t.csv")), "job,source,result,DeltaX,DeltaY,angle,score,edge,seconds\n");
    // A folder that does not exist makes write return false and print the error line after the
    // heading, without "FIN".
    EXPECT_FALSE(table.write(captured.console, dir.file("missing/t.csv")));
    EXPECT_EQ(captured.text(), "Sauvegarde du tableau " + dir.file("t.csv") + " FIN\nSauvegarde du tableau " +
                                   dir.file("missing/t.csv") + "\nErreur : impossible d'ecrire le fichier " +
                                   dir.file("missing/t.csv") + "\n");
}

}  // namespace
}  // namespace qv
