#include "DemoInputs.hpp"
#include "GuardedRun.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ErrorNotice.hpp>
#include <Korvex/Logging.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

bool hasDisplay()
{
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    // The window library opens its windows through X11 alone; a Wayland
    // session serves only through XWayland, which sets DISPLAY.
    const char* display = std::getenv("DISPLAY");
    return display && *display;
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    if (!hasDisplay()) {
        std::cerr << "tallowin: no X display is set (DISPLAY is empty); run it on an X desktop or through "
                     "XWayland, or under Xvfb: Xvfb :99 & DISPLAY=:99 tallowin\n";
        return 1;
    }

    // Logging comes first so that everything after it is recorded; when it
    // cannot be set up the user still has to hear why the program ends.
    try {
        Korvex::init_logging(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Failed to set up logging: " << error.what() << '\n';
        Korvex::showErrorNotice(error.what());
        return 1;
    }

    const int status = Tallowin::runGuarded([&] {
        Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60);
        Tallowin::bindDemoInputs(engine.getInputManager());
        engine.pushState<Tallowin::TallowinState>();
        engine.running = true;
        while (engine.running)
            engine.tick();
    });

    LOG(INFO) << "Exiting";
    return status;
}
