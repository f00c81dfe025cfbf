// The demo's cost per step without drawing: recording, playing back, with
// the replay service's checkpoints and journal beside it, and the step that
// stops a recording and saves it.

#include "DemoBench.hpp"

#include "HeadlessDemo.hpp"
#include "TallowinReplays.hpp"
#include "TallowinState.hpp"

#include <Korvex/ReplayService.hpp>

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

using TallowinBench::Axes;
using TallowinBench::hourOfSteps;
using TallowinBench::perStep;
using TallowinBench::pressSpace;
using TallowinBench::recordHour;
using TallowinBench::scriptedHour;

namespace {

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

} // namespace
