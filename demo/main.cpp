#include <Korvex/Engine.hpp>
#include <Korvex/ErrorNotice.hpp>
#include <Korvex/Logging.hpp>

#include <SFML/Graphics/RenderTarget.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// Keeps the window running until the demo's own state takes its place.
class PlaceholderState : public Korvex::State {
public:
    explicit PlaceholderState(Korvex::Engine* engine) : State(engine) {}
    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "PlaceholderState"; }
};

bool hasDisplay()
{
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    if (!hasDisplay()) {
        std::cerr << "tallowin: no display is set (DISPLAY is empty); run it on a desktop, or under Xvfb: "
                     "Xvfb :99 & DISPLAY=:99 tallowin\n";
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

    int status = 0;
    try {
        Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60);
        engine.pushState<PlaceholderState>();
        engine.running = true;
        while (engine.running)
            engine.tick();
    } catch (const std::runtime_error& error) {
        LOG(FATAL) << error.what();
        Korvex::showErrorNotice(error.what());
        status = 1;
    }

    LOG(INFO) << "Exiting";
    return status;
}
