#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/program_info.h"
#include "app/interrupt.h"
#include "app/run_driver.h"
#include "console/terminal_text.h"

int main(int argc, char** argv) {
    qv::installInterruptHandlers();
    // On a UTF-8 terminal the accented letters are shown in UTF-8; into a
    // file or a pipe the bytes stay as they are.
    std::unique_ptr<qv::Utf8AccentBuffer> utf8;
    std::ostream out(std::cout.rdbuf());
    const int standardOutput = 1;
    if (qv::terminalWantsUtf8(standardOutput)) {
        utf8 = std::make_unique<qv::Utf8AccentBuffer>(std::cout.rdbuf());
        out.rdbuf(utf8.get());
    }
    qv::Console console(out, std::cin);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = qv::printProgramInfo(console, arguments) ? 0 : qv::runQuorvanel(console, arguments);
    out.flush();
    std::cout.flush();
    return status;
}
