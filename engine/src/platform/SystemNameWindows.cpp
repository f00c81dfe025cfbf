#include "platform/SystemName.hpp"

#include <windows.h>

namespace Korvex::platform {

std::string operatingSystem()
{
    // The version functions lie to programs without a manifest; the family
    // is what a replay's stamp needs.
    return "Windows";
}

std::string processor()
{
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
        return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "x86";
    default:
        return "unknown";
    }
}

} // namespace Korvex::platform
