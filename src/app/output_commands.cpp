#include "app/output_commands.h"

#include "app/script_reader.h"

namespace qv {
namespace {

[[noreturn]] void refuse(Console& console, const char* message, int line) {
    console.print(message, line);
    fatalStop(console);
}

}  // namespace

void interpretResultsCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                             int line) {
    const std::string* value = arguments.empty() ? nullptr : &arguments.front();
    if (value && spelledAs(*value, "Non")) {
        settings.outputs.writeRegistered = false;
        console.print("Images recalees : aucune ne sera ecrite (seuls shift.lst et les compositages)\n");
    } else if (value && spelledAs(*value, "Oui")) {
        settings.outputs.writeRegistered = true;
        console.print("Images recalees : chacune sera ecrite dans son fichier resultat\n");
    } else {
        refuse(console, "Erreur : la commande Resultats attend Oui ou Non. Ligne %i\n", line);
    }
}

void interpretComposite16Command(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                                 int line) {
    if (arguments.empty()) refuse(console, "Erreur : commande Compositage16 sans nom de base. Ligne %i\n", line);
    const std::string& value = arguments.front();
    const char last = value.back();
    if (last == '/' || last == '\\')
        refuse(console, "Erreur : le nom de base de Compositage16 est un dossier, pas un nom de fichier. Ligne %i\n",
               line);
    settings.outputs.composite16Base = value;
    console.print("Compositage 16 bits normalise : %s.fit, %s.tif et %s.png\n", value.c_str(), value.c_str(),
                  value.c_str());
}

void interpretTableCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                           int line) {
    if (arguments.empty()) refuse(console, "Erreur : commande Tableau sans nom de fichier. Ligne %i\n", line);
    const std::string& value = arguments.front();
    const char last = value.back();
    if (last == '/' || last == '\\') refuse(console, "Erreur : le fichier du Tableau est un dossier. Ligne %i\n", line);
    settings.outputs.tablePath = value;
    console.print("Tableau des images : %s\n", value.c_str());
}

}  // namespace qv
