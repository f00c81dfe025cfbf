/*
 * Turns the demo's arguments into a CommandLine in one pass from left to right. A switch that
 * takes a value points target at the field it fills, and the shared tail of the loop then fetches,
 * checks and stores that value. Plain flags are set on the spot, and logging switches are passed
 * over. Anything else ends the parse with a UsageError.
 */
#include "CommandLine.hpp"

#include <algorithm>
#include <array>

namespace Tallowin {
namespace {

// The logging library reads these itself from the same command line.
bool isLoggingSwitch(const std::string& argument)
{
    static const std::array<const char*, 4> bare = {"-v", "--verbose", "-V", "--VERBOSE"};
    static const std::array<const char*, 6> withValue = {
        "--v=", "--V=", "-vmodule=", "-VMODULE=", "--default-log-file=", "--logging-flags="};
    if (std::find(bare.begin(), bare.end(), argument) != bare.end())
        return true;
    // rfind from position 0 can only match at the start, so this tests for a prefix: "--v=2"
    // passes, "x--v=2" does not.
    return std::any_of(withValue.begin(), withValue.end(),
                       [&argument](const char* prefix) { return argument.rfind(prefix, 0) == 0; });
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const argv[])
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string* target = nullptr;
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        const std::size_t equals = argument.find('=');
        // Splits at the first '=' only: "--play=a=b" gives the name "--play" and the value "a=b".
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        if (name == "--save-replays")
            target = &line.saveReplays;
        else if (name == "--play")
            target = &line.play;
        else if (name == "--verify")
            target = &line.verify;

        if (target == nullptr) {
            // Compares the whole argument, not name, so "--help=1" is an unknown switch.
            if (argument == "--help" || argument == "-h")
                line.help = true;
            else if (argument == "--show-inputs")
                line.showInputs = true;
            else if (!isLoggingSwitch(argument))
                throw UsageError("unknown switch \"" + argument + "\"");
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc)
                throw UsageError(name + " needs an argument");
            // Takes the next argument whatever it looks like and moves i past it: "--play --help"
            // asks for a file named "--help".
            value = argv[++i];
        }
        // Catches "--play=" too. An empty field means the switch was not given, so an empty value
        // would be lost.
        if (value.empty())
            throw UsageError(name + " needs an argument");
        if (!target->empty())
            throw UsageError(name + " given twice");
        *target = value;
    }
    if (!line.verify.empty() && (!line.play.empty() || !line.saveReplays.empty()))
        throw UsageError("--verify runs without a window and goes alone");
    return line;
}

std::string usage(const std::string& program)
{
    return "usage: " + program +
           " [--save-replays DIR] [--play FILE] [--show-inputs]\n"
           "       " +
           program +
           " --verify FILE\n"
           "\n"
           "  --save-replays DIR  save every recording that SPACE stops into DIR as a replay file\n"
           "  --play FILE         start by playing the replay FILE, then go on as usual\n"
           "  --show-inputs       show the inputs and their values from the start (F1 toggles)\n"
           "  --verify FILE       no window: replay FILE as fast as possible and check where the\n"
           "                      ball ends against the file's digest (exit 0 match, 1 mismatch,\n"
           "                      2 bad file)\n"
           "  --help              this text\n"
           "\n"
           "The logging switches -v, --verbose, --v=N, -vmodule=..., --default-log-file=...\n"
           "and --logging-flags=N work as well. Unknown switches exit with status 2.\n";
}

} // namespace Tallowin
