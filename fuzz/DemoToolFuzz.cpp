// Runs korvex-demo's commands on arbitrary bytes as a file: check, dump, and
// diff against itself and against a recorded stream both ways, as text and
// as JSON. Besides crashes and sanitizer reports, a finding is an exit status
// outside 0..2, commands that disagree about the same bytes, a file that
// differs from itself, or --json output that does not parse.

#include "engine/input/InputManagerScenarios.hpp"
#include "support/JsonCheck.hpp"

#include <DemoTool.hpp>
#include <Korvex/Logging.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

const std::string& recorded()
{
    static const std::string stream = KorvexTest::recordAxisHeldInFramesThreeToFive();
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    recorded();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Korvex::DemoTool tool([&input](const std::string& name) {
        if (name == "input")
            return input;
        if (name == "recorded")
            return recorded();
        throw std::runtime_error(name + ": no such file");
    });
    auto run = [&tool](const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream err;
        Ran ran;
        ran.status = tool.run(arguments, out, err);
        ran.out = out.str();
        ran.err = err.str();
        if (ran.status < 0 || ran.status > 2)
            __builtin_trap();
        // Results on stdout, and a message on stderr only for a failure.
        if ((ran.status == 2) == ran.err.empty())
            __builtin_trap();
        return ran;
    };

    int statuses[2][5];
    for (const bool json : {false, true}) {
        const std::vector<std::vector<std::string>> commands = {{"check", "input"},
                                                                {"dump", "input"},
                                                                {"diff", "input", "input"},
                                                                {"diff", "input", "recorded"},
                                                                {"diff", "recorded", "input"}};
        for (std::size_t i = 0; i < commands.size(); ++i) {
            std::vector<std::string> arguments = commands[i];
            if (json)
                arguments.insert(arguments.begin(), "--json");
            const Ran ran = run(arguments);
            statuses[json][i] = ran.status;
            if (json ? !KorvexTest::JsonCheck::errorIn(ran.out).empty()
                     : ran.out.empty() != (ran.status == 2))
                __builtin_trap();
        }
    }
    for (int json = 0; json < 2; ++json) {
        const int* status = statuses[json];
        for (int i = 0; i < 5; ++i)
            if (status[i] != statuses[0][i])
                __builtin_trap();
        const bool unreadable = status[0] == 2;
        // check and dump read the same walk; a file never differs from itself;
        // a difference is one whichever side it is on.
        if (status[1] != status[0] || status[2] != (unreadable ? 2 : 0) || status[3] != status[4] ||
            (unreadable && status[3] != 2))
            __builtin_trap();
    }
    return 0;
}
