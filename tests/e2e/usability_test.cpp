// The mistakes new users make, each tried on the real program: what it says,
// its exit status and the files it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "image/bmp.h"
#include "support/test_support.h"

namespace qv {
namespace {

using test::fileExists;
using test::readText;

// The closing lines printed when a run stops on a fatal error. The tests expect them at the very
// end of the output, so endsWith checks each expected message followed by these lines.
const std::string kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

// Writes value as four little-endian bytes starting at byte at, as the BMP headers need. For
// example, 66 at offset 10 gives the bytes 66, 0, 0, 0. The caller keeps at + 3 inside the vector.
void putU32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The file of a 24-bit picture in another layout: 8 bits through a colour
// table that lists the gray levels backwards (the picture must be gray), or
// 32 bits with the usual bit-field masks.
std::vector<std::uint8_t> eightBitFile(const Image& gray) {
    // Offsets follow the usual BMP layout. A 14-byte file header and a 40-byte info header make 54
    // bytes, then 256 colour-table entries of 4 bytes make 1024, then the rows follow, each
    // rowLength bytes long.
    const std::int64_t rowLength = paddedRowLength(gray.width);
    // The vector starts zeroed, so fields not set below stay 0. One of them is compression at
    // offset 30, where 0 marks uncompressed data.
    std::vector<std::uint8_t> file(54 + 1024 + rowLength * gray.height, 0);
    file[0] = 'B';
    file[1] = 'M';
    // Offset of the first pixel byte, right after the colour table.
    putU32(file, 10, 54 + 1024);
    // Size of the info header.
    putU32(file, 14, 40);
    putU32(file, 18, static_cast<std::uint32_t>(gray.width));
    // A positive height means the rows are stored bottom-up, hence the flipped row index below.
    putU32(file, 22, static_cast<std::uint32_t>(gray.height));
    // One plane; the byte at offset 28 gives 8 bits per pixel.
    file[26] = 1;
    file[28] = 8;
    // Entry i sets its first three bytes to gray level 255 - i and leaves the fourth at 0, so
    // index 0 is white and index 255 black.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) file[54 + i * 4 + c] = static_cast<std::uint8_t>(255 - i);
    // Each pixel stores index 255 - green, which the reversed table turns back into the same
    // level. Green 200 gives index 55, and entry 55 holds 200. Only the green channel is read, so
    // the other channels must equal it.
    for (int y = 0; y < gray.height; ++y)
        for (int x = 0; x < gray.width; ++x)
            file[54 + 1024 + (gray.height - 1 - y) * rowLength + x] = static_cast<std::uint8_t>(255 - gray.pixel(x, y)[1]);
    return file;
}

std::vector<std::uint8_t> thirtyTwoBitFile(const Image& picture) {
    // 66 bytes of headers: the 54 usual ones plus three 4-byte masks. Pixels take 4 bytes each, so
    // rows need no padding.
    std::vector<std::uint8_t> file(66 + static_cast<std::size_t>(picture.width) * 4 * picture.height, 0);
    file[0] = 'B';
    file[1] = 'M';
    // Pixel data starts right after the three masks.
    putU32(file, 10, 66);
    putU32(file, 14, 40);
    putU32(file, 18, static_cast<std::uint32_t>(picture.width));
    putU32(file, 22, static_cast<std::uint32_t>(picture.height));
    file[26] = 1;
    file[28] = 32;
    // Compression 3 selects bit fields: the three masks that follow say which bits of each 32-bit
    // little-endian pixel hold red, green and blue.
    putU32(file, 30, 3);
    putU32(file, 54, 0x00FF0000u);
    putU32(file, 58, 0x0000FF00u);
    putU32(file, 62, 0x000000FFu);
    // Rows are written bottom-up, as in the 8-bit file. Blue's mask falls on byte 0, green's on
    // byte 1 and red's on byte 2, and the first three channel bytes of each pixel are copied into
    // them in that order.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* out = &file[66 + ((picture.height - 1 - y) * picture.width + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = picture.pixel(x, y)[c];
            out[3] = 0;  // alpha 0 must not make the pixel uncovered
        }
    return file;
}

// Adds to the MoonFolder fixture a way to write raw bytes. saveBytes builds a std::string of the
// same length from them, zero bytes included, and writes it into the test folder.
class Usability : public test::MoonFolder {
protected:
    void saveBytes(const std::vector<std::uint8_t>& bytes, const std::string& name) const {
        test::writeText(dir_.file(name), std::string(bytes.begin(), bytes.end()));
    }
};

::testing::AssertionResult endsWith(const std::string& text, const std::string& end) {
    // The size test comes first so that compare never starts before the beginning of the text. On
    // failure, both the expected end and the whole output are shown.
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the text does not end with\n" << end << "\nit is\n" << text;
}

// A misspelled command word gives status 1. The script is still read to its end, so the later
// composite line is echoed, and the error names the intended command and its line. Neither output
// file exists, so nothing was loaded.
TEST_F(Usability, ATypoInACommandWordStopsBeforeLoadingWithTheCommandMeant) {
    const test::ProgramRun result = run("Reference: ref.bmp\nSourcebmp: frame, reg, 1, 3\nCompositage: pile.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(endsWith(result.output, "*********** Commande inconnue ligne 2 : \"Sourcebmp\"\n"
                                        "Image compositee: pile.bmp\n"
                                        "Erreur : commande inconnue \"Sourcebmp\", vouliez-vous dire \"Sourcesbmp\" ? "
                                        "Ligne 2\n" + kFatal));
    EXPECT_FALSE(fileExists(file("pile.bmp")));
    EXPECT_FALSE(fileExists(file("shift.lst")));
}

