#include "InputManagerDisplay.hpp"

#include <X11/Xlib.h>

namespace KorvexTest {
namespace {

bool failed = false;

int recordError(Display*, XErrorEvent*)
{
    failed = true;
    return 0;
}

Display* display()
{
    static Display* const connection = XOpenDisplay(nullptr);
    return connection;
}

// Runs a request and waits for the server's answer, so the next query of the
// window library sees its effect; X errors become a false result instead of
// ending the process.
template <class Request> bool request(Request&& run)
{
    Display* connection = display();
    if (!connection)
        return false;
    failed = false;
    XErrorHandler previous = XSetErrorHandler(recordError);
    run(connection);
    XSync(connection, False);
    XSetErrorHandler(previous);
    return !failed;
}

} // namespace

bool focusWindow(sf::WindowHandle window)
{
    return request(
        [&](Display* connection) { XSetInputFocus(connection, window, RevertToNone, CurrentTime); });
}

bool dropFocus()
{
    return request([](Display* connection) { XSetInputFocus(connection, None, RevertToNone, CurrentTime); });
}

bool movePointer(sf::WindowHandle window, int x, int y)
{
    return request([&](Display* connection) { XWarpPointer(connection, None, window, 0, 0, 0, 0, x, y); });
}

} // namespace KorvexTest
