#include "CommandLine.hpp"
#include "GuardedRun.hpp"
#include "TallowinReplays.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ErrorNotice.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/ReplayService.hpp>
#include <Korvex/ReplayViewer.hpp>
#include <Korvex/StandardStreams.hpp>
#include <Korvex/StopSignals.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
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

// --verify reports on the standard output and touches no file: the engine's
// own log lines go nowhere.
void keepLogsQuiet()
{
    el::Configurations quiet;
    quiet.setToDefault();
    quiet.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    quiet.setGlobally(el::ConfigurationType::ToFile, "false");
    el::Loggers::reconfigureLogger("default", quiet);
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file that could take the place of a closed
    // standard output, and with its reports failing if it was closed.
    Korvex::guardStandardStreams();
    // The command line is checked before anything opens or is written.
    Tallowin::CommandLine options;
    try {
        options = Tallowin::parseCommandLine(argc, argv);
    } catch (const Tallowin::UsageError& error) {
        std::cerr << "tallowin: " << error.what() << '\n' << Tallowin::usage("tallowin");
        return 2;
    }
    if (options.help) {
        std::cout << Tallowin::usage("tallowin");
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "tallowin: the output could not be written\n";
            return 2;
        }
        return 0;
    }
    if (!options.verify.empty()) {
        keepLogsQuiet();
        Tallowin::VerifyRequest request;
        request.paths = options.verify;
        request.json = options.json;
        request.maxSteps = options.maxSteps.value_or(0);
        return Tallowin::verifyReplays(request, std::cout, std::cerr);
    }
    Korvex::ReplayService replays(Tallowin::replayGame());
    std::optional<Korvex::Replay> toPlay;
    if (!options.play.empty()) {
        try {
            toPlay = replays.readToPlay(options.play);
        } catch (const std::exception& error) {
            std::cerr << "tallowin: " << error.what() << '\n';
            return 2;
        }
    }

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

    replays.saveInto(options.saveReplays);
    // What an earlier run left behind when it ended early becomes replays
    // before anything new is recorded.
    if (!options.saveReplays.empty())
        Korvex::ReplayService::recover(options.saveReplays, [](const Korvex::Recovery& result) {
            if (result.outcome == Korvex::Recovery::Outcome::recovered ||
                result.outcome == Korvex::Recovery::Outcome::alreadySaved ||
                result.outcome == Korvex::Recovery::Outcome::inUse)
                LOG(INFO) << result.message;
            else
                LOG(WARNING) << result.message;
        });

    const int status = Tallowin::runGuarded([&] {
        Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, replays.getGame().stepsPerSecond);
        Korvex::State& state = replays.getGame().start(engine);
        if (toPlay)
            replays.getGame().play(state, toPlay->stream, toPlay->seed);
        replays.watch(engine);
        Korvex::ReplayViewer viewer(engine, replays.getGame());
        viewer.setShowInputs(options.showInputs);
        if (toPlay)
            viewer.watch(toPlay->stream, toPlay->seed);
        // A seek replaces the state: the callback goes to each new one, and
        // saves through the state it was given, never a destroyed one.
        const auto hook = [&replays, &viewer](Korvex::State& current) {
            static_cast<Tallowin::TallowinState&>(current).setOnRecordingStopped(
                [&replays, &viewer, &current](const std::string& stream, sf::Vector2f) {
                    replays.save(stream, current);
                    viewer.watch(stream, current.getEngine()->getInputManager().getSeed());
                });
        };
        hook(state);
        viewer.setOnRestart(hook);
        engine.running = true;
        while (engine.running)
            engine.tick();
        // Escape, the close button or a stop signal in the middle of a
        // recording: it is kept as if SPACE had stopped it.
        replays.saveRecordingInProgress(engine);
    });
    // A stop signal ends the program below, where no destructor runs.
    replays.finishSaves();

    LOG(INFO) << "Exiting";
    // Ended by a stop signal: as the signal would have ended it.
    Korvex::StopSignals::endAsReceived();
    return status;
}
