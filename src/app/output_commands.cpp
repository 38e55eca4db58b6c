#include "app/output_commands.h"

#include <filesystem>
#include <system_error>

#include "app/script_reader.h"

namespace qv {
namespace {

[[noreturn]] void refuse(Console& console, const char* message, int line) {
    console.print(message, line);
    fatalStop(console);
}

// The folder part of a path: what stands before its last separator ('\' too
// in the Windows program), "" for a bare file name.
std::string folderOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("/\\");
#else
    const std::size_t cut = path.rfind('/');
#endif
    if (cut == std::string::npos) return "";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

bool folderExists(const std::string& path) {
    const std::string folder = folderOf(path);
    if (folder.empty()) return true;
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

void checkFolder(Console& console, const std::string& path) {
    if (folderExists(path)) return;
    console.print("Erreur : le dossier %s n'existe pas (fichier %s)\n", folderOf(path).c_str(), path.c_str());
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
    console.print("Compositage 16 bits normalise : %s.fit et %s.tif\n", value.c_str(), value.c_str());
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

void checkOutputSettings(Console& console, const RunSettings& settings) {
    const OutputSettings& outputs = settings.outputs;
    if (outputs.composite16Base) checkFolder(console, *outputs.composite16Base + ".fit");
    if (outputs.tablePath) checkFolder(console, *outputs.tablePath);
}

}  // namespace qv
