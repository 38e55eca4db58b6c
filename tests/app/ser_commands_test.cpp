// The commands that take pictures from SER and AVI videos.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/frame_source.h"
#include "app/script_reader.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Every refused script in these tests ends its console with this text after its own lines, so each
// check compares the expected lines followed by kFatal.
const char* const kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

using Interpreted = test::InterpretedScript;

// One refused script and the exact console it must print before kFatal; the SER and AVI refusal
// tables both use it.
struct Case {
    const char* script;
    const char* console;
};

// The tests that read jobs and settings back after a successful script use this plain reading; the
// refusal tables go through checked instead.
Interpreted interpret(const std::string& script) { return test::interpretScriptText(script); }
// Read and checked before loading, as a run does.
Interpreted checked(const std::string& script) {
    return test::interpretScriptText(script, test::planWithReference);
}

TEST(SerCommands, SourceserAddsOneJobPerFrame) {
    // The first line uses commas and a capitalised command, the second spaces and lower case, so
    // both spellings are read. Each frame from Debut to Fin inclusive gives one job: 3 to 5 gives
    // three, 1 to 1 gives one, four in all.
    const Interpreted r = interpret("Sourceser: jup.ser, reg/j, 3, 5\nsourceser: sat.ser reg/s 1 1\n");
    EXPECT_FALSE(r.stopped);
    // Each command prints a header line, then one line per frame. The result path is the output
    // name followed by the frame number and ".bmp", so reg/j and frame 4 give reg/j4.bmp.
    EXPECT_EQ(r.console,
              "Film SER: jup.ser   sortie: reg/j   Debut=3  Fin=5\n"
              "source: jup.ser, image 3 -> resultat: reg/j3.bmp\n"
              "source: jup.ser, image 4 -> resultat: reg/j4.bmp\n"
              "source: jup.ser, image 5 -> resultat: reg/j5.bmp\n"
              "Film SER: sat.ser   sortie: reg/s   Debut=1  Fin=1\n"
              "source: sat.ser, image 1 -> resultat: reg/s1.bmp\n");
    ASSERT_EQ(r.settings.jobCount(), 4);
    // Jobs keep script order, so jobs[1] is the second frame of the first film, frame 4.
    const ImageJob& job = r.settings.jobs[1];
    EXPECT_EQ(job.sourcePath, "jup.ser");
    EXPECT_EQ(job.serFrame, 4);
    EXPECT_EQ(job.resultPath, "reg/j4.bmp");
    EXPECT_FALSE(job.x0Given);
    EXPECT_EQ(describeJobSource(job), "jup.ser, image 4");
    // jobs[3] is the only job from the second command.
    EXPECT_EQ(r.settings.jobs[3].serFrame, 1);
}

TEST(SerCommands, FramesUpToTheLargestNumberEndTheList) {
    struct Case {
        const char* script;
        int jobs;
    };
    // The last number saturates at the largest int; the list still ends there.
    const Case cases[] = {
        {"Sourceser: f.ser, o, 2147483647, 2147483647\n", 1},
        {"Sourceser: f.ser, o, 2147483647, 99999999999\n", 1},
        {"Sourceser: f.ser, o, 2147483646, 99999999999\n", 2},
    };
    // In every case the last job and the last console line name frame 2147483647. When the start
    // is 2147483646 there are two jobs, so the frame loop must stop at the largest int rather than
    // step past it.
    for (const Case& c : cases) {
        const Interpreted r = interpret(c.script);
        EXPECT_FALSE(r.stopped) << c.script;
        ASSERT_EQ(r.settings.jobCount(), c.jobs) << c.script;
        const ImageJob& last = r.settings.jobs.back();
        EXPECT_EQ(last.serFrame, 2147483647) << c.script;
        EXPECT_EQ(last.resultPath, "o2147483647.bmp") << c.script;
        const std::string lastLine = "source: f.ser, image 2147483647 -> resultat: o2147483647.bmp\n";
        // This takes the console's last lastLine.size() characters; std::min keeps substr's start
        // at zero if the console is shorter than that line.
        EXPECT_EQ(r.console.substr(r.console.size() - std::min(r.console.size(), lastLine.size())), lastLine);
    }
}