// Frames 1, 3 and 5 exist, frame 2 is missing and frame 4 is text. Status 2 marks a run that
// finished with work left undone, and the summary lists both unread frames by number and name.
TEST_F(Usability, SourcesThatCouldNotBeReadAreListedAtTheEnd) {
    save(frame(2, 1), "f1.bmp");
    save(frame(-1, 2), "f3.bmp");
    save(frame(1, 1), "f5.bmp");
    test::writeText(file("f4.bmp"), "not a picture at all, just some text long enough to have its fields");
    const test::ProgramRun result = run("Reference: ref.bmp\nSourcesbmp: f, r, 1, 5\nCompositage: pile.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 2);
    // The loading line and the error share one line, with no separator between the file name and
    // the message.
    EXPECT_NE(result.output.find("Chargement du fichier f4.bmpErreur : ce fichier n'est pas une image BMP\n"),
              std::string::npos);
    EXPECT_NE(result.output.find("Temps pour l'ensemble du calcul: # secondes\n"
                                 "Attention : une partie du travail demande n'a pas ete faite :\n"
                                 "  - 2 image(s) source non lue(s), ni recalee(s) ni compositee(s) : 2 (f2.bmp), 4 (f4.bmp)\n"
                                 "    (elles comptent dans la moyenne de l'image compositee, qui en est plus sombre)\n"
                                 "Fin de l'execution de Quorvanel\n"),
              std::string::npos)
        << result.output;
    // There is one line per registered frame, in order. Each holds the frame's X shift negated and
    // its Y shift kept: frame(2, 1) gives -2 1, and frame(-1, 2) gives 1 2.
    EXPECT_EQ(readText(file("shift.lst")), "-2 1 \n1 2 \n-1 1 \n");
}

TEST_F(Usability, LongListsAreCutAfterTenItems) {
    std::string script = "Reference: ref.bmp\nSourcesbmp: gone, r, 1, 12\n";
    for (int i = 0; i < 12; ++i) script += "Typo:\n";
    const test::ProgramRun result = run(script + "Quitter:\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("  - 12 image(s) source non lue(s), ni recalee(s) ni compositee(s) : 1 (gone1.bmp), "
                                 "2 (gone2.bmp), 3 (gone3.bmp), 4 (gone4.bmp), 5 (gone5.bmp), 6 (gone6.bmp), "
                                 "7 (gone7.bmp), 8 (gone8.bmp), 9 (gone9.bmp), 10 (gone10.bmp), ... (2 de plus)\n"
                                 "  - 12 commande(s) inconnue(s) dans le script, ligne(s) 3, 4, 5, 6, 7, 8, 9, 10, 11, "
                                 "12, ... (2 de plus)\n"),
              std::string::npos)
        << result.output;
}

