#include "platform/Display.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace Korvex::platform {

// A Windows desktop is always there to open a window on.
std::string displayProblem()
{
    return {};
}

} // namespace Korvex::platform
