/*
 * Asks uname() afresh on every call for the system's name and release or the machine type, giving
 * "unknown" when it fails.
 */
#include "platform/SystemName.hpp"

#include <sys/utsname.h>

namespace Korvex::platform {

std::string operatingSystem()
{
    utsname names{};
    if (::uname(&names) != 0)
        return "unknown";
    return std::string(names.sysname) + " " + names.release;
}

std::string processor()
{
    utsname names{};
    if (::uname(&names) != 0)
        return "unknown";
    return names.machine;
}

} // namespace Korvex::platform
