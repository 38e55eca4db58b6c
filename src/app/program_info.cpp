/*
 * Handles the help and version options before any script is read. Only the first argument is
 * looked at, and a false return tells the caller to go on with a normal run.
 */
#include "app/program_info.h"

#include "console/version.h"

namespace qv {

bool printProgramInfo(Console& console, const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    const std::string& first = arguments.front();
    if (first == "--version" || first == "-V") {
        console.print("Quorvanel v%s\n", kVersion);
        return true;
    }
    // Any other first argument, such as a script path, is left for the run, and options later in
    // the list are never checked.
    if (first != "--help" && first != "-h") return false;
    console.print("Quorvanel v%s : recalage et compositage d'images de la Lune et des planetes\n\n", kVersion);
    console.print("Usage : quorvanel [script]\n\n");
    console.print("  script     fichier de commandes du traitement ; sans lui, ScriptQuorvanel2.txt\n");
    console.print("             du dossier courant est lu et le programme attend la touche Entree \x88 la fin\n");
    console.print("  -h, --help     affiche cette aide\n");
    console.print("  -V, --version  affiche la version\n\n");
    console.print("Codes de sortie : 0 tout le travail demande a ete fait, 1 arret sur une erreur,\n");
    console.print("2 travail incomplet (le resume avant la derniere ligne dit ce qui manque).\n");
    console.print("Le langage des scripts et les messages sont decrits dans docs/manual.md (man quorvanel).\n");
    return true;
}

}  // namespace qv
