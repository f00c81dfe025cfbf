#pragma once

#include <string>

namespace Korvex {

/// SIGINT (Ctrl+C), SIGTERM and SIGHUP, the signals by which a person or the
/// system asks a program to end, taken as a request to end in order rather
/// than an end in the middle of a step.
///
/// While any StopSignals object exists, the first of these signals that
/// arrives is only noted. A windowed Engine holds one for its whole life and
/// ends its loop at the next frame, as Escape does, logging "Received SIGTERM;
/// ending". The game then shuts down as after Escape (a recording in progress
/// is saved with ReplayService::saveRecordingInProgress()) and calls
/// endAsReceived() last, which ends the program as the signal itself would
/// have: a shell sees the status 128 + the signal's number, a parent that
/// asks is told the signal ended it.
///
/// A second signal ends the program at once, so a shutdown that hangs can
/// still be cut short. A signal that is ignored when catching begins (nohup,
/// a job started in the background) stays ignored. Once the last object is
/// gone, the signals do again what they did before the first.
///
/// Usage, at the end of a game's main():
///
///     const int status = runTheGame();   // an Engine's loop, saves, clean-up
///     Korvex::StopSignals::endAsReceived();
///     return status;
class StopSignals {
  public:
    /// Catches the stop signals until this object, and every other one
    /// made meanwhile, is gone.
    StopSignals();
    /// Puts back what the signals did before, when no other object is left.
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// The first stop signal that arrived while one was caught, since the
    /// program began: SIGINT, SIGTERM or SIGHUP; 0 when none has.
    static int received();

    /// The signal's name, "SIGTERM".
    static std::string name(int signalNumber);

    /// When a stop signal was received, ends the program as it does by
    /// default (no destructor runs: call it last); returns when none was.
    static void endAsReceived();
};

} // namespace Korvex
