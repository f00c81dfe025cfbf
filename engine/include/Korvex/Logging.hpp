#pragma once

// Every part of the engine and of a game logs through easylogging++'s
// "default" logger with LOG(level) and VLOG(n); this header brings the macros.
#include <easylogging++.h>

namespace Korvex {

/// Sets up logging for the whole program. Call it first thing in main(), once.
///
/// Hands the command line to the logging library (its own switches such as
/// --verbose and -vmodule apply), makes sure ./logs exists, starts the day's
/// file ./logs/log-YYYY-MM-DD.log afresh, and gives every level its line
/// format. Logging at FATAL level does not end the program afterwards.
///
/// When the day's file cannot be opened for writing, logging goes on to the
/// standard output alone, and a warning there says which file and why.
///
/// Throws std::runtime_error "Failed to create the logs diretory!" when ./logs
/// is something other than a directory (a file, a dangling link) or cannot be
/// made, or boost::filesystem::filesystem_error, also a std::runtime_error, for
/// other file-system failures; nothing is configured then.
void init_logging(int argc, char* argv[]);

} // namespace Korvex