TEST(SerCommands, ReferenceserNamesAFrameAndALaterReferenceReplacesIt) {
    // Both coordinates are given here, so x0Given is true and the point is stored.
    Interpreted r = interpret("Referenceser: jup.ser, 12, 100, 80\n");
    EXPECT_EQ(r.console, "Image de reference: jup.ser, image 12 Point x0=100 y0=80\n");
    EXPECT_EQ(*r.settings.referencePath, "jup.ser");
    EXPECT_EQ(r.settings.referenceSerFrame, 12);
    EXPECT_TRUE(r.settings.referenceX0Given);
    EXPECT_EQ(r.settings.referenceY0, 80);

    // A second reference command in the same script prints a warning and then replaces the first.
    // The plain Reference resets the SER frame to 0 and clears the point flag.
    r = interpret("referenceser: jup.ser 7\nReference: ref.bmp\n");
    EXPECT_EQ(r.console, "Image de reference: jup.ser, image 7\n"
                         "Attention: plusieurs commande reference dans le m\x90me fichier\nImage de reference: ref.bmp\n");
    EXPECT_EQ(*r.settings.referencePath, "ref.bmp");
    EXPECT_EQ(r.settings.referenceSerFrame, 0);
    EXPECT_FALSE(r.settings.referenceX0Given);

    // In the reverse order, a Referenceser with no point, coming after a Reference with a point,
    // clears both point flags, so nothing of the first reference remains.
    r = interpret("Reference: ref.bmp 5 6\nReferenceser: jup.ser 2\n");
    EXPECT_EQ(r.settings.referenceSerFrame, 2);
    EXPECT_FALSE(r.settings.referenceX0Given);
    EXPECT_FALSE(r.settings.referenceY0Given);
}

TEST(SerCommands, BadValuesAreRefusedWithAMessage) {
    const Case cases[] = {
        {"Sourceser: jup.ser, reg, 1\n",
         "Film SER: jup.ser   sortie: reg   Debut=1  \n"
         "Erreur : Sourceser demande un fichier SER, un nom de sortie, un premier et un dernier num\x8Ero d'image. "
         "Ligne 1\n"},
        {"Rem:\nsourceser:\n",
         "\nErreur : Sourceser demande un fichier SER, un nom de sortie, un premier et un dernier num\x8Ero d'image. "
         "Ligne 2\n"},
        {"Sourceser: jup.ser, reg, 0, 4\n",
         "Film SER: jup.ser   sortie: reg   Debut=0  Fin=4\n"
         "Erreur : les images d'un fichier SER sont num\x8Erot\x8E" "es \x88 partir de 1 (Debut=0). Ligne 1\n"},
        {"Sourceser: jup.ser, reg, 5, 4\n",
         "Film SER: jup.ser   sortie: reg   Debut=5  Fin=4\nErreur : la fin (4) vient avant le debut (5). Ligne 1\n"},
        {"Sourceser: jup.ser, reg, 1, 30001\n",
         "Film SER: jup.ser   sortie: reg   Debut=1  Fin=30001\nTrop d'images \x88 traiter\n"},
        {"Sourceser: jup.ser, reg, 1, 2147483647\n",
         "Film SER: jup.ser   sortie: reg   Debut=1  Fin=2147483647\nTrop d'images \x88 traiter\n"},
        {"Referenceser: jup.ser\n",
         "Image de reference: jup.ser\n"
         "Erreur : Referenceser demande un fichier SER et un num\x8Ero d'image. Ligne 1\n"},
        {"Referenceser: jup.ser, -2\n",
         "Image de reference: jup.ser, image -2\n"
         "Erreur : les images d'un fichier SER sont num\x8Erot\x8E" "es \x88 partir de 1 (image -2). Ligne 1\n"},
    };
    for (const Case& c : cases) {
        const Interpreted r = checked(c.script);
        EXPECT_TRUE(r.stopped) << c.script;
        EXPECT_EQ(r.console, std::string(c.console) + kFatal) << c.script;
    }
}