// Each script here would write a result over a file it still needs, or into a missing folder.
// Paths are compared by the file they reach: ./ref.bmp is ref.bmp, here/ and sub/../ lead back to
// the test folder, and hard.bmp is a second name for a.bmp.
TEST_F(Usability, OutputsThatWouldDestroyDataOrHaveNoFolderAreRefusedBeforeLoading) {
    save(frame(1, 1), "a.bmp");
    std::filesystem::create_directory(file("sub"));
    std::filesystem::create_directory_symlink(".", file("here"));
    std::filesystem::create_hard_link(file("a.bmp"), file("hard.bmp"));
    // The script lines placed between the Reference line and Quitter, and the lines that must end
    // the output just before the fatal lines.
    struct Case {
        const char* lines;
        const char* message;
    };
    // Two results sharing one name, as in the fifth case, are not refused; only image 3, which
    // names its own source, is. A Compositage16 name without an extension is checked as r.tif. A
    // missing composite folder is reported with the file name ending in R.fit.
    const Case cases[] = {
        // Every problem is listed, not only the first.
        {"Sourcesbmp: f, f, 1, 2\n", "Erreur : le fichier resultat f1.bmp (image 1) ecraserait l'image source f1.bmp (image 1)\n"
                                     "Erreur : le fichier resultat f2.bmp (image 2) ecraserait l'image source f2.bmp (image 2)\n"},
        {"Source: a.bmp r.bmp\nSource: a.bmp a.bmp\n",
         "Erreur : le fichier resultat a.bmp (image 2) ecraserait l'image source a.bmp (image 1)\n"},
        {"Source: a.bmp ./ref.bmp\n", "Erreur : le fichier resultat ./ref.bmp (image 1) ecraserait l'image de reference ref.bmp\n"},
        {"Source: a.bmp r.bmp\nSource: a.bmp here/r.bmp\nCompositage: sub/../r.bmp\n",
         "Erreur : le fichier de l'image compositee sub/../r.bmp ecraserait le fichier resultat r.bmp (image 1)\n"},
        {"Source: a.bmp r.bmp\nSource: a.bmp r.bmp\nSource: a.bmp a.bmp\n",
         "Erreur : le fichier resultat a.bmp (image 3) ecraserait l'image source a.bmp (image 1)\n"},
        {"Source: a.bmp hard.bmp\n", "Erreur : le fichier resultat hard.bmp (image 1) ecraserait l'image source a.bmp (image 1)\n"},
        {"Source: a.bmp s.txt\n", "Erreur : le fichier resultat s.txt (image 1) ecraserait le fichier de script s.txt\n"},
        {"Source: a.bmp shift.lst\n",
         "Erreur : le fichier resultat shift.lst (image 1) ecraserait la liste des decalages shift.lst\n"},
        {"Source: a.bmp r.bmp\nCompositage: a.bmp\n",
         "Erreur : le fichier de l'image compositee a.bmp ecraserait l'image source a.bmp (image 1)\n"},
        {"Source: a.bmp r.bmp\nCompositage: r.bmp\n",
         "Erreur : le fichier de l'image compositee r.bmp ecraserait le fichier resultat r.bmp (image 1)\n"},
        {"Sourcesbmp: a, reg/a, 1, 3\n",
         "Erreur : le dossier reg n'existe pas, le fichier resultat reg/a1.bmp (image 1) ne pourrait pas y etre ecrit\n"},
        {"Compositage: stack/comp.bmp\n",
         "Erreur : le dossier stack n'existe pas, le fichier de l'image compositee stack/compR.fit ne pourrait pas y "
         "etre ecrit\n"},
        {"Source: a.bmp r.bmp\nRapport: a.bmp\n", "Erreur : le rapport a.bmp ecraserait l'image source a.bmp (image 1)\n"},
        {"Source: a.bmp r.bmp\nRapport: shift.lst\n",
         "Erreur : le rapport shift.lst ecraserait la liste des decalages shift.lst\n"},
        {"Source: a.bmp r.bmp\nRapport: out/r.html\n",
         "Erreur : le dossier out n'existe pas, le rapport out/r.html ne pourrait pas y etre ecrit\n"},
        {"Source: a.bmp r.bmp\nTableau: s.txt\n", "Erreur : le tableau des images s.txt ecraserait le fichier de script s.txt\n"},
        {"Source: a.bmp r.bmp\nTableau: t.csv\nRapport: ./t.csv\n",
         "Erreur : le rapport ./t.csv ecraserait le tableau des images t.csv\n"},
        {"Source: a.bmp r.tif\nCompositage16: r\n",
         "Erreur : le fichier de l'image compositee 16 bits r.tif ecraserait le fichier resultat r.tif (image 1)\n"},
        {"Source: a.bmp r.bmp\nCompositage: p.bmp\nCompositage16: p\nRapport: p.tif\n",
         "Erreur : le rapport p.tif ecraserait le fichier de l'image compositee 16 bits p.tif\n"},
    };
    // Every case must stop with status 1 before any frame is loaded, leave no shift list, and end
    // with its own messages followed by the fatal lines.
    for (const Case& c : cases) {
        const test::ProgramRun result = run(std::string("Reference: ref.bmp\n") + c.lines + "Quitter:\n");
        EXPECT_EQ(result.status, 1) << c.lines;
        EXPECT_TRUE(endsWith(result.output, c.message + kFatal)) << c.lines;
        EXPECT_EQ(result.output.find("Chargement"), std::string::npos) << c.lines;
        EXPECT_FALSE(fileExists(file("shift.lst"))) << c.lines;
    }
    // Devices are not overwritten by writing to them; outputs in folders that exist are fine.
    const test::ProgramRun fine = run("Reference: ref.bmp\nSource: a.bmp /dev/null\nSource: a.bmp /dev/null\n"
                                      "Source: a.bmp sub/r.bmp\nQuitter:\n");
    // Two results both named /dev/null are accepted, and a result inside the existing folder sub
    // is written.
    EXPECT_EQ(fine.status, 0) << fine.output;
    EXPECT_TRUE(fileExists(file("sub/r.bmp")));
    // No registered frame is written with "Resultats: Non", so its name cannot overwrite anything.
    const test::ProgramRun none = run("Reference: ref.bmp\nSource: a.bmp a.bmp\nResultats: Non\nQuitter:\n");
    // With Resultats: Non the run still registers the frame and writes the shift list: frame(1, 1)
    // gives -1 1.
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(readText(file("shift.lst")), "-1 1 \n");
}

