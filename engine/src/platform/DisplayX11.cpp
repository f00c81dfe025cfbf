/*
 * Answers both display questions over an Xlib connection that each call opens for itself and drops
 * on return, so nothing is kept between calls. For the rate, XRandR names the mode each lit CRTC
 * runs, the screen's mode list gives that mode's timings, and modeRate() turns them into pictures
 * a second.
 */
#include "platform/Display.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <memory>

namespace Korvex::platform {
namespace {

struct DisplayCloser {
    // unique_ptr skips this for a null pointer, so a failed XOpenDisplay() closes nothing.
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// The refresh rate of one mode: pixels a second over pixels a picture.
double modeRate(const XRRModeInfo& mode)
{
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2;
    // An interlaced picture pass carries half the lines: 74250000 dots over 2200 x 562.5 (vTotal
    // 1125) gives 60.
    if (mode.modeFlags & RR_Interlace)
        lines /= 2;
    if (mode.hTotal == 0 || lines <= 0)
        return 0;
    return static_cast<double>(mode.dotClock) / (mode.hTotal * lines);
}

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

unsigned int displayRefreshRate()
{
    const DisplayConnection display(XOpenDisplay(nullptr));
    if (!display)
        return 0;
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase))
        return 0;
    const Window root = DefaultRootWindow(display.get());
    // Declared after the connection, so freed before it closes; the Current call does not make the
    // server probe its outputs again.
    const std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
        XRRGetScreenResourcesCurrent(display.get(), root), &XRRFreeScreenResources);
    if (!resources)
        return 0;

    // The primary output's picture when there is one, else the first lit
    // one: a window opens on the primary screen.
    const RROutput primary = XRRGetOutputPrimary(display.get(), root);
    double rate = 0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        const std::unique_ptr<XRRCrtcInfo, decltype(&XRRFreeCrtcInfo)> crtc(
            XRRGetCrtcInfo(display.get(), resources.get(), resources->crtcs[i]), &XRRFreeCrtcInfo);
        if (!crtc || crtc->mode == None)
            continue;
        double crtcRate = 0;
        for (int m = 0; m < resources->nmode; ++m)
            if (resources->modes[m].id == crtc->mode)
                crtcRate = modeRate(resources->modes[m]);
        bool showsPrimary = false;
        // Without a primary output no CRTC matches here, and the first rate found below is used.
        for (int o = 0; o < crtc->noutput; ++o)
            showsPrimary = showsPrimary || crtc->outputs[o] == primary;
        if (showsPrimary)
            return static_cast<unsigned int>(std::lround(crtcRate));
        if (rate == 0)
            rate = crtcRate;
    }
    // 59.94 becomes 60; with nothing lit the rate is still 0.
    return static_cast<unsigned int>(std::lround(rate));
}

} // namespace Korvex::platform
