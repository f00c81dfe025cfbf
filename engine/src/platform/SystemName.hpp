#pragma once

#include <string>

namespace Korvex::platform {

/// The operating system's name and release, e.g. "Linux 6.1.0-18-amd64".
std::string operatingSystem();

/// The processor architecture the program runs on, e.g. "x86_64".
std::string processor();

} // namespace Korvex::platform
