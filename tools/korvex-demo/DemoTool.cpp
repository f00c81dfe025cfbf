/*
 * Parses the command line, hands the work to one of four commands and turns exceptions into a
 * message and an exit status. run() first reads the switches and words, then checks the command
 * and its number of files. It loads the files through the reader and passes them on as Sources,
 * except for recover, which gets the directory's name and works on the disk itself. UsageError
 * separates mistakes in the command line, which bring up the usage text, from trouble with the
 * files, which gives the message alone.
 */
#include "DemoTool.hpp"

#include "Commands.hpp"

#include <Korvex/PrintableText.hpp>
#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include <stdexcept>
#include <utility>

// The command line: the switches, the command and its files; each command
// is in a source of its own (Commands.hpp).

namespace Korvex {
namespace {

using demoTool::writeJson;

// A command line that cannot be run: the usage text follows the message.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A problem with the switches is stored here and not thrown, so that run() can answer --help
// before it looks at the problem.
struct CommandLine {
    bool json = false;
    bool help = false;
    // The command and its files.
    std::vector<std::string> words;
    // The first thing wrong with the switches, if anything is.
    std::string problem;
};

CommandLine readCommandLine(const std::vector<std::string>& arguments)
{
    namespace po = boost::program_options;
    CommandLine line;
    // clang-format off
    po::options_description switches;
    switches.add_options()
        ("json",   po::bool_switch(&line.json))
        ("help,h", po::bool_switch(&line.help));
    // clang-format on
    // Switches spelled out in full, not abbreviated or bundled.
    const int style = po::command_line_style::unix_style & ~po::command_line_style::allow_guessing &
                      ~po::command_line_style::allow_sticky;
    try {
        // allow_unregistered() hands unknown switches back as options instead of throwing, so that
        // the loop below can name the switch as it was typed.
        const po::parsed_options parsed =
            po::command_line_parser(arguments).options(switches).style(style).allow_unregistered().run();
        for (const po::option& option : parsed.options) {
            // Only positional arguments have a position key of 0 or more. They are kept in order,
            // so "--json diff a b" leaves the words diff, a and b.
            if (option.position_key >= 0)
                line.words.push_back(option.value.front());
            else if (option.unregistered && line.problem.empty())
                line.problem = "unknown option " + option.original_tokens.front();
        }
        po::variables_map values;
        po::store(parsed, values);
        // notify() is what writes the switches into line.json and line.help; store() alone leaves
        // both as they were.
        po::notify(values);
    } catch (const po::error& problem) {
        line.problem = problem.what();
    }
    return line;
}

} // namespace

// Only this constructor sets onDisk, which run() requires before it lets recover touch any files.
DemoTool::DemoTool() : reader(readFile), onDisk(true) {}

// onDisk keeps its default of false even if the reader given happens to read the disk, so recover
// is refused.
DemoTool::DemoTool(FileReader fileReader) : reader(std::move(fileReader)) {}

const std::string& DemoTool::usage()
{
    // Built once, on the first call, and kept until the program ends, so the reference returned
    // stays valid.
    static const std::string text =
        "usage: korvex-demo [--json] check FILE\n"
        "       korvex-demo [--json] dump FILE\n"
        "       korvex-demo [--json] diff A B\n"
        "       korvex-demo [--json] recover DIR\n"
        "\n"
        "Reads the demo streams that games built on the Korvex engine record.\n"
        "\n"
        "  check FILE   whether the stream is complete (ends on a record boundary);\n"
        "               its records, steps, duration, bytes and bytes per minute\n"
        "  dump FILE    one line per record: byte offset, frame, mouse position when\n"
        "               recorded, mode, and the changes as mode:id=value\n"
        "  diff A B     the first step at which the input states of two streams\n"
        "               differ (mode, mouse and every input given so far), with both\n"
        "               states; the start is the snapshot, step 0 the first update\n"
        "               after it\n"
        "  recover DIR  turns every journal and unfinished save that a game left in\n"
        "               the replay directory DIR when it ended early into a replay\n"
        "               file marked recovered, one line each; a leftover holding\n"
        "               nothing usable is renamed *.unusable\n"
        "\n"
        "  --json       one JSON object on standard output, errors included\n"
        "  --help       this text\n"
        "  --           the arguments after it are files, whatever they look like\n"
        "\n"
        "A file that begins with the replay magic number (KVXRPLAY) is read as a\n"
        "replay file and must be a valid one. Any other file is read as a raw demo\n"
        "stream, which is all a raw stream is: garbage reads as a stream that breaks\n"
        "off somewhere, and check says where. A raw stream has no step rate: 60 steps\n"
        "per second are assumed. Byte offsets count from the start of the stream.\n"
        "\n"
        "Exit status:\n"
        "  0  check, dump: the stream is complete; diff: the inputs never differ\n"
        "  1  check, dump: the stream breaks off; diff: the inputs differ;\n"
        "     recover: a leftover was moved aside or could not be recovered\n"
        "  2  a usage error, a file that is missing, empty or unreadable, an invalid\n"
        "     replay file (of version 3: one whose stream disagrees with the steps or\n"
        "     the checksum it stores), or an output that cannot be written\n";
    return text;
}

std::string DemoTool::readFile(const std::string& path)
{
    // With an error code status() reports failure instead of throwing. Only a missing file is
    // singled out here; for any other trouble the path goes on to readBytes().
    boost::system::error_code ignored;
    if (boost::filesystem::status(path, ignored).type() == boost::filesystem::file_not_found)
        throw std::runtime_error(printableName(path) + ": no such file");
    return ReplayFile::readBytes(path);
}

int DemoTool::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) const
{
    const CommandLine line = readCommandLine(arguments);
    // Comes before the checks below, so --help succeeds even beside an unknown option or without a
    // command.
    if (line.help) {
        out << usage();
        return success;
    }

    // The one way out for errors. The message goes to err in both modes; --json adds an object on
    // out, so a reader of standard output still gets JSON. The value returned is the exit status.
    auto fail = [&](const std::string& message, bool showUsage) {
        err << "korvex-demo: " << message << "\n";
        if (showUsage)
            err << usage();
        if (line.json)
            writeJson(out, {{"error", message}});
        return error;
    };
    try {
        // Thrown inside the try block, so that a bad switch is reported by the same handler as a
        // bad command.
        if (!line.problem.empty())
            throw UsageError(line.problem);
        const std::vector<std::string>& words = line.words;
        if (words.empty())
            throw UsageError("no command given");
        const std::string& command = words[0];
        // Worked out before the command is known to be valid; an unknown command gets 1, but the
        // next check throws before the count is used. For recover the one file is the directory.
        const std::size_t files = command == "diff" ? 2 : 1;
        if (command != "check" && command != "dump" && command != "diff" && command != "recover")
            throw UsageError("unknown command " + command);
        // The extra word is the command itself: "diff a" has two words where three are needed, and
        // the message says "two files, not 1".
        if (words.size() != files + 1)
            throw UsageError(command + " takes " + (files == 1 ? "one file" : "two files") + ", not " +
                             std::to_string(words.size() - 1));

        // Handled before load(), which would try to read the directory as a file.
        if (command == "recover") {
            // It writes and removes files: never from memory (tests, fuzzing).
            if (!onDisk)
                throw UsageError("recover works on the disk only");
            return demoTool::recover(words[1], line.json, out);
        }
        const demoTool::Source first = demoTool::load(reader, words[1]);
        if (command == "check")
            return demoTool::check(first, line.json, out);
        if (command == "dump")
            return demoTool::dump(first, line.json, out);
        // Only diff is left at this point. Its second file is loaded before diff() starts, so if
        // that fails no part of the comparison has been written.
        return demoTool::diff(first, demoTool::load(reader, words[2]), line.json, out);
    } catch (const UsageError& problem) {
        // UsageError is itself a std::exception, so its handler has to stand before the general
        // one, or the usage text would never be shown.
        return fail(problem.what(), true);
    } catch (const std::exception& problem) {
        // A file that cannot be read or is no valid replay file: the message
        // names it (and the byte, for replay files).
        return fail(problem.what(), false);
    }
}

} // namespace Korvex
