#pragma once

namespace Korvex {

/// Which of the standard streams a program was started without
/// (`program >&-`), as guardStandardStreams() found them.
struct StandardStreams {
    bool inputClosed = false;  ///< the standard input (descriptor 0)
    bool outputClosed = false; ///< the standard output (descriptor 1)
    bool errorClosed = false;  ///< the standard error (descriptor 2)
};

/// Call first thing in main(), before anything opens a file. Notes which of
/// the standard streams the program was started without and opens the null
/// device in the place of each, so that no file opened later takes the
/// place: a log file or a replay would otherwise receive what the program
/// writes to its standard output. std::cout (std::cerr) is then set to fail,
/// so that a report written to a standard output that was closed fails, as
/// it does on a full disk, rather than vanish with a status of success.
StandardStreams guardStandardStreams();

} // namespace Korvex
