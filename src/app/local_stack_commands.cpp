/*
 * Reads the local-stack script commands into RunSettings and echoes them on the console. Any word
 * other than SelectionLocale is taken as the stacked reference command. applyLocalStackSettings
 * runs afterwards to switch on the sharpness ranking.
 */
#include "app/local_stack_commands.h"

#include "app/script_reader.h"

namespace qv {
void interpretLocalStackCommand(Console& console, RunSettings& settings, const std::string& word,
                                const std::vector<std::string>& arguments, int line) {
    // Only the first argument is used, and a missing one becomes an empty string for the parser.
    const std::string argument = arguments.empty() ? "" : arguments.front();
    if (word == "SelectionLocale") {
        settings.localSelectionGiven = true;
        settings.localSelectionArgument = argument;
        settings.localSelectionPercent = readSelectionPercent(argument);
        // The value is stored whatever it is. A percent from 1 to 100 is echoed as a number;
        // otherwise the raw argument is echoed, or the line number when there was none.
        if (settings.localSelectionPercent >= 1 && settings.localSelectionPercent <= 100)
            console.print("Selection locale des blocs les plus nets : %i %%\n", settings.localSelectionPercent);
        else if (!arguments.empty())
            console.print("Selection locale des blocs les plus nets : %s\n", argument.c_str());
        else
            console.print("Commande selectionlocale sans pourcentage. Ligne %i\n", line);
        return;
    }
    // Every word that is not SelectionLocale arrives here.
    settings.stackedReferenceGiven = true;
    settings.stackedReferenceArgument = argument;
    settings.stackedReferenceCount = readFrameCount(argument);
    if (settings.stackedReferenceCount >= 1)
        console.print("Reference composee des %i images les plus nettes\n", settings.stackedReferenceCount);
    else if (!arguments.empty())
        console.print("Reference composee des images les plus nettes : %s\n", argument.c_str());
    else
        console.print("Commande referencecomposee sans nombre d'images. Ligne %i\n", line);
}

void applyLocalStackSettings(RunSettings& settings) {
    // An explicit Selection line is left as it is, and nothing changes unless one of the two
    // commands appeared.
    if (settings.selectionGiven || !(settings.localSelectionGiven || settings.stackedReferenceGiven)) return;
    settings.selectionGiven = true;
    settings.selectionPercent = 100;
    settings.selectionArgument = "100";
}

}  // namespace qv
