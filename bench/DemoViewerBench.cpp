// The replay viewer on the scripted hour: a seek to its end, and a frame at
// the fastest speed. They need a display (run them under Xvfb); without one
// they are skipped with a message.

#include "DemoBench.hpp"

#include "HeadlessDemo.hpp"
#include "TallowinReplays.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayViewer.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using TallowinBench::hasDisplay;
using TallowinBench::hourOfSteps;
using TallowinBench::pressSpace;
using TallowinBench::recordHour;

namespace {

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

} // namespace
