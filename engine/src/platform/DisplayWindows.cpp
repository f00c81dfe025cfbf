#include "platform/Display.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace Korvex::platform {

// A Windows desktop is always there to open a window on.
std::string displayProblem()
{
    return {};
}

unsigned int displayRefreshRate()
{
    DEVMODEA mode = {};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    // 0 and 1 stand for the hardware's default rate, which is not told.
    return mode.dmDisplayFrequency > 1 ? mode.dmDisplayFrequency : 0;
}

} // namespace Korvex::platform
