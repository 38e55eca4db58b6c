/*
 * Reads a script text into RunSettings and checks both the echo printed to the console and the
 * values it stores. The cases cover how a command word is matched (initial letter in either case),
 * how arguments are split (blanks, commas, quotes), how lines are cut (CRLF, byte order mark,
 * 999-character pieces) and how Source and Sourcesbmp lines become numbered jobs. Each test goes
 * through the interpret helper below, so none of them reaches the run plan; only the near-miss
 * test plans with a reference. The number readers and the sequence-name helpers are also checked
 * directly.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/numbering.h"
#include "app/script_reader.h"
#include "support/test_support.h"

namespace qv {
namespace {

// The two-line tail a stopped run prints after its own message; JobLimits expects it right after
// the overflow message.
const char* const kFatal = "Erreur fatale, appuyez sur entree.\nFatal error. Press return.\n";

using Interpreted = test::InterpretedScript;
// No plan hook here, so folder or reference problems never show up in these consoles; only stops
// raised while reading do, such as the job limit.
Interpreted interpret(const std::string& script) { return test::interpretScriptText(script); }

// Each script is read alone and its whole console output is compared, so a changed space or a
// missing trailing blank line fails the case.
TEST(ScriptReader, EchoOfEachCommand) {
    struct Case {
        const char* script;
        const char* echo;
    };
    // Missing arguments print a "sans nom" message with the line number plus an empty line.
    // "Sourcesbmp: img, reg, 5, 4" echoes its header but lists no files, since the end is below
    // the start. OptiTranslation 0 echoes 1/1. Translation step 0 echoes pas=1, but -3 is kept as
    // given. "Selection: 0.5" echoes the raw text without %. Rem lines, blank lines and a line of
    // colons echo nothing. "Quitter" with no colon before its line end is an unknown word.
    const Case cases[] = {
        {"Source: a.bmp, ra.bmp, 100, 120\n", "Image source: a.bmp Fichier resultat: ra.bmp Point x0=100 y0=120\n"},
        {"source: a.bmp ra.bmp\n", "Image source: a.bmp Fichier resultat: ra.bmp\n"},
        {"Source: a.bmp\n", "Image source: a.bmp Commande source sans nom de fichier resultat. Ligne 1\n\n"},
        {"Source:\n",
         "Commande source sans nom de fichier source. Ligne 1\nCommande source sans nom de fichier resultat. Ligne 1\n\n"},
        // A blank before the colon: the colon becomes the first argument.
        {"Source : a.bmp, b.bmp\n", "Image source: : Fichier resultat: a.bmp Point x0=0\n"},
        {"Sourcesbmp: img, reg, 1, 3\n",
         "Nom generique de la sequence entree: img   sortie: reg   Debut=1  Fin=3\n"
         "source: img1.bmp -> resultat: reg1.bmp\nsource: img2.bmp -> resultat: reg2.bmp\n"
         "source: img3.bmp -> resultat: reg3.bmp\n"},
        {"Sourcesbmp: img, reg, 5, 4\n", "Nom generique de la sequence entree: img   sortie: reg   Debut=5  Fin=4\n"},
        {"Sourcesbmp: img, reg, 5\n",
         "Nom generique de la sequence entree: img   sortie: reg   Debut=5  Pas de numero de fin\n"},
        {"sourcesbmp:\n",
         "Commande source sans nom de fichier source. Ligne 1\nCommande source sans nom de fichier de sortie. Ligne 1\n"
         "Pas de numero de debutPas de numero de fin\n"},
        {"Reference: ref.bmp, 10, 20\n", "Image de reference: ref.bmp Point x0=10 y0=20\n"},
        {"Reference:\n", "Commande reference sans nom de fichier. Ligne 1\n\n"},
        {"Compositage: stack.bmp\n", "Image compositee: stack.bmp\n"},
        {"Compositage:\n", "Commande compositage sans nom de fichier. Ligne 1\n\n"},
        {"Dimension: Libre\n", "La taille de sortie des images peut \x90tre differente de la taille d'origine\n"},
        {"dimension: Origine\n",
         "La taille de sortie des images sera celle de l'image de reference : toutes les images recalees auront la "
         "m\x90me taille\n"},
        {"Dimension: autre\n", "\n"},
        {"OptiTranslation: 4\n", "Fraction de l'image prise en compte pour la recherche de translation=1/4  \n"},
        {"optiTranslation: 0\n", "Fraction de l'image prise en compte pour la recherche de translation=1/1  \n"},
        {"Angle: -2, 2, 0.5\n", "Angle min=-2.000000  Angle max=2.000000  Resolution=0.500000  \n"},
        {"Translation: 20, 0\n", "Decalage global maximum=20   pas=1  \n"},
        {"Translation: 20, -3\n", "Decalage global maximum=20   pas=-3  \n"},
        {"Bloc: 32, 12, 3, 0.5\n",
         "Largeur de grille=32  Largeur de recherche=12  Decalage maxi de bloc=3  Pas de decalage de bloc=0.500000  \n"},
        {"Bloc: 32\n", "Largeur de grille=32  \n"},
        {"Selection: 10\n", "Selection des images les plus nettes : 10 %\n"},
        {"selection: 25%\n", "Selection des images les plus nettes : 25 %\n"},
        {"Selection: 0.5\n", "Selection des images les plus nettes : 0.5\n"},
        {"Selection:\n", "Commande selection sans pourcentage. Ligne 1\n"},
        {"Rem: anything, at all\nrem whatever\n\n   \n::: \n", ""},
        {"Quitter\n", "*********** Commande inconnue ligne 1 : \"Quitter\"\n"},
        {"Frobnicate: 3\n\nsource\n",
         "*********** Commande inconnue ligne 1 : \"Frobnicate\"\n*********** Commande inconnue ligne 3 : \"source\"\n"},
    };
    // The script is added to the failure message so the failing case can be found.
    for (const Case& c : cases) EXPECT_EQ(interpret(c.script).console, c.echo) << c.script;
}

TEST(ScriptReader, EveryCommandWordTakesACapitalOrALowerCaseInitial) {
    const char* const words[] = {"Source",    "Sourcesbmp",      "Reference",       "Sourceser", "Referenceser",
                                 "Compositage", "Dimension",     "OptiTranslation", "Optitranslation", "Angle",
                                 "Translation", "Bloc",          "Selection",       "Resultats", "Compositage16",
                                 "Tableau",   "Rapport",         "Souspixel",       "Rem",       "Quitter"};
    for (const std::string word : words) {
        std::string lower = word;
        // This turns the first letter to lower case by ASCII arithmetic, which works only because
        // every listed word starts with a capital A to Z.
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        std::string upper = word;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Each word is followed by a colon, so none of them is glued to its line end the way a
        // bare "Quitter" would be.
        EXPECT_TRUE(interpret(word + ":\n").settings.unknownCommandLines.empty()) << word;
        EXPECT_TRUE(interpret(lower + ":\n").settings.unknownCommandLines.empty()) << lower;
        EXPECT_EQ(interpret(upper + ":\n").settings.unknownCommandLines, std::vector<int>{1}) << upper;
    }
}

TEST(ScriptReader, JobsAndTheirReferencePoints) {
    const Interpreted run = interpret(
        "Source: a.bmp\nSource: a.bmp,,b.bmp, 7\nSourcesbmp: img, reg, 9, 10\nSource: c.bmp d.bmp 1 2\n");
    ASSERT_EQ(run.settings.jobCount(), 4);
    EXPECT_EQ(run.settings.jobs[0].sourcePath, "a.bmp");
    EXPECT_EQ(run.settings.jobs[0].resultPath, "b.bmp");
    EXPECT_TRUE(run.settings.jobs[0].x0Given);
    EXPECT_FALSE(run.settings.jobs[0].y0Given);
    EXPECT_EQ(run.settings.jobs[0].x0, 7);
    EXPECT_EQ(run.settings.jobs[1].sourcePath, "img9.bmp");
    EXPECT_EQ(run.settings.jobs[2].resultPath, "reg10.bmp");
    EXPECT_FALSE(run.settings.jobs[2].x0Given);
    EXPECT_EQ(run.settings.jobs[3].y0, 2);
}

// A second Reference replaces the first and its point: X0 goes back to 0 and is no longer marked
// as given, and a warning is echoed. Translation 20 gives the range -20 to 20 on both axes. A
// negative OptiTranslation gives divisor 1. Angle with one argument sets only angleMin. Bloc's
// third argument 2 gives the shift range -2 to 2.
TEST(ScriptReader, SettingsTakenFromTheCommands) {
    const Interpreted run = interpret(
        "Reference: r1.bmp 5 6\nReference: r2.bmp\nTranslation: 20, 3\nOptiTranslation: -4\nAngle: 90\n"
        "Bloc: 16, 8, 2, 1.5\nCompositage: s.bmp\nCompositage\nquitter:\n");
    const RunSettings& s = run.settings;
    EXPECT_EQ(*s.referencePath, "r2.bmp");
    EXPECT_FALSE(s.referenceX0Given);
    EXPECT_EQ(s.referenceX0, 0);
    EXPECT_EQ(s.global.translationMinX, -20);
    EXPECT_EQ(s.global.translationMaxY, 20);
    EXPECT_EQ(s.global.translationStep, 3);
    EXPECT_EQ(s.global.translationDivisor, 1);
    // To compare exactly, the expected value repeats the conversion step by step: the float 90 is
    // widened to double, multiplied by 3.141592654 / 180, then narrowed back to float.
    EXPECT_EQ(s.global.angleMin, static_cast<float>(static_cast<double>(90.0f) * 3.141592654 / 180.0));
    // With one Angle argument the maximum stays at 0 and the resolution at 1.
    EXPECT_EQ(s.global.angleMax, 0.0f);
    EXPECT_EQ(s.global.angleResolution, 1.0f);
    EXPECT_EQ(s.blocks.blockGridWidth, 16);
    EXPECT_EQ(s.blocks.blockSearchHalfWidth, 8);
    EXPECT_EQ(s.blocks.blockShiftMinX, -2);
    EXPECT_EQ(s.blocks.blockShiftMaxY, 2);
    EXPECT_EQ(s.blocks.blockShiftStep, 1.5f);
    EXPECT_EQ(*s.outputs.compositePath, "s.bmp");
    EXPECT_TRUE(s.noFinalWait);
    EXPECT_NE(run.console.find("Attention: plusieurs commande reference dans le m\x90me fichier\nImage de reference: r2.bmp\n"),
              std::string::npos);
    // "Compositage" alone keeps its line end, so it is an unknown word.
    EXPECT_NE(run.console.find("*********** Commande inconnue ligne 8 : \"Compositage\"\n"), std::string::npos);
}

// A bare "Quitter" keeps its line end as part of the word and is unknown. With a colon, or as the
// last bytes of the file with no line end, it sets noFinalWait.
TEST(ScriptReader, QuitterNeedsASeparatorUnlessItEndsTheFile) {
    EXPECT_FALSE(interpret("Quitter\n").settings.noFinalWait);
    EXPECT_TRUE(interpret("Quitter:\n").settings.noFinalWait);
    EXPECT_TRUE(interpret("Rem\nQuitter").settings.noFinalWait);
}

// Each "\n" is turned into "\r\n". Both texts must echo the same, and the stored paths must hold
// no trailing carriage return.
TEST(ScriptReader, CarriageReturnLineFeedReadsAsOneLineEnd) {
    const std::string lf = "Reference: r.bmp\nSource: a.bmp, b.bmp\nQuitter\nTranslation: 8\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Interpreted a = interpret(lf);
    const Interpreted b = interpret(crlf);
    EXPECT_EQ(a.console, b.console);
    EXPECT_EQ(*b.settings.referencePath, "r.bmp");
    EXPECT_EQ(b.settings.jobs.at(0).resultPath, "b.bmp");
}

TEST(ScriptReader, LongLinesAreReadInPiecesOf999Characters) {
    // The second piece of the long comment starts with "xxx", an unknown word.
    const std::string script = "Rem " + std::string(1496, 'x') + "\nFoo: 1\n";
    EXPECT_EQ(interpret(script).console, "*********** Commande inconnue ligne 2 : \"" + std::string(501, 'x') +
                                             "\"\n*********** Commande inconnue ligne 3 : \"Foo\"\n");
    // 998 characters and the line end fit one read; 999 leave the line end to a second, empty one.
    EXPECT_EQ(interpret("Rem " + std::string(994, 'y') + "\nFoo:\n").console,
              "*********** Commande inconnue ligne 2 : \"Foo\"\n");
    EXPECT_EQ(interpret("Rem " + std::string(995, 'y') + "\nFoo:\n").console,
              "*********** Commande inconnue ligne 3 : \"Foo\"\n");
}

// The job count has two limits: kMaxJobs Source lines fill it exactly, and a Sourcesbmp line is
// refused as a whole, with its own shorter message and no per-file echo, once it would pass the
// limit.
TEST(ScriptReader, JobLimits) {
    std::string full;
    // "a" and "b" are just two arguments; files are never opened while reading.
    for (int i = 0; i < kMaxJobs; ++i) full += "Source: a b\n";
    const Interpreted filled = interpret(full);
    EXPECT_FALSE(filled.stopped);
    EXPECT_EQ(filled.settings.jobCount(), kMaxJobs);

    const Interpreted over = interpret(full + "Source: a b\n");
    EXPECT_TRUE(over.stopped);
    const std::string tail = "Erreur : trop d'images \x88 traiter\n" + std::string(kFatal);
    // Only the tail is compared, because the console first holds the echo of every accepted Source
    // line.
    EXPECT_EQ(over.console.substr(over.console.size() - tail.size()), tail);

    // 29999 numbered jobs from one sequence are accepted. One Source plus the 29999 frames of 2 to
    // 30000 is refused below.
    EXPECT_FALSE(interpret("Sourcesbmp: a, b, 1, 29999\n").stopped);
    const Interpreted sequence = interpret("Source: a b\nSourcesbmp: a, b, 2, 30000\n");
    EXPECT_TRUE(sequence.stopped);
    EXPECT_EQ(sequence.console, "Image source: a Fichier resultat: b\n"
                                "Nom generique de la sequence entree: a   sortie: b   Debut=2  Fin=30000\n"
                                "Trop d'images \x88 traiter\n" + std::string(kFatal));
}

// readInteger skips leading blanks, takes an optional sign and reads digits until the first
// non-digit. It gives 0 when there are no digits and clamps overflow to plus or minus 2147483647;
// the negative bound is not INT_MIN.
TEST(ScriptReader, NumberReadings) {
    struct IntegerCase {
        const char* text;
        int value;
    };
    for (const IntegerCase c : {IntegerCase{"12", 12}, {"  -7x", -7}, {"+3", 3}, {"abc", 0}, {"", 0}, {"1.9", 1},
                                {"99999999999", 2147483647}, {"-99999999999", -2147483647}})
        EXPECT_EQ(readInteger(c.text), c.value) << c.text;
    struct RealCase {
        const char* text;
        double value;
    };
    // readReal takes a decimal with an optional exponent and stops at what it cannot use: "3e"
    // reads 3 and "7." reads 7. "inf", "nan" and hexadecimal "0x10" all read 0.
    for (const RealCase c : {RealCase{"0.5", 0.5}, {"-2", -2.0}, {".25x", 0.25}, {"1e2", 100.0}, {"3e", 3.0},
                             {"inf", 0.0}, {"nan", 0.0}, {"0x10", 0.0}, {"-", 0.0}, {"7.", 7.0}})
        EXPECT_EQ(readReal(c.text), c.value) << c.text;
    // readSelectionPercent accepts only unsigned digits followed by at most one "%". It returns -1
    // for a sign, a decimal point, a doubled %, an empty text or 1000; leading zeros are allowed
    // ("007" reads 7).
    for (const IntegerCase c : {IntegerCase{"50", 50}, {"100", 100}, {"007", 7}, {"25%", 25}, {"1000", -1},
                                {"+5", -1}, {"5.0", -1}, {"%", -1}, {"", -1}, {"5%%", -1}})
        EXPECT_EQ(readSelectionPercent(c.text), c.value) << c.text;
}

// A quote opens a quoted argument only at the start of an argument, and only if a closing quote
// follows with something between them. Inside the quotes, blanks and commas belong to the path.
TEST(ScriptReader, QuotedPathsMayHoldBlanksAndCommas) {
    struct Case {
        const char* script;
        const char* source;
        const char* result;
    };
    // In the last two cases the quote is not at the start of an argument or is never closed, so
    // the argument splits at the blank and the quote stays in the text. "\"a b\"c.bmp" is cut at
    // the closing quote into "a b" and "c.bmp".
    const Case cases[] = {
        {"Source: \"my frames/a 1.bmp\", \"out, final/b.bmp\"\n", "my frames/a 1.bmp", "out, final/b.bmp"},
        {"Source: \"a b.bmp\"  r.bmp\n", "a b.bmp", "r.bmp"},
        {"Source:\"a b.bmp\",\"c d.bmp\"", "a b.bmp", "c d.bmp"},  // last line without a line end
        // Without a closing quote, or with nothing between the quotes, a quote is an ordinary character.
        {"Source: \"a b.bmp\n", "\"a", "b.bmp"},
        {"Source: \"\" r.bmp\n", "\"\"", "r.bmp"},
        {"Source: a\"b c\"\n", "a\"b", "c\""},
        // The argument ends at its closing quote.
        {"Source: \"a b\"c.bmp\n", "a b", "c.bmp"},
    };
    for (const Case& c : cases) {
        const Interpreted run = interpret(c.script);
        ASSERT_EQ(run.settings.jobCount(), 1) << c.script;
        EXPECT_EQ(run.settings.jobs[0].sourcePath, c.source) << c.script;
        EXPECT_EQ(run.settings.jobs[0].resultPath, c.result) << c.script;
    }
    // Quoted bases in Sourcesbmp get the number and ".bmp" appended after the unquoted text, and
    // the echo shows the paths without quotes.
    const Interpreted more = interpret("Reference: \"ref frame.bmp\", 10, 20\nCompositage: \"stack dir/jup.bmp\"\n"
                                       "Sourcesbmp: \"cap 1/f_\", \"reg 1/r_\", 1, 2\n");
    EXPECT_EQ(*more.settings.referencePath, "ref frame.bmp");
    EXPECT_EQ(more.settings.referenceY0, 20);
    EXPECT_EQ(*more.settings.outputs.compositePath, "stack dir/jup.bmp");
    EXPECT_EQ(more.settings.jobs.at(1).sourcePath, "cap 1/f_2.bmp");
    EXPECT_EQ(more.settings.jobs.at(1).resultPath, "reg 1/r_2.bmp");
    EXPECT_EQ(more.console, "Image de reference: ref frame.bmp Point x0=10 y0=20\nImage compositee: stack dir/jup.bmp\n"
                            "Nom generique de la sequence entree: cap 1/f_   sortie: reg 1/r_   Debut=1  Fin=2\n"
                            "source: cap 1/f_1.bmp -> resultat: reg 1/r_1.bmp\n"
                            "source: cap 1/f_2.bmp -> resultat: reg 1/r_2.bmp\n");
}

// The three-byte mark is dropped only before the first line. After a CRLF line, "Quitter:" still
// reads as a command.
TEST(ScriptReader, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
    const Interpreted marked = interpret("\xEF\xBB\xBFReference: r.bmp\r\nQuitter:\r\n");
    EXPECT_EQ(marked.console, "Image de reference: r.bmp\n");
    EXPECT_EQ(*marked.settings.referencePath, "r.bmp");
    EXPECT_TRUE(marked.settings.unknownCommandLines.empty());
    // Only at the very start.
    EXPECT_EQ(interpret("Rem:\n\xEF\xBB\xBFQuitter:\n").console,
              "*********** Commande inconnue ligne 2 : \"\xEF\xBB\xBFQuitter\"\n");
}

// When the first number is written with leading zeros, its written width pads every generated
// number: "0001" gives width 4, so 3 becomes "0003". "098" gives width 3, and 101 already has
// three digits. "00" gives width 2, so 2 becomes "02". "1" or "0" set no width, even when the end
// number has zeros.
TEST(ScriptReader, LeadingZerosSetTheWidthOfEveryNumber) {
    struct Case {
        const char* line;
        const char* firstSource;
        const char* lastResult;
    };
    // The Debut and Fin echo shows the values without their zeros. Only the file names carry the
    // padding.
    const Case cases[] = {
        {"Sourcesbmp: frame_, reg_, 0001, 0003\n", "frame_0001.bmp", "reg_0003.bmp"},
        {"Sourcesbmp: f, r, 098, 101\n", "f098.bmp", "r101.bmp"},  // past the width, numbers grow
        {"Sourcesbmp: f, r, 00, 2\n", "f00.bmp", "r02.bmp"},
        {"Sourcesbmp: f, r, 1, 0003\n", "f1.bmp", "r3.bmp"},  // only the first number counts
        {"Sourcesbmp: f, r, 0, 2\n", "f0.bmp", "r2.bmp"},      // zero itself is no leading zero
        {"Sourcesbmp: f, r, 9, 10\n", "f9.bmp", "r10.bmp"},
    };
    for (const Case& c : cases) {
        const Interpreted run = interpret(c.line);
        ASSERT_FALSE(run.settings.jobs.empty()) << c.line;
        EXPECT_EQ(run.settings.jobs.front().sourcePath, c.firstSource) << c.line;
        EXPECT_EQ(run.settings.jobs.back().resultPath, c.lastResult) << c.line;
    }
    EXPECT_EQ(interpret("Sourcesbmp: frame_, reg_, 0001, 0002\n").console,
              "Nom generique de la sequence entree: frame_   sortie: reg_   Debut=1  Fin=2\n"
              "source: frame_0001.bmp -> resultat: reg_0001.bmp\nsource: frame_0002.bmp -> resultat: reg_0002.bmp\n");
    // Leading blanks and a plus sign are not counted in the width ("+01" gives 2), but a minus
    // sign gives width 0.
    EXPECT_EQ(sequenceNumberWidth(" 007"), 3);
    EXPECT_EQ(sequenceNumberWidth("+01"), 2);
    EXPECT_EQ(sequenceNumberWidth("-01"), 0);
    EXPECT_EQ(sequenceFileName("a", 7, 3, ".ser"), "a007.ser");
    // Padding applies to the digits after the sign: -7 at width 3 gives "-007".
    EXPECT_EQ(sequenceFileName("a", -7, 3, ".bmp"), "a-007.bmp");
    // A number wider than the width is written in full, and an empty extension adds nothing.
    EXPECT_EQ(sequenceFileName("a", 1234, 3, ""), "a1234");
}

TEST(ScriptReader, LinesNotTakenIntoAccountAreNoted) {
    const Interpreted run = interpret("Sourcebmp: f, r, 1, 3\nSource: a.bmp\nSourcesbmp: f, r, 5, 4\nReference:\n"
                                      "Sourcesbmp: f, r, 1\nCompositage:\nQuitter\nSource: a.bmp b.bmp\nDimension: autre\n");
    EXPECT_EQ(run.settings.unknownCommandLines, (std::vector<int>{1, 7}));
    EXPECT_EQ(run.settings.incompleteCommandLines, (std::vector<int>{2, 3, 4, 5, 6}));
}

// A word a letter or two from a command stops the run before loading, with
// the command it was meant to be; a word far from all of them, or glued to
// its line end, stays an unknown word that is skipped.
TEST(ScriptReader, AWordCloseToACommandIsRefusedWithTheCommand) {
    struct Case {
        const char* line;
        const char* meant;  // nullptr: skipped, not refused
    };
    // "TRANSLATION", which plain reading treats as unknown, is refused as close to Translation.
    // "Quitter\n" stays unknown, like the far-off words.
    const Case cases[] = {
        {"Translaton: 12\n", "Translation"}, {"TRANSLATION: 12\n", "Translation"}, {"Sourcebmp: f, r, 1, 2\n", "Sourcesbmp"},
        {"Blocs: 32\n", "Bloc"},             {"compositge: a.bmp\n", "Compositage"}, {"Selectoin: 10\n", "Selection"},
        {"Frobnicate: 3\n", nullptr},        {"Quitter\n", nullptr},                 {"Typo:\n", nullptr},
    };
    for (const Case& c : cases) {
        // The plan step is what turns a close word into a stop, so this test plans with a
        // reference instead of using interpret.
        const Interpreted read = test::interpretScriptText(c.line, test::planWithReference);
        EXPECT_EQ(read.stopped, c.meant != nullptr) << c.line;
        if (c.meant)
            EXPECT_NE(read.console.find(std::string(", vouliez-vous dire \"") + c.meant + "\" ? Ligne 1\n"),
                      std::string::npos)
                << read.console;
    }
}

// Under "Resultats: Non" a run of frames is told in one line.
TEST(ScriptReader, ARunOfFramesIsOneLineWhenNoResultIsWritten) {
    // Each sequence prints its header and then one line with its first and last file and the
    // count. Images 2 to 200 of the SER file count 199.
    EXPECT_EQ(interpret("Resultats: Non\nSourcesbmp: img, reg, 1, 3\nSourceser: jup.ser, r, 2, 200\n").console,
              "Images recalees : aucune ne sera ecrite (seuls shift.lst et les compositages)\n"
              "Nom generique de la sequence entree: img   sortie: reg   Debut=1  Fin=3\n"
              "sources: img1.bmp \x88 img3.bmp (3 images)\n"
              "Film SER: jup.ser   sortie: r   Debut=2  Fin=200\n"
              "source: jup.ser, images 2 \x88 200 (199 images)\n");
}

}  // namespace
}  // namespace qv
