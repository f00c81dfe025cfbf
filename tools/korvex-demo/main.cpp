#include "DemoTool.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = Korvex::DemoTool().run(arguments, std::cout, std::cerr);
    std::cout.flush();
    // A full disk or a closed pipe must not pass for a clean result.
    if (!std::cout) {
        std::cerr << "korvex-demo: the output could not be written\n";
        return Korvex::DemoTool::error;
    }
    return status;
}
