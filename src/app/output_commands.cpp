/*
 * Turns the arguments of four output lines of the script into fields of settings.outputs, echoing
 * each accepted value on the console. Only the first argument is read. A missing or bad value is
 * not reported here: refuse records it and the command returns, so the earlier value of the field
 * stays as it was.
 */
#include "app/output_commands.h"

#include "app/script_reader.h"
#include "app/settings_check.h"
#include "console/output_files.h"

namespace qv {
namespace {

// The run lists the refusal with the other problems and stops before loading.
void refuse(RunSettings& settings, SettingsProblem problem, int line) {
    // The script line number becomes the problem's only text argument, so the later listing can
    // name the line.
    settings.refusals.push_back({problem, {std::to_string(line)}});
}

}  // namespace

void interpretResultsCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                             int line) {
    // A null pointer stands for a missing argument, so both spelling tests fail and the line is
    // refused.
    const std::string* value = arguments.empty() ? nullptr : &arguments.front();
    if (value && spelledAs(*value, "Non")) {
        settings.outputs.writeRegistered = false;
        console.print("Images recalees : aucune ne sera ecrite (seuls %s et les compositages)\n", kShiftListPath);
    } else if (value && spelledAs(*value, "Oui")) {
        settings.outputs.writeRegistered = true;
        console.print("Images recalees : chacune sera ecrite dans son fichier resultat\n");
    } else {
        refuse(settings, SettingsProblem::ResultsValue, line);
    }
}

void interpretComposite16Command(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                                 int line) {
    // Without a base there is nothing to name the composite files after.
    if (arguments.empty()) return refuse(settings, SettingsProblem::Composite16WithoutBase, line);
    const std::string& value = arguments.front();
    const char last = value.back();
    // A trailing slash or backslash names a folder, not a base: "out/" would give "out/.fit", so
    // it is refused.
    if (last == '/' || last == '\\') return refuse(settings, SettingsProblem::Composite16BaseIsFolder, line);
    settings.outputs.composite16Base = value;
    console.print("Compositage 16 bits normalise : %s.fit, %s.tif et %s.png\n", value.c_str(), value.c_str(),
                  value.c_str());
}

void interpretCropCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                          int line) {
    const std::string* value = arguments.empty() ? nullptr : &arguments.front();
    if (value && spelledAs(*value, "Oui")) {
        settings.outputs.cropComposites = true;
        console.print("Recadrage des images compositees : sur la zone que toutes les images couvrent\n");
    } else if (value && spelledAs(*value, "Non")) {
        settings.outputs.cropComposites = false;
        console.print("Recadrage des images compositees : non, cadre entier de la reference\n");
    } else {
        // Anything other than the two accepted spellings, or no argument, leaves cropComposites
        // unchanged.
        refuse(settings, SettingsProblem::CropValue, line);
    }
}

void interpretTableCommand(Console& console, RunSettings& settings, const std::vector<std::string>& arguments,
                           int line) {
    if (arguments.empty()) return refuse(settings, SettingsProblem::TableWithoutFile, line);
    const std::string& value = arguments.front();
    const char last = value.back();
    // The same folder test as for Compositage16: a path ending in a separator names no file for
    // the table.
    if (last == '/' || last == '\\') return refuse(settings, SettingsProblem::TableIsFolder, line);
    settings.outputs.tablePath = value;
    console.print("Tableau des images : %s\n", value.c_str());
}

}  // namespace qv
