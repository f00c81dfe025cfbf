/*
 * Asks the platform layer which of the three standard descriptors were closed, marks the matching
 * C++ streams bad so that later reads or writes on them fail, and returns the three flags.
 */
#include <Korvex/StandardStreams.hpp>

#include "platform/StandardStreams.hpp"

#include <iostream>

namespace Korvex {

StandardStreams guardStandardStreams()
{
    const std::array<bool, 3> closed = platform::parkNullOnClosedStandardDescriptors();
    StandardStreams streams;
    streams.inputClosed = closed[0];
    streams.outputClosed = closed[1];
    streams.errorClosed = closed[2];
    if (streams.inputClosed)
        std::cin.setstate(std::ios::badbit);
    if (streams.outputClosed)
        std::cout.setstate(std::ios::badbit);
    if (streams.errorClosed)
        std::cerr.setstate(std::ios::badbit);
    return streams;
}

} // namespace Korvex
