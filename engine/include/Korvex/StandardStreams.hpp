#pragma once

namespace Korvex {

/// Which of the standard streams a program was started without
/// (`program >&-`), as guardStandardStreams() found them.
struct StandardStreams {
    bool inputClosed = false;  ///< the standard input (descriptor 0)
    bool outputClosed = false; ///< the standard output (descriptor 1)
    bool errorClosed = false;  ///< the standard error (descriptor 2)
};

/// Call first thing in main(). Tells which of the standard streams the
/// program was started without, each of which has the null device opened in
/// its place, so that no file opened later takes it: a log file or a replay
/// would otherwise receive what the program writes to its standard output.
/// std::cout (std::cerr) is then set to fail, so that a report written to a
/// standard output that was closed fails, as it does on a full disk, rather
/// than vanish with a status of success. Where the system allows (POSIX),
/// a program that calls it has the null device put in place as it loads,
/// before any static initializer runs: the logging library opens a file
/// before main() does anything.
StandardStreams guardStandardStreams();

} // namespace Korvex
