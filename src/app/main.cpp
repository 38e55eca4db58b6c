#include <iostream>
#include <string>
#include <vector>

#include "app/run_driver.h"

int main(int argc, char** argv) {
    qv::Console console(std::cout, std::cin);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = qv::runQuorvanel(console, arguments);
    std::cout.flush();
    return status;
}
