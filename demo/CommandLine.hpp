#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tallowin {

/// What the demo was asked to do on its command line.
struct CommandLine {
    /// Save every recording that SPACE stops into this directory (empty: not).
    std::string saveReplays;
    /// Start by playing this replay file (empty: start waiting).
    std::string play;
    /// Do not open a window: check these replay files (and every replay in
    /// these directories) and exit.
    std::vector<std::string> verify;
    /// With verify: one JSON document instead of lines.
    bool json = false;
    /// With --verify: the most steps a replay may announce, 1 or more
    /// (empty: one day at its step rate).
    std::optional<std::uint64_t> maxSteps;
    /// Show the inputs on screen from the start.
    bool showInputs = false;
    /// Print the usage text and exit.
    bool help = false;
};

/// An unknown switch, a switch without its argument, or switches that
/// exclude each other; what() says which.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads the demo's own switches. The logging library's switches (-v,
/// --verbose, --v=N, -vmodule=..., --default-log-file=..., --logging-flags=N,
/// in either case) are left for it; anything else throws UsageError.
CommandLine parseCommandLine(int argc, const char* const argv[]);

/// The usage text, for the program named `program`.
std::string usage(const std::string& program);

} // namespace Tallowin
