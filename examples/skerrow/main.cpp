// Skerrow: a top-down arena where the player's craft holds off waves of
// drones. The command line is a few lines for now: the switches that save,
// play and verify replays are the engine's to give.

#include "SkerrowInputs.hpp"
#include "SkerrowState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ErrorNotice.hpp>
#include <Korvex/Logging.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char* const usageText =
    "Usage: skerrow [--swarm N]\n"
    "  --swarm N   start every game with N drones already in the arena (a stress run)\n"
    "  --help      print this and exit\n"
    "Keys: WASD or the arrow keys fly, the mouse aims, the left button or SPACE fires,\n"
    "R ends the game (after one, starts a new one), Escape quits.\n";

int usageError(const std::string& problem)
{
    std::cerr << "skerrow: " << problem << '\n' << usageText;
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    Skerrow::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help") {
            std::cout << usageText;
            return 0;
        }
        if (word == "--swarm") {
            if (i + 1 == argc)
                return usageError("--swarm needs a number of drones");
            const std::string count = argv[++i];
            char* end = nullptr;
            const long drones = std::strtol(count.c_str(), &end, 10);
            if (count.empty() || *end != '\0' || drones < 0 || drones > 1000000)
                return usageError("--swarm takes a number of drones from 0 to 1000000, not \"" + count +
                                  "\"");
            options.swarm = static_cast<int>(drones);
            continue;
        }
        // The logging library reads its own switches (-v, --v=N, ...).
        if (word.rfind("-v", 0) == 0 || word.rfind("--v", 0) == 0 ||
            word.rfind("--default-log-file", 0) == 0 || word.rfind("--logging-flags", 0) == 0)
            continue;
        return usageError("unknown argument \"" + word + "\"");
    }

    // The window library opens its windows through X11 alone.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::cerr << "skerrow: no X display is set (DISPLAY is empty); run it on an X desktop or through "
                     "XWayland, or under Xvfb: Xvfb :99 & DISPLAY=:99 skerrow\n";
        return 1;
    }

    try {
        Korvex::init_logging(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Failed to set up logging: " << error.what() << '\n';
        Korvex::showErrorNotice(error.what());
        return 1;
    }

    std::string failure;
    try {
        Korvex::Engine engine(
            {static_cast<int>(Skerrow::Rules::arenaWidth), static_cast<int>(Skerrow::Rules::arenaHeight)},
            "Skerrow", 1.0f, Skerrow::Rules::stepsPerSecond);
        Skerrow::bindSkerrowInputs(engine.getInputManager());
        engine.pushState<Skerrow::SkerrowState>(options);
        engine.running = true;
        while (engine.running)
            engine.tick();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        LOG(FATAL) << failure;
        Korvex::showErrorNotice(failure);
        return 1;
    }
    LOG(INFO) << "Exiting";
    return 0;
}
