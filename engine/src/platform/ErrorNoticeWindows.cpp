/*
 * Shows the notice through MessageBoxA, which returns 0 only when the box could not be shown.
 */
#include "platform/ErrorNotice.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace Korvex::platform {

bool showModalWarning(const std::string& caption, const std::string& text)
{
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONWARNING | MB_OK) != 0;
}

} // namespace Korvex::platform
