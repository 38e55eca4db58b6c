#include <gtest/gtest.h>

#include <sstream>

#include "console/terminal_text.h"

namespace qv {
namespace {

TEST(TerminalText, LocaleNamesUtf8TheWayTheCLibraryChoosesIt) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    };
    const Case cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", true},
        {nullptr, nullptr, "C.utf8", true},
        {"", "", "en_US.utf-8", true},            // empty settings are skipped
        {"C", nullptr, "fr_FR.UTF-8", false},      // LC_ALL wins
        {nullptr, "POSIX", "fr_FR.UTF-8", false},  // then LC_CTYPE
        {nullptr, "de_DE.UTF-8", "C", true},
        {nullptr, nullptr, "fr_FR.ISO-8859-1", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(TerminalText, AccentedBytesBecomeUtf8AndUtf8StaysAsItIs) {
    std::ostringstream target;
    Utf8AccentBuffer buffer(target.rdbuf());
    std::ostream out(&buffer);
    // The three message bytes, one at a time and inside a piece; then a path
    // typed in UTF-8 whose continuation bytes are 0x88, 0x8E and 0x90.
    out << "peut \x90" << "tre, trop d'images \x88 traiter, \x8E" << 't' << static_cast<char>(0x8E) << '\n';
    out << "Image source: \xC5\x88\xC4\x8E\xE2\x80\x90.bmp \x88\n";
    out.flush();
    EXPECT_EQ(target.str(), "peut \xC3\xAAtre, trop d'images \xC3\xA0 traiter, \xC3\xA9t\xC3\xA9\n"
                            "Image source: \xC5\x88\xC4\x8E\xE2\x80\x90.bmp \xC3\xA0\n");
}

}  // namespace
}  // namespace qv
