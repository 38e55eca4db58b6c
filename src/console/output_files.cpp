/*
 * Fixed output file names, and two helpers that print a French error line for an output that could
 * not be written and count it as a failure.
 */
#include "console/output_files.h"

namespace qv {

const char* const kShiftListPath = "shift.lst";
const char* const kQualityListPath = "qualite.lst";

bool reportWrite(Console& console, const std::string& path, bool written, bool breakLine, int* failures) {
    if (written) return true;
    console.print("%sErreur : impossible d'ecrire le fichier %s\n", breakLine ? "\n" : "", path.c_str());
    // A null `failures` prints the line without counting.
    if (failures) ++*failures;
    return false;
}

void reportLinesFailed(Console& console, const std::string& path, int& failures) {
    console.print("Erreur : ecriture impossible dans le fichier %s\n", path.c_str());
    ++failures;
}

}  // namespace qv
