#pragma once

#include <string>

namespace Korvex {

/// A file that a recording left behind in a directory: a journal, or the
/// temporary file of a save that was cut off. ReplayService::recover() (or
/// `korvex-demo recover`) turns it into a replay.
struct Leftover {
    /// The file.
    std::string file;
    /// The directory it lies in, the one to recover.
    std::string directory;
    /// The command that recovers it: "korvex-demo recover DIR", the
    /// directory quoted for a POSIX shell when it needs to be.
    std::string command;
};

} // namespace Korvex