// The AVI commands read like the SER ones and mark their frames as AVI.
TEST(SerCommands, AviCommandsAreShapedLikeTheSerOnes) {
    // referenceavi takes the same fields as Referenceser, here with a point of 10, 20.
    Interpreted r = interpret("Sourceavi: cam.avi, reg/c, 2, 3\nreferenceavi: cam.avi 4 10 20\n");
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.console,
              "Film AVI: cam.avi   sortie: reg/c   Debut=2  Fin=3\n"
              "source: cam.avi, image 2 -> resultat: reg/c2.bmp\n"
              "source: cam.avi, image 3 -> resultat: reg/c3.bmp\n"
              "Image de reference: cam.avi, image 4 Point x0=10 y0=20\n");
    ASSERT_EQ(r.settings.jobCount(), 2);
    EXPECT_EQ(r.settings.jobs[1].serFrame, 3);
    // AVI jobs store their frame number in serFrame as well and are told apart only by
    // VideoKind::Avi.
    EXPECT_EQ(r.settings.jobs[1].video, VideoKind::Avi);
    EXPECT_EQ(r.settings.referenceSerFrame, 4);
    EXPECT_EQ(r.settings.referenceVideo, VideoKind::Avi);
    // The last reference command sets referenceVideo. A Sourceser job is Ser whatever kind the
    // reference was.
    r = interpret("Referenceavi: cam.avi 4\nReferenceser: jup.ser 2\nSourceser: jup.ser, r, 1, 1\n");
    EXPECT_EQ(r.settings.referenceVideo, VideoKind::Ser);
    EXPECT_EQ(r.settings.jobs[0].video, VideoKind::Ser);

    // The AVI refusals print the SER messages with the AVI command name and file kind.
    const Case cases[] = {
        {"Sourceavi: cam.avi, reg, 1\n",
         "Film AVI: cam.avi   sortie: reg   Debut=1  \n"
         "Erreur : Sourceavi demande un fichier AVI, un nom de sortie, un premier et un dernier num\x8Ero d'image. "
         "Ligne 1\n"},
        {"Sourceavi: cam.avi, reg, 0, 4\n",
         "Film AVI: cam.avi   sortie: reg   Debut=0  Fin=4\n"
         "Erreur : les images d'un fichier AVI sont num\x8Erot\x8E" "es \x88 partir de 1 (Debut=0). Ligne 1\n"},
        {"Referenceavi: cam.avi\n",
         "Image de reference: cam.avi\nErreur : Referenceavi demande un fichier AVI et un num\x8Ero d'image. Ligne 1\n"},
    };
    for (const Case& c : cases) {
        const Interpreted refused = checked(c.script);
        EXPECT_TRUE(refused.stopped) << c.script;
        EXPECT_EQ(refused.console, std::string(c.console) + kFatal) << c.script;
    }
}

TEST(SerCommands, ThirtyThousandFramesFitAndOneMoreDoesNot) {
    // 30000 frames is the largest count a single Sourceser can add.
    EXPECT_EQ(interpret("Sourceser: a.ser, r, 1, 30000\n").settings.jobCount(), 30000);
    // The limit counts the jobs of all source commands together: one Source job plus 30000 frames
    // makes 30001, and the run stops.
    EXPECT_TRUE(interpret("Source: a.bmp ra.bmp\nSourceser: a.ser, r, 1, 30000\n").stopped);
}

}  // namespace
}  // namespace qv
