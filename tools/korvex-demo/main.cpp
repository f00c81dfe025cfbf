#include "DemoTool.hpp"

#include <Korvex/StandardStreams.hpp>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // A closed standard output makes every command fail below, as a full
    // disk does, and is never taken over by a file opened meanwhile.
    Korvex::guardStandardStreams();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = Korvex::DemoTool().run(arguments, std::cout, std::cerr);
    std::cout.flush();
    // A full disk, a closed pipe or no output at all must not pass for a
    // clean result.
    if (!std::cout) {
        std::cerr << "korvex-demo: the output could not be written\n";
        return Korvex::DemoTool::error;
    }
    return status;
}