// Naming the same result twice is not fatal. One warning is printed before the first frame is
// loaded, status stays 0, and the file keeps whichever frame names it last.
TEST_F(Usability, AResultNamedAgainKeepsTheLastFrameAfterOneWarning) {
    save(frame(1, 1), "a.bmp");
    save(frame(-2, 3), "b.bmp");
    std::filesystem::create_directory(file("sub"));
    std::filesystem::create_directory_symlink(".", file("here"));
    const test::ProgramRun once = run("Reference: ref.bmp\nSource: a.bmp r.bmp\nSource: b.bmp sub/../r.bmp\n"
                                      "Source: b.bmp rb.bmp\nQuitter:\n");
    EXPECT_EQ(once.status, 0) << once.output;
    const std::string warning = "Attention : le fichier resultat sub/../r.bmp (image 2) remplacera le fichier resultat "
                                "r.bmp (image 1) : le fichier gardera la derniere image\n";
    EXPECT_LT(once.output.find(warning), once.output.find("Chargement")) << once.output;
    // r.bmp was written for a.bmp first and then again for b.bmp, so it ends up equal to rb.bmp,
    // the result for b.bmp.
    EXPECT_EQ(readText(file("r.bmp")), readText(file("rb.bmp")));
    // frame(-2, 3) gives 2 3, once for each of the two b.bmp sources.
    EXPECT_EQ(readText(file("shift.lst")), "-1 1 \n2 3 \n2 3 \n");

    // Four results reach r1.bmp through three spellings. Only the first repeat gets a warning
    // line, which counts the other two, and no further Attention follows it.
    const test::ProgramRun often = run("Reference: ref.bmp\nSource: a.bmp r1.bmp\nSource: a.bmp here/r1.bmp\n"
                                       "Source: b.bmp r1.bmp\nSource: b.bmp ./r1.bmp\nQuitter:\n");
    EXPECT_EQ(often.status, 0) << often.output;
    const std::string line = "Attention : le fichier resultat here/r1.bmp (image 2) remplacera le fichier resultat "
                             "r1.bmp (image 1), et 2 autre(s) resultat(s) de m\x90me : chaque fichier gardera la "
                             "derniere image qui le nomme\n";
    EXPECT_NE(often.output.find(line), std::string::npos) << often.output;
    EXPECT_EQ(often.output.find("Attention", often.output.find(line) + 1), std::string::npos);
    // rb.bmp is the file the first run left behind. r1.bmp was last written for b.bmp, so the two
    // must match.
    EXPECT_EQ(readText(file("r1.bmp")), readText(file("rb.bmp")));
}

