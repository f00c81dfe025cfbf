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
#include <string>
#include <vector>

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

// One switch and what it does, the description's lines in a column of
// their own.
std::string switchLines(const std::string& name, const std::string& description)
{
    constexpr std::size_t column = 22;
    std::string lines = "  " + name;
    if (lines.size() + 2 > column)
        lines += '\n' + std::string(column, ' ');
    else
        lines.resize(column, ' ');
    for (const char c : description) {
        lines += c;
        if (c == '\n')
            lines += std::string(column, ' ');
    }
    return lines + '\n';
}

} // namespace

std::string usageText(const GameProgram& program)
{
    std::string own;
    std::string ownWithVerify;
    std::string ownLines;
    for (const GameSwitch& option : program.switches) {
        const std::string shown = "--" + option.name + ' ' + option.value;
        own += " [" + shown + ']';
        if (option.withVerify)
            ownWithVerify += " [" + shown + ']';
        ownLines += switchLines(shown, option.description);
    }
    const GameUsage& usage = program.usage;
    return "usage: " + program.name + own + " [--save-replays DIR] [--play FILE] [--show-inputs]\n" +
           "       " + program.name + " --verify [--json] [--max-steps N]" + ownWithVerify + " FILE|DIR...\n" +
           "\n" + ownLines + switchLines("--save-replays DIR", usage.saveReplays) +
           switchLines("--play FILE", "start by playing the replay FILE, then go on as usual") +
           switchLines("--show-inputs", "show the inputs and their values from the start (F1 toggles)") +
           switchLines("--verify FILE|DIR...", usage.verify) +
           switchLines("--json", "with --verify: one JSON document instead of lines") +
           switchLines("--max-steps N", "with --verify: refuse, before replaying, a replay that would\n"
                                        "run more than N steps, N 1 or more (default: one day at\n"
                                        "its step rate)") +
           switchLines("--help", "this text") + "\n" + usage.notes +
           "The logging switches -v, --verbose, --v=N, -vmodule=..., --default-log-file=...\n"
           "and --logging-flags=N work as well. Unknown switches exit with status 2.\n";
}

int runGameProgram(const GameProgram& program, int argc, char* argv[], const std::function<void()>& exiting)
{
    // Before anything opens a file that could take the place of a closed
    // standard output, and with its reports failing if it was closed.
    guardStandardStreams();
    // The command line is checked before anything opens or is written.
    GameCommandLine options;
    std::optional<ReplayGame> game;
    try {
        std::vector<std::string> switches;
        for (const GameSwitch& option : program.switches)
            switches.push_back(option.name);
        options = parseGameCommandLine(argc, argv, switches);
        if (!options.help)
            game = program.game(options);
    } catch (const UsageError& error) {
        std::cerr << program.name << ": " << error.what() << '\n' << usageText(program);
        return 2;
    }
    if (options.help) {
        std::cout << usageText(program);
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
