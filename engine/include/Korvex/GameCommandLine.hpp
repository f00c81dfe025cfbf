#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvex {

/// What a replayed game was asked to do on its command line: the switches
/// every game on the engine takes, and the game's own.
struct GameCommandLine {
    /// Save every recording into this directory (empty: not).
    std::string saveReplays;
    /// Start by playing this replay file (empty: not).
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
    /// The game's own switches that were given, by name without the dashes,
    /// each with its value.
    std::map<std::string, std::string> own;
};

/// An unknown switch, a switch without its argument, or switches that
/// exclude each other; what() says which.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads the engine's switches (--save-replays DIR, --play FILE,
/// --show-inputs, --verify PATH... with --json and --max-steps N, --help)
/// and the game's own, named in `ownSwitches` without the dashes, each of
/// which takes one value; the game checks their values. The logging
/// library's switches (-v, --verbose, --v=N, -vmodule=...,
/// --default-log-file=..., --logging-flags=N, in either case) are left for
/// it; anything else throws UsageError.
GameCommandLine parseGameCommandLine(int argc, const char* const argv[],
                                     const std::vector<std::string>& ownSwitches = {});

} // namespace Korvex