// The dot in the folder name stack.v2 must not be taken for the start of an extension. The plane
// files and the BMP are named comp inside that folder, and none of the names a cut at that dot
// would give may appear.
TEST_F(Usability, TheCompositeIsNamedAfterItsFileNameNotItsFolder) {
    save(frame(1, 1), "a.bmp");
    std::filesystem::create_directory(file("stack.v2"));
    const test::ProgramRun result = run("Reference: ref.bmp\nSource: a.bmp r.bmp\nCompositage: ./stack.v2/comp.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 0);
    for (const char* name : {"stack.v2/compR.fit", "stack.v2/compV.fit", "stack.v2/compB.fit", "stack.v2/comp.bmp"})
        EXPECT_TRUE(fileExists(file(name))) << name;
    for (const char* name : {".bmp", "R.fit", "V.fit", "B.fit", "stack.v2/.bmp"}) EXPECT_FALSE(fileExists(file(name))) << name;
}

// The report must give the composite this run computed, 128 x 96 pixels, and not the 7 x 5 picture
// already lying under that name. This holds both when the composite file is written and when its
// write fails with status 2.
TEST_F(Usability, TheReportShowsTheCompositeThisRunBuilt) {
    save(frame(1, 1), "a.bmp");
    // A picture of another size under the name the script gives, and a
    // composite file that cannot be written (a folder stands in its place).
    save(test::cropImage(picture_, 0, 0, 7, 5), "comp.v2.bmp");
    std::filesystem::create_directory(file("gone.bmp"));
    struct Case {
        const char* composite;
        int status;
    };
    // Each case gives a composite name and the exit status expected for it.
    for (const Case c : {Case{"comp.v2.bmp", 0}, Case{"gone.bmp", 2}}) {
        const test::ProgramRun result = run(std::string("Reference: ref.bmp\nSource: a.bmp r.bmp\nCompositage: ") +
                                            c.composite + "\nRapport: page.html\nQuitter:\n");
        EXPECT_EQ(result.status, c.status) << result.output;
        const std::string page = readText(file("page.html"));
        EXPECT_NE(page.find(std::string("Composite : ") + c.composite + " (128 x 96 pixels)"), std::string::npos)
            << c.composite;
    }
    // The 7-pixel-wide file is still in place after both runs, so the size the report gave came
    // from this run and not from that file.
    EXPECT_EQ(test::loadBmpFile(file("comp.v2.bmp")).width, 7);
}

// The same frame saved as 24, 8 and 32 bits must give the same shift and byte-identical results,
// and no output line may hold N&B.
TEST_F(Usability, EightAndThirtyTwoBitSourcesRegisterLikeTwentyFourBitOnes) {
    // Gray pictures, so that the 8-bit file can hold them exactly.
    Image gray = picture_;
    // Copies the green byte over bytes 0 and 2 of every 4-byte pixel, so all three colour bytes
    // match. The 8-bit file, which keeps only green, then loses nothing.
    for (std::size_t i = 0; i < gray.pixels.size(); i += 4) gray.pixels[i] = gray.pixels[i + 2] = gray.pixels[i + 1];
    // frame() cuts from picture_, so the reference and every source now come from the gray
    // picture.
    picture_ = gray;
    save(frame(0, 0), "ref.bmp");
    save(frame(5, -3), "a24.bmp");
    saveBytes(eightBitFile(frame(5, -3)), "a8.bmp");
    saveBytes(thirtyTwoBitFile(frame(5, -3)), "a32.bmp");
    const test::ProgramRun result = run("Reference: ref.bmp\nSource: a24.bmp r24.bmp\nSource: a8.bmp r8.bmp\n"
                                        "Source: a32.bmp r32.bmp\nTranslation: 8\nQuitter:\n");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("N&B"), std::string::npos);
    // frame(5, -3) gives -5 -3 for each of the three files.
    EXPECT_EQ(readText(file("shift.lst")), "-5 -3 \n-5 -3 \n-5 -3 \n");
    EXPECT_EQ(readText(file("r8.bmp")), readText(file("r24.bmp")));
    EXPECT_EQ(readText(file("r32.bmp")), readText(file("r24.bmp")));
}

