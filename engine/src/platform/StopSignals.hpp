#pragma once

#include <string>

namespace Korvex::platform {

// The signals by which a person or the system asks a program to end: SIGINT
// (Ctrl+C), SIGTERM (kill, a service manager) and, where the system has it,
// SIGHUP (the terminal went away).

/// From now on a stop signal that arrives is only noted: the first one, for
/// stopSignalReceived(). A second one ends the program at once, as its
/// default action does, so a shutdown that hangs can still be cut short. A
/// signal ignored now (nohup, a job started in the background) stays ignored.
/// Not nested: a second call before releaseStopSignals() does nothing.
void catchStopSignals();

/// Puts back what stop signals did before catchStopSignals(). What was noted
/// stays noted.
void releaseStopSignals();

/// The first stop signal noted since the program began; 0 when none was.
int stopSignalReceived();

/// The signal's name, "SIGTERM"; "signal N" for one this layer does not name.
std::string signalName(int signalNumber);

/// Ends the program as `signalNumber` does by default: a shell then sees the
/// status 128 + the signal's number, and a parent that asks is told the
/// signal ended it.
[[noreturn]] void endBySignal(int signalNumber);

} // namespace Korvex::platform
