#include "platform/Display.hpp"

#include <X11/Xlib.h>

#include <memory>

namespace Korvex::platform {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

} // namespace

std::string displayProblem()
{
    const std::string name = XDisplayName(nullptr);
    if (name.empty())
        return "no X display is set (DISPLAY is empty)";
    const DisplayConnection display(XOpenDisplay(nullptr));
    if (!display)
        return "no X server answers at the display \"" + name + "\"";
    return {};
}

} // namespace Korvex::platform
