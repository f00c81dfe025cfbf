#include "platform/StopSignals.hpp"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <iterator>

#include <signal.h>
#include <unistd.h>

namespace Korvex::platform {
namespace {

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, which may run on any thread: lock-free, or it
// could not be touched from a handler at all.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");

bool catching = false;
struct sigaction before[std::size(stopSignals)];

void setDefault(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

extern "C" void noteStopSignal(int signalNumber)
{
    int none = 0;
    if (received.compare_exchange_strong(none, signalNumber))
        return;
    // Asked twice: the default action, once this handler returns (the
    // signal is blocked until then).
    setDefault(signalNumber);
    raise(signalNumber);
}

} // namespace

void catchStopSignals()
{
    if (catching)
        return;
    catching = true;
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        sigaction(stopSignals[i], nullptr, &before[i]);
        if (before[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = noteStopSignal;
        sigemptyset(&action.sa_mask);
        // Calls a signal interrupts go on: the loop is told at its next
        // frame, never by a failed read.
        action.sa_flags = SA_RESTART;
        sigaction(stopSignals[i], &action, nullptr);
    }
}

void releaseStopSignals()
{
    if (!catching)
        return;
    catching = false;
    for (std::size_t i = 0; i < std::size(stopSignals); ++i)
        sigaction(stopSignals[i], &before[i], nullptr);
}

int stopSignalReceived()
{
    return received.load();
}

std::string signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signalNumber);
    }
}

void endBySignal(int signalNumber)
{
    setDefault(signalNumber);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signalNumber);
    // Not reached unless the signal's default is to go on.
    _exit(128 + signalNumber);
}

} // namespace Korvex::platform
