#include <Korvex/GameCommandLine.hpp>

#include <boost/any.hpp>
// Optimised, GCC sees a null dereference in Program_options' own
// typed_value::notify(), which stores what any_cast() found without asking
// whether it found anything: its caller only ever hands it a value of that
// type. Silenced for the library's code alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/program_options.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <array>
#include <vector>

namespace Korvex {
namespace {

namespace po = boost::program_options;

// The logging library reads these itself from the same command line.
bool isLoggingSwitch(const std::string& argument)
{
    static const std::array<const char*, 4> bare = {"-v", "--verbose", "-V", "--VERBOSE"};
    static const std::array<const char*, 6> withValue = {
        "--v=", "--V=", "-vmodule=", "-VMODULE=", "--default-log-file=", "--logging-flags="};
    if (std::find(bare.begin(), bare.end(), argument) != bare.end())
        return true;
    return std::any_of(withValue.begin(), withValue.end(),
                       [&argument](const char* prefix) { return argument.rfind(prefix, 0) == 0; });
}

// Long switches spelled out in full: no abbreviations (--v=2 is the logging
// library's, not a short --verify) and no bundled short switches.
constexpr int style = po::command_line_style::unix_style & ~po::command_line_style::allow_guessing &
                      ~po::command_line_style::allow_sticky;

} // namespace

GameCommandLine parseGameCommandLine(int argc, const char* const argv[],
                                     const std::vector<std::string>& ownSwitches)
{
    GameCommandLine line;
    std::string maxSteps;
    // One line per switch; each game's usage text describes them.
    po::options_description switches;
    // clang-format off
    switches.add_options()
        ("save-replays", po::value(&line.saveReplays))
        ("play",         po::value(&line.play))
        ("show-inputs",  po::bool_switch(&line.showInputs))
        // Zero tokens allowed, so that a switch right after it ("--verify
        // --json DIR") is read as a switch, not as a file.
        ("verify",       po::value(&line.verify)->multitoken()->zero_tokens())
        ("json",         po::bool_switch(&line.json))
        ("max-steps",    po::value(&maxSteps))
        ("help,h",       po::bool_switch(&line.help));
    // clang-format on
    for (const std::string& name : ownSwitches)
        switches.add_options()(name.c_str(), po::value<std::string>());
    try {
        // Words that are not ours are the logging library's, or mistakes.
        // Words that are no switch's are files for --verify, wherever they
        // stand: "--verify --json a b" as well as "--verify a b --json".
        po::positional_options_description files;
        files.add("verify", -1);
        const po::parsed_options parsed = po::command_line_parser(argc, argv)
                                              .options(switches)
                                              .positional(files)
                                              .style(style)
                                              .allow_unregistered()
                                              .run();
        const bool verifySwitch =
            std::any_of(parsed.options.begin(), parsed.options.end(), [](const po::option& option) {
                return option.string_key == "verify" && option.position_key == -1;
            });
        for (const po::option& option : parsed.options) {
            const bool stray = option.unregistered && !isLoggingSwitch(option.original_tokens.front());
            const bool strayFile = !verifySwitch && option.position_key != -1;
            if (stray || strayFile)
                throw UsageError("unknown switch \"" + option.original_tokens.front() + "\"");
        }
        po::variables_map values;
        po::store(parsed, values);
        po::notify(values);
        // "--play ''" names no file either.
        for (const auto& [name, value] : values) {
            const std::string* text = boost::any_cast<std::string>(&value.value());
            const auto* texts = boost::any_cast<std::vector<std::string>>(&value.value());
            if ((text && text->empty()) ||
                (texts &&
                 (texts->empty() || std::find(texts->begin(), texts->end(), std::string()) != texts->end())))
                throw UsageError("--" + name + " needs an argument");
        }
        for (const std::string& name : ownSwitches)
            if (values.count(name) != 0)
                line.own[name] = values[name].as<std::string>();
    } catch (const po::invalid_command_line_syntax& error) {
        if (error.kind() == po::invalid_syntax::missing_parameter ||
            error.kind() == po::invalid_syntax::empty_adjacent_parameter)
            throw UsageError(error.get_option_name() + " needs an argument");
        throw UsageError(error.what());
    } catch (const po::multiple_occurrences& error) {
        throw UsageError(error.get_option_name() + " given twice");
    } catch (const po::error& error) {
        throw UsageError(error.what());
    }
    if (!line.verify.empty() && (!line.play.empty() || !line.saveReplays.empty()))
        throw UsageError("--verify runs without a window and goes alone");
    if (line.json && line.verify.empty())
        throw UsageError("--json goes with --verify");
    if (!maxSteps.empty()) {
        if (line.verify.empty())
            throw UsageError("--max-steps goes with --verify");
        if (maxSteps.find_first_not_of("0123456789") != std::string::npos || maxSteps.size() > 19)
            throw UsageError("--max-steps takes a number of steps, not \"" + maxSteps + "\"");
        line.maxSteps = std::stoull(maxSteps);
        // A limit of none would refuse every replay, or pass for "no limit".
        if (*line.maxSteps == 0)
            throw UsageError("--max-steps takes 1 step or more, not \"" + maxSteps + "\"");
    }
    return line;
}

} // namespace Korvex
