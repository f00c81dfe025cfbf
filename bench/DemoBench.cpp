// The demo's cost per step without drawing (recording and playing back), and
// per drawn frame against a bare SFML loop that draws the same picture; the
// program ends with the ratio of the two frame times.
//
// The frame benchmarks need a display (run them under Xvfb); without one they
// are skipped with a message.

#include "DemoInputs.hpp"
#include "HeadlessDemo.hpp"
#include "TallowinReplays.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>
#include <Korvex/ReplayViewer.hpp>
#include <Korvex/SystemFont.hpp>

#include <SFML/Graphics.hpp>

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An hour of play at 60 steps per second.
constexpr int hourOfSteps = 216000;

struct Axes {
    signed char horizontal;
    signed char vertical;
};

// A user's hour: the arrows change every few steps on average, with the odd
// long pause, starting with Right so that the first step starts the recording.
const std::vector<Axes>& scriptedHour()
{
    static const std::vector<Axes> script = [] {
        std::mt19937 random(2024);
        std::vector<Axes> steps;
        Axes now{1, 0};
        for (int i = 0; i < hourOfSteps; ++i) {
            if (i > 0 && random() % 8 == 0) {
                const auto value = static_cast<signed char>(static_cast<int>(random() % 3) - 1);
                (random() % 2 ? now.horizontal : now.vertical) = value;
            }
            if (i % 20000 > 19500)
                now = {0, 0};
            steps.push_back(now);
        }
        return steps;
    }();
    return script;
}

// The scripted hour in a fresh headless demo, up to the step before SPACE.
void recordHour(Tallowin::HeadlessDemo& demo)
{
    for (const Axes& scripted : scriptedHour()) {
        demo.keys.horizontal = scripted.horizontal;
        demo.keys.vertical = scripted.vertical;
        demo.step();
    }
}

// SPACE: the recording stops and the playback starts.
void pressSpace(Tallowin::HeadlessDemo& demo)
{
    demo.keys = {0, 0, true};
    demo.step();
    demo.keys.space = false;
}