// A reference whose compression field is set to 1 cannot be loaded and ends the run with status 1
// right after its loading line. The same file with compression 0 then serves as the reference and
// the run succeeds, so the stop comes from that field alone.
TEST_F(Usability, AnUndecodableReferenceStillStopsTheRun) {
    saveBytes(eightBitFile(frame(0, 0)), "ok8.bmp");
    std::vector<std::uint8_t> compressed = eightBitFile(frame(0, 0));
    // Offset 30 is the compression field of the info header.
    putU32(compressed, 30, 1);
    saveBytes(compressed, "rle.bmp");
    save(frame(1, 1), "a.bmp");
    const test::ProgramRun result = run("Reference: rle.bmp\nSource: a.bmp r.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(endsWith(result.output, "Chargement du fichier rle.bmpFichier BMP compresse: chargement impossible\n" + kFatal));
    EXPECT_EQ(run("Reference: ok8.bmp\nSource: a.bmp r.bmp\nQuitter:\n").status, 0);
}

// The first and last numbers are given with leading zeros, and both source and result names keep
// that width. 0001 gives frame_0001.bmp and reg_0001.bmp, not frame_1.bmp.
TEST_F(Usability, LeadingZerosInASequenceAreKept) {
    for (int n = 1; n <= 3; ++n) save(frame(n, 0), "frame_000" + std::to_string(n) + ".bmp");
    const test::ProgramRun result = run("Reference: ref.bmp\nSourcesbmp: frame_, reg_, 0001, 0003\nQuitter:\n");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("source: frame_0001.bmp -> resultat: reg_0001.bmp\n"), std::string::npos);
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fileExists(file("reg_000" + std::to_string(n) + ".bmp"))) << n;
    // frame(n, 0) gives -n 0 for n = 1, 2, 3.
    EXPECT_EQ(readText(file("shift.lst")), "-1 0 \n-2 0 \n-3 0 \n");
}

// The script starts with a UTF-8 byte order mark, ends its lines with CR LF, and quotes paths that
// hold spaces and a comma. The comma inside the quotes belongs to the folder name, and the echo
// shows the paths unquoted.
TEST_F(Usability, QuotedPathsWithBlanksInAScriptSavedWithAByteOrderMark) {
    std::filesystem::create_directory(file("cap 1"));
    std::filesystem::create_directory(file("out, final"));
    save(frame(2, 2), "cap 1/a b.bmp");
    save(frame(0, 0), "my ref.bmp");
    const test::ProgramRun result = run("\xEF\xBB\xBFReference: \"my ref.bmp\"\r\n"
                                        "Source: \"cap 1/a b.bmp\", \"out, final/r a.bmp\"\r\nQuitter:\r\n");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Image de reference: my ref.bmp\n"
                                 "Image source: cap 1/a b.bmp Fichier resultat: out, final/r a.bmp\n"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(fileExists(file("out, final/r a.bmp")));
    EXPECT_EQ(readText(file("shift.lst")), "-2 2 \n");
}

// A frame smaller than the reference is still registered with status 0, but a warning giving both
// sizes follows its loading line. A frame of the reference's size goes straight on to the search.
TEST_F(Usability, AFrameOfAnotherSizeThanTheReferenceIsPointedOut) {
    // A 120 x 90 cut starting at (66, 50).
    save(test::cropImage(picture_, 66, 50, 120, 90), "small.bmp");
    save(frame(1, 1), "same.bmp");
    const test::ProgramRun result = run("Reference: ref.bmp\nSource: small.bmp r1.bmp\nSource: same.bmp r2.bmp\nQuitter:\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("Chargement du fichier small.bmp FIN\n"
                                 "Attention : cette image mesure 120x90 pixels et la reference 128x96\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Chargement du fichier same.bmp FIN\nRecherche"), std::string::npos);
}

// Runs the program with its standard output on a pseudo-terminal (raw, so
// line ends are not translated) and `locale` as LANG.
bool terminalsAvailable() {
    // Opens and closes a pseudo-terminal master only to learn whether the machine can provide one.
    // The test is skipped if it cannot.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    close(master);
    return true;
}

