/*
 * Gathers what a run did not do and turns it into closing warnings and an exit status. The run
 * calls noteOutcome once per job to fill a RunSummary, which finishRunSummary reads at the end
 * together with the script lines the reader set aside in RunSettings and the caller's count of
 * failed outputs. reportFrameSize is a separate check that warns as frames are compared with the
 * reference. All lists printed here go through listItems, so a long list names only its first ten
 * items and counts the rest.
 */
#include "app/run_summary.h"

namespace qv {
namespace {

// At most this many items are named on a summary line; the rest are counted.
constexpr std::size_t kNamedItems = 10;

// Joins up to kNamedItems names with ", ", then counts the rest; for 13 items the first 10 are
// named, followed by ", ... (3 de plus)". An empty vector gives an empty string.
template <typename Item, typename Name>
std::string listItems(const std::vector<Item>& items, Name name) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < kNamedItems; ++i) text += (i > 0 ? ", " : "") + name(items[i]);
    if (items.size() > kNamedItems) text += ", ... (" + std::to_string(items.size() - kNamedItems) + " de plus)";
    return text;
}

// Each source appears as its job number and then the source in brackets, for example "4 (a.bmp)".
std::string sourceList(const std::vector<std::pair<int, std::string>>& sources) {
    return listItems(sources, [](const std::pair<int, std::string>& s) {
        return std::to_string(s.first) + " (" + s.second + ")";
    });
}

std::string lineList(const std::vector<int>& lines) {
    return listItems(lines, [](int line) { return std::to_string(line); });
}

}  // namespace

// An unread source is recorded whatever the status. Only registered frames are counted, and a
// frame goes on the limit list only when it is registered and has a global result whose onEdge is
// set. A missing global result adds nothing.
void noteOutcome(RunSummary& summary, const FrameOutcome& outcome) {
    if (!outcome.sourceRead) summary.unreadSources.emplace_back(outcome.job, outcome.describedSource);
    if (outcome.status == FrameOutcome::Status::Registered) ++summary.registeredFrames;
    if (outcome.status == FrameOutcome::Status::Registered && outcome.global && outcome.global->onEdge)
        summary.framesOnLimit.push_back(outcome.job);
}

// Only width and height are compared, so frames of equal size never print anything.
void reportFrameSize(Console& console, ImageView frame, ImageView reference) {
    if (frame.width == reference.width && frame.height == reference.height) return;
    console.print("Attention : cette image mesure %ix%i pixels et la reference %ix%i\n", frame.width, frame.height,
                  reference.width, reference.height);
}

// noFrameStacked holds when a composite of either depth was asked for and no frame was registered,
// or when the composite was kept unwritten. The returned status is 0 or 2 and never 1.
int finishRunSummary(Console& console, const RunSummary& summary, const RunSettings& settings, int failedOutputs) {
    // Either composite, the 8-bit one or the 16-bit one alone, is black without a frame.
    const bool noFrameStacked =
        ((settings.outputs.compositePath || settings.outputs.composite16Base) && summary.registeredFrames == 0) ||
        summary.compositeKept;
    // A shift on the Translation limit is left out on purpose: it is warned about below but does
    // not count as missing work, so on its own it still gives status 0.
    const bool workMissing = !summary.unreadSources.empty() || !summary.lostAtSecondReading.empty() ||
                             !settings.unknownCommandLines.empty() || !settings.incompleteCommandLines.empty() ||
                             noFrameStacked;
    if (workMissing) {
        console.print("Attention : une partie du travail demande n'a pas ete faite :\n");
        // The darker-composite note appears only when an 8-bit composite exists, it actually
        // received frames, and no local selection was made, because only then do unread sources
        // still count in its divisor.
        if (!summary.unreadSources.empty()) {
            const std::string sources = sourceList(summary.unreadSources);
            console.print("  - %i image(s) source non lue(s), ni recalee(s) ni compositee(s) : %s\n",
                          static_cast<int>(summary.unreadSources.size()), sources.c_str());
            // The local stack divides by the frames each cell kept among those registered.
            if (settings.outputs.compositePath && !noFrameStacked && !settings.localSelectionGiven)
                console.print("    (elles comptent dans la moyenne de l'image compositee, qui en est plus sombre)\n");
        }
        if (!summary.lostAtSecondReading.empty())
            console.print("  - %i image(s) illisible(s) \x88 la seconde lecture, absente(s) de l'image compositee : %s\n",
                          static_cast<int>(summary.lostAtSecondReading.size()),
                          sourceList(summary.lostAtSecondReading).c_str());
        if (!settings.unknownCommandLines.empty())
            console.print("  - %i commande(s) inconnue(s) dans le script, ligne(s) %s\n",
                          static_cast<int>(settings.unknownCommandLines.size()), lineList(settings.unknownCommandLines).c_str());
        if (!settings.incompleteCommandLines.empty())
            console.print("  - %i commande(s) incomplete(s) ou sans effet dans le script, ligne(s) %s\n",
                          static_cast<int>(settings.incompleteCommandLines.size()), lineList(settings.incompleteCommandLines).c_str());
        // The three cases exclude one another, and compositeKept takes precedence. Otherwise the
        // text depends on whether existing composite files were left in place.
        if (summary.compositeKept)
            console.print("  - aucune image n'a ete ajoutee \x88 l'image compositee, qui n'a pas ete ecrite\n");
        else if (noFrameStacked && summary.keptComposites.empty())
            console.print("  - aucune image n'a ete ajoutee \x88 l'image compositee, qui est noire\n");
        else if (noFrameStacked)
            console.print("  - aucune image n'a ete ajoutee \x88 l'image compositee : %i fichier(s) deja "
                          "present(s) garde(s) tel(s) quel(s) : %s\n",
                          static_cast<int>(summary.keptComposites.size()),
                          listItems(summary.keptComposites, [](const std::string& path) { return path; }).c_str());
    }
    // A shift on the limit was searched as asked, registered and stacked:
    // the work is done, but the true shift may lie beyond, so say it plainly.
    if (!summary.framesOnLimit.empty())
        console.print("Attention : %i image(s) ont leur decalage sur la limite de Translation (image(s) %s) : "
                      "ce decalage n'est pas sur, elargissez Translation\n",
                      static_cast<int>(summary.framesOnLimit.size()), lineList(summary.framesOnLimit).c_str());
    if (failedOutputs > 0)
        console.print("Attention : %i fichier(s) de sortie n'ont pas pu etre ecrits\n", failedOutputs);
    // For example, nothing missing but one failed write still gives 2.
    return workMissing || failedOutputs > 0 ? 2 : 0;
}

}  // namespace qv