void perStep(benchmark::State& state, double stepsPerIteration)
{
    state.counters["per_step"] = benchmark::Counter(
        stepsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StepWhileRecording(benchmark::State& state)
{
    std::unique_ptr<Tallowin::HeadlessDemo> demo;
    for (auto _ : state) {
        state.PauseTiming();
        demo = std::make_unique<Tallowin::HeadlessDemo>();
        state.ResumeTiming();
        recordHour(*demo);
    }
    if (demo->state().getPhase() != 1)
        state.SkipWithError("the scripted hour did not record");
    state.counters["stream_bytes"] = static_cast<double>(demo->state().getRecordingSize());
    perStep(state, hourOfSteps);
}
BENCHMARK(BM_StepWhileRecording)->Unit(benchmark::kMillisecond);

void BM_StepWhilePlayingBack(benchmark::State& state)
{
    std::unique_ptr<Tallowin::HeadlessDemo> demo;
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        demo = std::make_unique<Tallowin::HeadlessDemo>();
        recordHour(*demo);
        pressSpace(*demo);
        state.ResumeTiming();
        while (demo->state().getPhase() == 2) {
            demo->step();
            ++steps;
        }
    }
    if (steps != static_cast<long>(state.iterations()) * hourOfSteps)
        state.SkipWithError("the playback did not last exactly the recorded hour");
    perStep(state, hourOfSteps);
}
BENCHMARK(BM_StepWhilePlayingBack)->Unit(benchmark::kMillisecond);

// The same hour with the replay service taking a checkpoint every 60 steps,
// as a recording saved with --save-replays has them.
void BM_StepWhileRecordingWithCheckpoints(benchmark::State& state)
{
    Korvex::ReplayService replays(Tallowin::replayGame());
    std::unique_ptr<Tallowin::HeadlessDemo> demo;
    for (auto _ : state) {
        state.PauseTiming();
        if (demo)
            replays.unwatch(demo->engine());
        demo = std::make_unique<Tallowin::HeadlessDemo>();
        replays.watch(demo->engine());
        state.ResumeTiming();
        recordHour(*demo);
    }
    const Korvex::Replay replay = replays.replayOf(demo->state().getRecordingBytes(), demo->state());
    if (demo->state().getPhase() != 1 || replay.checkpoints.size() + 1 < hourOfSteps / 60)
        state.SkipWithError("the scripted hour did not record with its checkpoints");
    replays.unwatch(demo->engine());
    perStep(state, hourOfSteps);
}
BENCHMARK(BM_StepWhileRecordingWithCheckpoints)->Unit(benchmark::kMillisecond);

// The hour once more with the recording journaled into a directory as
// --save-replays does (Arg 1) or not (Arg 0): what a step costs on average,
// and the slowest step of all, taken while the journal's thread writes and
// flushes to the disk beside it.
void BM_StepWhileRecordingJournaled(benchmark::State& state)
{
    const bool journaled = state.range(0) != 0;
    const boost::filesystem::path directory =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("korvex-bench-%%%%-%%%%");
    Korvex::ReplayService replays(Tallowin::replayGame());
    if (journaled)
        replays.saveInto(directory.string());
    std::unique_ptr<Tallowin::HeadlessDemo> demo;
    std::chrono::steady_clock::duration worst{};
    for (auto _ : state) {
        state.PauseTiming();
        if (demo)
            replays.unwatch(demo->engine());
        demo = std::make_unique<Tallowin::HeadlessDemo>();
        replays.watch(demo->engine());
        state.ResumeTiming();
        for (const Axes& scripted : scriptedHour()) {
            demo->keys.horizontal = scripted.horizontal;
            demo->keys.vertical = scripted.vertical;
            const auto before = std::chrono::steady_clock::now();
            demo->step();
            worst = std::max(worst, std::chrono::steady_clock::now() - before);
        }
    }
    replays.syncJournal();
    replays.unwatch(demo->engine());
    if (demo->state().getPhase() != 1)
        state.SkipWithError("the scripted hour did not record");
    state.counters["worst_step_us"] =
        static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(worst).count());
    perStep(state, hourOfSteps);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(directory, ignored);
}
BENCHMARK(BM_StepWhileRecordingJournaled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The step in which SPACE stops a recording of a minute and the service saves
// it into a directory on the disk of the working directory (/tmp may be
// memory): its mean and its slowest, which is what the frame that stops a
// recording waits for.
void BM_StepThatStopsAndSaves(benchmark::State& state)
{
    const boost::filesystem::path directory =
        boost::filesystem::current_path() / boost::filesystem::unique_path("korvex-bench-%%%%-%%%%");
    Korvex::ReplayService replays(Tallowin::replayGame());
    replays.saveInto(directory.string());
    std::chrono::steady_clock::duration worst{};
    std::chrono::steady_clock::duration total{};
    long saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tallowin::HeadlessDemo demo;
        replays.watch(demo.engine());
        demo.state().setOnRecordingStopped(
            [&replays, &demo](const std::string& stream, sf::Vector2f) { replays.save(stream, demo.state()); });
        for (int i = 0; i < 3600; ++i) {
            demo.keys.horizontal = static_cast<signed char>(i / 30 % 3 - 1);
            demo.step();
        }
        demo.keys = {0, 0, true};
        state.ResumeTiming();
        const auto before = std::chrono::steady_clock::now();
        demo.step();
        const auto took = std::chrono::steady_clock::now() - before;
        state.PauseTiming();
        worst = std::max(worst, took);
        total += took;
        ++saves;
        if (demo.state().getPhase() != 2)
            state.SkipWithError("SPACE did not stop the recording");
        replays.unwatch(demo.engine());
        state.ResumeTiming();
    }
    const auto microseconds = [](std::chrono::steady_clock::duration time) {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(time).count());
    };
    if (replays.finishSaves().size() != static_cast<std::size_t>(saves))
        state.SkipWithError("a replay was not saved");
    state.counters["mean_us"] = microseconds(total) / static_cast<double>(std::max(saves, 1L));
    state.counters["worst_us"] = microseconds(worst);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(directory, ignored);
}
BENCHMARK(BM_StepThatStopsAndSaves)->Iterations(40)->Unit(benchmark::kMillisecond);