std::string runOnTerminal(const std::string& folder, const std::vector<std::string>& arguments, const char* locale) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt must succeed before the slave side can be opened. Any failure returns a
    // marker string that no test expectation contains.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    // ptsname returns a static buffer, so the name is copied before fork.
    const std::string slaveName = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        // In a new session with no controlling terminal, opening the slave without O_NOCTTY on
        // Linux makes it the child's controlling terminal.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        termios mode{};
        // Child failures end with _exit so that no test framework cleanup runs in the child; the
        // parent then reads no output.
        if (slave < 0 || tcgetattr(slave, &mode) != 0) _exit(127);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        // Only standard output goes to the terminal. Input and errors go to /dev/null, so the
        // returned text holds only what the program writes to standard output.
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(slave, 1);
        dup2(nothing, 2);
        // The child drops its copy of the master so that the parent holds the only one.
        close(master);
        if (chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(QUORVANEL_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string lang = std::string("LANG=") + locale;
        // The environment holds LANG alone, so no inherited variable reaches the program.
        char* environment[] = {const_cast<char*>(lang.c_str()), nullptr};
        execve(QUORVANEL_BINARY, argv.data(), environment);
        _exit(127);
    }
    std::string output;
    char buffer[4096];
    // Reads until read returns 0 or an error, collecting everything the program wrote.
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed the terminal
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    // Reaps the child. Its exit status is not used; only its output is returned.
    waitpid(child, &status, 0);
    return output;
}

// On a terminal under a UTF-8 locale, the program writes the accented letter as a two-byte
// sequence and never the byte 0x90. Under an ISO-8859-1 locale it writes that single byte. Piped
// into a file, it writes the single byte under a UTF-8 locale too.
TEST_F(Usability, AUtf8TerminalShowsTheAccentsInUtf8AndFilesKeepTheBytes) {
    if (!terminalsAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    test::writeText(file("s.txt"), "Reference: ref.bmp\nDimension: Libre\nQuitter:\n");
    const std::string utf8 = runOnTerminal(dir_.path(), {"s.txt"}, "C.UTF-8");
    EXPECT_NE(utf8.find("peut \xC3\xAAtre differente"), std::string::npos) << utf8;
    EXPECT_EQ(utf8.find('\x90'), std::string::npos);
    const std::string latin = runOnTerminal(dir_.path(), {"s.txt"}, "fr_FR.ISO-8859-1");
    EXPECT_NE(latin.find("peut \x90tre differente"), std::string::npos) << latin;

    // Into a file, even under a UTF-8 locale, the bytes stay as documented.
    const char* saved = std::getenv("LANG");
    // The pointer from getenv may be invalidated by setenv, so the old value is copied first.
    const std::string previous = saved ? saved : "";
    setenv("LANG", "C.UTF-8", 1);
    const test::ProgramRun piped = test::runProgram(dir_.path(), {"s.txt"});
    // setenv changes this test process's environment, which later tests share. The old value is
    // therefore put back, or LANG is removed if it was unset.
    if (saved)
        setenv("LANG", previous.c_str(), 1);
    else
        unsetenv("LANG");
    EXPECT_NE(piped.output.find("peut \x90tre differente"), std::string::npos);
}

// Both version options print one exact line and exit 0 without reading the input they are given.
// Both help options print usage text starting with the program's name, exit 0 and read no script:
// no parameter reading, no fatal message and no shift list.
TEST_F(Usability, HelpAndVersionAnswerAndExitAtOnce) {
    for (const char* option : {"--version", "-V"}) {
        const test::ProgramRun version = test::runProgram(dir_.path(), {option}, "never read\n");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, "Quorvanel v2.1\n");
    }
    for (const char* option : {"--help", "-h"}) {
        const test::ProgramRun help = test::runProgram(dir_.path(), {option});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.output.rfind("Quorvanel v2.1 : ", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("Usage : quorvanel [script]\n"), std::string::npos);
        EXPECT_EQ(help.output.find("Lecture des parametres"), std::string::npos);
        EXPECT_EQ(help.output.find("Fatal"), std::string::npos);
    }
    EXPECT_FALSE(fileExists(file("shift.lst")));
    // The capture simulator answers --help the same way.
    const test::ProgramRun simulator = test::runProgram(dir_.path(), {"--help"}, "", QUORVANEL_SIMULATOR);
    EXPECT_EQ(simulator.status, 0);
    EXPECT_EQ(simulator.output.rfind("usage: simulate_capture --source", 0), 0u) << simulator.output;
}

}  // namespace
}  // namespace qv
