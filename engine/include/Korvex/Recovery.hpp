#pragma once

#include <string>

namespace Korvex {

/// What became of one file that a recording left behind in a replay
/// directory (see ReplayService::recover()).
struct Recovery {
    /// What was done with it.
    enum class Outcome {
        /// Turned into a replay file of its own, marked recovered; removed.
        recovered,
        /// A replay in the directory already holds it all; removed.
        alreadySaved,
        /// It holds nothing usable: renamed to `replay`, kept.
        movedAside,
        /// It could not be read, or its replay not written: left as it is.
        failed,
        /// A program that runs is writing it (it holds the file's lock):
        /// not a leftover at all; left as it is.
        inUse,
    };

    /// The file left behind.
    std::string leftover;
    /// What was done with it.
    Outcome outcome = Outcome::failed;
    /// The replay that now holds it (recovered, alreadySaved), or the name
    /// it was moved aside to (movedAside); empty when it failed.
    std::string replay;
    /// One line that says it all, for a log or a report.
    std::string message;
};

} // namespace Korvex