// The soak: a million steps of random sessions (arrows changing every few
// steps, pauses, keys held across the stop), recorded, then replayed through
// TallowinState and compared with what the recording did, step for step (by
// the digest of the ball's path), in steps per second.
constexpr long soakSteps = 1000000;

struct SoakSession {
    std::vector<Tallowin::DemoKeys> keys; // the first starts the recording, the last stops it
    std::string stream;
    Tallowin::ReplayOutcome recorded;
};

std::vector<SoakSession> soakSessions()
{
    std::mt19937 random(4242);
    auto axis = [&random] { return static_cast<signed char>(static_cast<int>(random() % 3) - 1); };
    std::vector<SoakSession> sessions;
    long total = 0;
    while (total < soakSteps) {
        SoakSession session;
        const long length = std::min<long>(500 + static_cast<long>(random() % 20000), soakSteps - total);
        Tallowin::DemoKeys now{1, 0, false};
        for (long i = 0; i < length; ++i) {
            if (i > 0 && random() % 6 == 0)
                (random() % 2 ? now.horizontal : now.vertical) = axis();
            if (random() % 2000 == 0)
                now = {}; // a pause until the next change
            session.keys.push_back(now);
        }
        session.keys.push_back({axis(), axis(), true});
        total += length;
        sessions.push_back(std::move(session));
    }
    return sessions;
}

// Records the session's keys into `demo`; fills in its stream and what the
// recording did. False when the phases did not follow the script.
bool record(Tallowin::HeadlessDemo& demo, SoakSession& session)
{
    Tallowin::PathDigest path;
    session.recorded = {};
    for (std::size_t i = 0; i + 1 < session.keys.size(); ++i) {
        demo.keys = session.keys[i];
        demo.step();
        path.add(demo.ballPosition());
        ++session.recorded.steps;
        session.recorded.finalPosition = demo.ballPosition();
    }
    session.recorded.pathDigest = path.value();
    demo.keys = session.keys.back();
    demo.step();
    session.stream = demo.state().getRecordingBytes();
    return demo.state().getPhase() == 2;
}

bool sameOutcome(const Tallowin::ReplayOutcome& a, const Tallowin::ReplayOutcome& b)
{
    return a.steps == b.steps && a.pathDigest == b.pathDigest && a.finalPosition == b.finalPosition;
}

