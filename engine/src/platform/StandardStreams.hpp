#pragma once

#include <array>

namespace Korvex::platform {

/// Opens the null device on each of the descriptors 0, 1 and 2 that is not
/// open; returns which were not.
std::array<bool, 3> parkNullOnClosedStandardDescriptors();

} // namespace Korvex::platform
