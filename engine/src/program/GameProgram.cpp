#include <Korvex/GameProgram.hpp>

#include <Korvex/Engine.hpp>
#include <Korvex/ErrorNotice.hpp>
#include <Korvex/GuardedRun.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/ReplayReport.hpp>
#include <Korvex/ReplayViewer.hpp>
#include <Korvex/StandardStreams.hpp>
#include <Korvex/StopSignals.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

namespace Korvex {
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

int runGameProgram(const GameProgram& program, int argc, char* argv[], const std::function<void()>& exiting)
{
    // Before anything opens a file that could take the place of a closed
    // standard output, and with its reports failing if it was closed.
    guardStandardStreams();
    // The command line is checked before anything opens or is written.
    GameCommandLine options;
    std::optional<ReplayGame> game;
    try {
        options = parseGameCommandLine(argc, argv, program.switches);
        if (!options.help)
            game = program.game(options);
    } catch (const UsageError& error) {
        std::cerr << program.name << ": " << error.what() << '\n' << program.usage;
        return 2;
    }
    if (options.help) {
        std::cout << program.usage;
        std::cout.flush();
        if (!std::cout) {
            std::cerr << program.name << ": the output could not be written\n";
            return 2;
        }
        return 0;
    }
    if (!options.verify.empty()) {
        keepLogsQuiet();
        VerifyRequest request;
        request.paths = options.verify;
        request.json = options.json;
        request.maxSteps = options.maxSteps.value_or(0);
        request.program = program.name;
        request.digestLabel = program.digestLabel;
        return verifyReplays(*game, request, std::cout, std::cerr);
    }
    ReplayService replays(std::move(*game));
    std::optional<Replay> toPlay;
    if (!options.play.empty()) {
        try {
            toPlay = replays.readToPlay(options.play);
        } catch (const std::exception& error) {
            std::cerr << program.name << ": " << error.what() << '\n';
            return 2;
        }
    }

    if (!hasDisplay()) {
        std::cerr << program.name
                  << ": no X display is set (DISPLAY is empty); run it on an X desktop or through "
                     "XWayland, or under Xvfb: Xvfb :99 & DISPLAY=:99 "
                  << program.name << '\n';
        return 1;
    }

    // Logging comes first so that everything after it is recorded; when it
    // cannot be set up the user still has to hear why the program ends.
    try {
        init_logging(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "Failed to set up logging: " << error.what() << '\n';
        showErrorNotice(error.what());
        return 1;
    }

    replays.saveInto(options.saveReplays);
    // What an earlier run left behind when it ended early becomes replays
    // before anything new is recorded.
    if (!options.saveReplays.empty())
        ReplayService::recover(options.saveReplays, [](const Recovery& result) {
            if (result.outcome == Recovery::Outcome::recovered ||
                result.outcome == Recovery::Outcome::alreadySaved ||
                result.outcome == Recovery::Outcome::inUse)
                LOG(INFO) << result.message;
            else
                LOG(WARNING) << result.message;
        });

    const int status = runGuarded([&] {
        const ReplayGame& stated = replays.getGame();
        Engine engine(program.size, program.title, 1.0f, stated.stepsPerSecond);
        State& state = stated.start(engine);
        if (toPlay) {
            // Begun in a step, as the recording was (and as a seek plays it),
            // never in the state's first update.
            engine.begin();
            stated.play(state, toPlay->stream, toPlay->seed);
        }
        replays.watch(engine);
        ReplayViewer viewer(engine, stated);
        viewer.setShowInputs(options.showInputs);
        if (toPlay)
            viewer.watch(toPlay->stream, toPlay->seed);
        // A seek replaces the state: the hook goes to each new one.
        const auto hook = [&program, &replays, &viewer](State& current) {
            if (program.hook)
                program.hook(current, replays, viewer);
        };
        hook(state);
        viewer.setOnRestart(hook);
        engine.running = true;
        while (engine.running)
            engine.tick();
        // Escape, the close button or a stop signal in the middle of a
        // recording: it is kept as if the game had stopped it.
        replays.saveRecordingInProgress(engine);
    });
    // A stop signal ends the program below, where no destructor runs.
    replays.finishSaves();

    if (exiting)
        exiting();
    // Ended by a stop signal: as the signal would have ended it.
    StopSignals::endAsReceived();
    return status;
}

} // namespace Korvex