void BM_SoakRecord(benchmark::State& state)
{
    std::vector<SoakSession> sessions = soakSessions();
    for (auto _ : state) {
        for (SoakSession& session : sessions) {
            state.PauseTiming();
            Tallowin::HeadlessDemo demo;
            state.ResumeTiming();
            if (!record(demo, session)) {
                state.SkipWithError("a soak session did not record as scripted");
                return;
            }
        }
    }
    state.counters["sessions"] = static_cast<double>(sessions.size());
    state.counters["steps_per_second"] =
        benchmark::Counter(static_cast<double>(soakSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SoakRecord)->Unit(benchmark::kMillisecond);

void BM_SoakReplay(benchmark::State& state)
{
    std::vector<SoakSession> sessions = soakSessions();
    for (SoakSession& session : sessions) {
        Tallowin::HeadlessDemo demo;
        if (!record(demo, session)) {
            state.SkipWithError("a soak session did not record as scripted");
            return;
        }
    }
    long mismatches = 0;
    for (auto _ : state) {
        for (const SoakSession& session : sessions) {
            state.PauseTiming();
            Tallowin::HeadlessDemo demo;
            state.ResumeTiming();
            mismatches += !sameOutcome(demo.replay(session.stream), session.recorded);
        }
    }
    if (mismatches != 0)
        state.SkipWithError("a replay did not retrace its recording");
    state.counters["sessions"] = static_cast<double>(sessions.size());
    state.counters["steps_per_second"] =
        benchmark::Counter(static_cast<double>(soakSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SoakReplay)->Unit(benchmark::kMillisecond);

// `tallowin --verify` of a replay file holding the scripted hour: reading the
// file, walking its stream, replaying it through TallowinState and checking
// the checkpoints (argument: steps between them; 0, none) and the digest, in
// steps per second.
void BM_VerifyHour(benchmark::State& state)
{
    const std::string path =
        (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("hour-%%%%%%%%.replay"))
            .string();
    {
        Korvex::ReplayGame game = Tallowin::replayGame();
        game.checkpointInterval = static_cast<std::uint32_t>(state.range(0));
        Korvex::ReplayService replays(game);
        Tallowin::HeadlessDemo demo;
        replays.watch(demo.engine());
        demo.state().setOnRecordingStopped([&](const std::string& stream, sf::Vector2f) {
            Korvex::ReplayFile::write(path, replays.replayOf(stream, demo.state()));
        });
        recordHour(demo);
        pressSpace(demo);
        replays.unwatch(demo.engine());
    }
    std::ostringstream out, error;
    int status = 0;
    Tallowin::VerifyRequest request;
    request.paths = {path};
    for (auto _ : state) {
        out.str("");
        status |= Tallowin::verifyReplays(request, out, error);
    }
    boost::filesystem::remove(path);
    const bool checked =
        state.range(0) == 0 || out.str().find("checkpoints: 3599 checkpoints") != std::string::npos;
    if (status != 0 || !checked ||
        out.str().find("steps: " + std::to_string(hourOfSteps) + "\n") == std::string::npos)
        state.SkipWithError(("the hour did not verify: " + out.str() + error.str()).c_str());
    state.counters["steps_per_second"] =
        benchmark::Counter(static_cast<double>(hourOfSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyHour)->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond);

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// One frame of the real program, as main() runs it: Engine::tick with real
// time, so a step (window events, the keyboard readers, the Print Screen
// test, the state's update) runs whenever 1/60 s has passed, and every tick
// draws the ball and the overlay through the render texture into the window.
void BM_DemoFrame(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60);
    // The frame's own cost, not the display's pace.
    engine.setFramePacing(Korvex::Engine::FramePacing::unbounded);
    Tallowin::bindDemoInputs(engine.getInputManager());
    engine.pushState<Tallowin::TallowinState>();
    engine.tick();
    const std::uint32_t stepsBefore = engine.getStepCount();
    for (auto _ : state)
        engine.tick();
    state.counters["steps_per_frame"] =
        static_cast<double>(engine.getStepCount() - stepsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DemoFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);

// The worst frame: one that also runs a step, every time (step-per-frame
// mode). A step asks the X server several questions synchronously (each key
// of the readers, the focus for each query, the pointer, Print Screen), which
// a frame without a step does not.
void BM_DemoFrameWithStep(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60, false, true);
    engine.setFramePacing(Korvex::Engine::FramePacing::unbounded);
    Tallowin::bindDemoInputs(engine.getInputManager());
    engine.pushState<Tallowin::TallowinState>();
    engine.tick();
    for (auto _ : state)
        engine.tick();
}
BENCHMARK(BM_DemoFrameWithStep)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);

// The scripted hour's demo stream, recorded once.
const std::string& hourStream()
{
    static const std::string stream = [] {
        Tallowin::HeadlessDemo demo;
        recordHour(demo);
        pressSpace(demo);
        return demo.state().getRecordingBytes();
    }();
    return stream;
}

// The real program playing the scripted hour, watched by the replay viewer.
struct WatchedHour {
    WatchedHour() : engine({800, 600}, "Marrowfen", 1.0f, 60), viewer(engine, Tallowin::replayGame())
    {
        const Korvex::ReplayGame& game = viewer.getGame();
        Korvex::State& state = game.start(engine);
        game.play(state, hourStream(), 0);
        engine.getInputManager().setRequireFocus(false);
        viewer.watch(hourStream(), 0);
        engine.advance(sf::Time::Zero);
    }
    Korvex::Engine engine;
    Korvex::ReplayViewer viewer;
};

// A seek to the end of the scripted hour, as `]` past the end or a seek far
// ahead makes it: the start state made again and 216,000 steps without
// drawing, then the frame's one draw.
void BM_ViewerSeekToEndOfHour(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    WatchedHour watched;
    const std::uint64_t total = watched.viewer.getTotalSteps();
    for (auto _ : state) {
        watched.viewer.seek(total);
        watched.engine.advance(sf::Time::Zero);
    }
    if (total + 1 < hourOfSteps || watched.engine.getInputManager().isPlaying())
        state.SkipWithError("the seek did not reach the end of the hour");
    state.counters["steps"] = static_cast<double>(total);
}
BENCHMARK(BM_ViewerSeekToEndOfHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of the watched hour at 64x: 1/60 s of real time, so 64 steps, and
// the draw with the progress line and the inputs on screen. Under 16.7 ms
// the demo keeps 60 frames a second.
void BM_ViewerFrameAt64x(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    WatchedHour watched;
    for (int i = 0; i < Korvex::ReplayViewer::fastest; ++i)
        watched.viewer.faster();
    watched.viewer.setShowInputs(true);
    const std::uint32_t stepsBefore = watched.engine.getStepCount();
    for (auto _ : state) {
        watched.engine.advance(watched.engine.getTimeStep());
        if (!watched.engine.getInputManager().isPlaying()) {
            state.SkipWithError("the hour ran out");
            break;
        }
    }
    state.counters["steps_per_frame"] = static_cast<double>(watched.engine.getStepCount() - stepsBefore) /
                                        static_cast<double>(state.iterations());
    state.counters["frames_per_second"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ViewerFrameAt64x)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The same picture without the engine: a window, a render texture, a white
// disc of radius 16 at the centre and the waiting phase's overlay text,
// drawn into the texture and shown through a sprite, events drained.
void BM_BareSfmlFrame(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (run under Xvfb)");
        return;
    }
    sf::RenderWindow window(sf::VideoMode(800, 600, 32), "Marrowfen", sf::Style::Close);
    sf::RenderTexture target;
    if (!target.create(800, 600)) {
        state.SkipWithError("no render texture");
        return;
    }
    sf::Sprite sprite(target.getTexture());

    sf::CircleShape disc(16.0f);
    disc.setFillColor(sf::Color::White);
    disc.setOrigin(8.0f, 8.0f);
    disc.setPosition(400.0f, 300.0f);

    sf::Font font;
    font.loadFromFile(Korvex::findSystemFont("Arial"));
    sf::Text text;
    text.setFont(font);
    text.setFillColor(sf::Color::White);
    text.setOutlineColor(sf::Color::Black);
    text.setOutlineThickness(1.0f);
    text.setCharacterSize(16);
    text.setPosition(10.0f, 10.0f);
    const std::string overlay = "Use arrow keys to move the ball.\n"
                                "Recording will start as soon as you move the ball or press SPACE.\n"
                                "Replay file is 0 bytes.";

    for (auto _ : state) {
        sf::Event event;
        while (window.pollEvent(event)) {
        }
        target.clear(sf::Color::Black);
        target.draw(disc);
        text.setString(overlay);
        target.draw(text);
        target.display();
        window.clear(sf::Color::Black);
        window.draw(sprite);
        window.display();
    }
}
BENCHMARK(BM_BareSfmlFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Repetitions(6)
    ->ReportAggregatesOnly(true);

// The console table, plus the ratio of the two frame loops' median real
// times once both have run.
class FrameRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double bare = medians["BM_BareSfmlFrame"];
        if (bare <= 0)
            return;
        for (const char* name : {"BM_DemoFrame", "BM_DemoFrameWithStep"}) {
            if (medians[name] > 0)
                GetOutputStream() << "Frame time, " << name
                                  << " / BM_BareSfmlFrame (medians): " << medians[name] / bare
                                  << " (target at most 1.10)\n";
        }
    }

  private:
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    // The frame loops share the machine and the display with whatever else
    // runs: interleave their repetitions so that both see the same load.
    // Flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    FrameRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
