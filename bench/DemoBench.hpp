#pragma once

// What the demo's benchmarks share: the scripted hour of play they record,
// play back and verify, and how they report a cost per step.

#include "HeadlessDemo.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace TallowinBench {

/// An hour of play at 60 steps per second.
inline constexpr int hourOfSteps = 216000;

/// The arrows held in one step: -1, 0 or 1 on each axis.
struct Axes {
    signed char horizontal;
    signed char vertical;
};

/// A user's hour: the arrows change every few steps on average, with the odd
/// long pause, starting with Right so that the first step starts the recording.
inline const std::vector<Axes>& scriptedHour()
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

/// The scripted hour in a fresh headless demo, up to the step before SPACE.
inline void recordHour(Tallowin::HeadlessDemo& demo)
{
    for (const Axes& scripted : scriptedHour()) {
        demo.keys.horizontal = scripted.horizontal;
        demo.keys.vertical = scripted.vertical;
        demo.step();
    }
}

/// SPACE: the recording stops and the playback starts.
inline void pressSpace(Tallowin::HeadlessDemo& demo)
{
    demo.keys = {0, 0, true};
    demo.step();
    demo.keys.space = false;
}

/// Reports the time of one step beside the benchmark's own, which covers
/// `stepsPerIteration` steps.
inline void perStep(benchmark::State& state, double stepsPerIteration)
{
    state.counters["per_step"] = benchmark::Counter(
        stepsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// Whether windows can be opened here: the frame benchmarks need them.
inline bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

} // namespace TallowinBench
