// The manual and the manual page describe the same commands, and the program
// knows every one of them: none can be added or renamed in one place only.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace qv {
namespace {

// The command words of the manual's command table: the first cell of each
// row, without its colon.
std::set<std::string> manualCommands(const std::string& manual) {
    std::set<std::string> words;
    std::istringstream lines(manual);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("| Command | Arguments |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.empty()) break;
        if (line.rfind("| `", 0) != 0) continue;
        std::string word = line.substr(3, line.find('`', 3) - 3);
        if (!word.empty() && word.back() == ':') word.pop_back();
        words.insert(word);
    }
    return words;
}

// The command words of the manual page's SCRIPT section: the first word of
// each tagged paragraph, without its colon.
std::set<std::string> manualPageCommands(const std::string& page) {
    std::set<std::string> words;
    std::istringstream lines(page);
    std::string line;
    bool inScript = false, tagNext = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inScript = line == ".SH SCRIPT";
            continue;
        }
        if (!inScript) continue;
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (!tagNext) continue;
        tagNext = false;
        std::string word;
        if (line.rfind(".BI \"", 0) == 0) word = line.substr(5, line.find('"', 5) - 5);
        else if (line.rfind(".B ", 0) == 0) word = line.substr(3);
        while (!word.empty() && (word.back() == ' ' || word.back() == ':')) word.pop_back();
        if (!word.empty()) words.insert(word);
    }
    return words;
}

TEST(Manual, TheManualAndTheManualPageNameTheSameCommandsAndTheProgramKnowsThem) {
    const std::set<std::string> manual = manualCommands(test::readText(std::string(QUORVANEL_DOCS_DIR) + "/manual.md"));
    const std::set<std::string> page =
        manualPageCommands(test::readText(std::string(QUORVANEL_DOCS_DIR) + "/quorvanel.1"));
    EXPECT_GE(manual.size(), 15u);
    EXPECT_EQ(manual, page);
    for (const std::string& word : manual) {
        const test::InterpretedScript read = test::interpretScriptText(word + ":\n");
        EXPECT_EQ(read.console.find("Commande inconnue"), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace qv
