#include "platform/PrintScreenKey.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace Korvex::platform {

// One connection for the engine's whole life: opening a display per step
// would cost a round trip and a socket every step.
struct PrintScreenKey::Connection {
    Display* display = nullptr;
    KeyCode keycode = 0;
};

PrintScreenKey::PrintScreenKey() : connection(std::make_unique<Connection>())
{
    connection->display = XOpenDisplay(nullptr);
    if (connection->display)
        connection->keycode = XKeysymToKeycode(connection->display, XK_Print);
}

PrintScreenKey::~PrintScreenKey()
{
    if (connection->display)
        XCloseDisplay(connection->display);
}

bool PrintScreenKey::isDown()
{
    if (!connection->display || connection->keycode == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(connection->display, keys);
    const unsigned code = connection->keycode;
    return (keys[code / 8] & (1 << (code % 8))) != 0;
}

} // namespace Korvex::platform
