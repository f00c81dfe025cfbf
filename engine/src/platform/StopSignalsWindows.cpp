#include "platform/StopSignals.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace Korvex::platform {
namespace {

// Windows has no SIGHUP; a console's Ctrl+C is SIGINT, a console's
// Ctrl+Break and closing are left to the system.
const int stopSignals[] = {SIGINT, SIGTERM};

std::atomic<int> received{0};
bool catching = false;
void (*before[2])(int) = {SIG_DFL, SIG_DFL};

extern "C" void noteStopSignal(int signalNumber)
{
    int none = 0;
    if (received.compare_exchange_strong(none, signalNumber)) {
        // The C library resets the handler before calling it.
        std::signal(signalNumber, noteStopSignal);
        return;
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

void catchStopSignals()
{
    if (catching)
        return;
    catching = true;
    for (int i = 0; i < 2; ++i) {
        before[i] = std::signal(stopSignals[i], noteStopSignal);
        if (before[i] == SIG_IGN)
            std::signal(stopSignals[i], SIG_IGN);
    }
}

void releaseStopSignals()
{
    if (!catching)
        return;
    catching = false;
    for (int i = 0; i < 2; ++i)
        std::signal(stopSignals[i], before[i] == SIG_ERR ? SIG_DFL : before[i]);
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
    default:
        return "signal " + std::to_string(signalNumber);
    }
}

void endBySignal(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    std::_Exit(3);
}

} // namespace Korvex::platform
