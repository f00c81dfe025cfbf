/*
 * Reads the key from the high bit of GetKeyState(), keeping nothing between calls.
 */
#include "platform/PrintScreenKey.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace Korvex::platform {

struct PrintScreenKey::Connection {};

PrintScreenKey::PrintScreenKey() = default;

// Defaulted here because unique_ptr needs Connection complete to delete it.
PrintScreenKey::~PrintScreenKey() = default;

bool PrintScreenKey::isDown()
{
    return (GetKeyState(VK_SNAPSHOT) & 0x8000) != 0;
}

} // namespace Korvex::platform
