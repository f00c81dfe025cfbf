#include <Korvex/StopSignals.hpp>

#include "platform/StopSignals.hpp"

#include <iostream>

namespace Korvex {
namespace {

// Objects alive now; only the engine's thread makes and destroys them.
int holders = 0;

} // namespace

StopSignals::StopSignals()
{
    if (holders++ == 0)
        platform::catchStopSignals();
}

StopSignals::~StopSignals()
{
    if (--holders == 0)
        platform::releaseStopSignals();
}

int StopSignals::received()
{
    return platform::stopSignalReceived();
}

std::string StopSignals::name(int signalNumber)
{
    return platform::signalName(signalNumber);
}

void StopSignals::endAsReceived()
{
    const int signalNumber = received();
    if (signalNumber == 0)
        return;
    // Nothing that runs at a normal exit runs now: what the streams hold
    // goes out first.
    std::cout.flush();
    std::cerr.flush();
    platform::endBySignal(signalNumber);
}

} // namespace Korvex
