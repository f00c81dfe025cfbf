#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Korvex {

/// The korvex-demo command line: checks, lists and compares the demo streams
/// of any game built on the engine, in replay files or as raw streams.
///
///     korvex-demo [--json] check FILE    is the stream whole; its size and length
///     korvex-demo [--json] dump FILE     one line per record
///     korvex-demo [--json] diff A B      the first step at which the inputs differ
///     korvex-demo [--json] recover DIR   replays from what games left behind in DIR
///
/// A file that begins with the replay magic number is read as a replay file
/// and must be a valid one; any other file is read as a raw demo stream,
/// which is all a raw stream is, so garbage reads as a stream that breaks
/// somewhere. Raw streams carry no step rate: 60 steps per second are
/// assumed. Byte offsets count from the start of the stream.
///
/// The program's main() only hands its arguments and standard streams to
/// run(); tests and the fuzzer call run() in-process, with a FileReader of
/// their own when the files are to come from memory.
class DemoTool {
  public:
    /// check and dump: the stream is complete; diff: the inputs never differ;
    /// --help.
    static constexpr int success = 0;
    /// check and dump: the stream breaks off; diff: the inputs differ.
    static constexpr int different = 1;
    /// A usage error, or a file that is missing, empty, cannot be read or is
    /// an invalid replay file.
    static constexpr int error = 2;

    /// Gives the whole contents of the file named. Throws std::runtime_error
    /// with a one-line message that names the file when it cannot.
    using FileReader = std::function<std::string(const std::string& file)>;

    /// Reads files from the disk (readFile).
    DemoTool();
    /// Reads files through `reader`.
    explicit DemoTool(FileReader fileReader);

    /// Runs one command line, `arguments` without the program's name: the
    /// results go to `out` (with --json, exactly one JSON object, errors
    /// included), the messages to `err`. Returns the exit status. Bad
    /// arguments and bad files are reported, never thrown.
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) const;

    /// The text that --help prints.
    static const std::string& usage();

    /// The bytes of the file at `path`. Throws std::runtime_error naming the
    /// file when it is missing, a directory or cannot be read.
    static std::string readFile(const std::string& path);

  private:
    FileReader reader;
    bool onDisk = false; // files come from the disk, so recover may run

};

} // namespace Korvex
