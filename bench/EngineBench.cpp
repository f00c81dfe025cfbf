// The engine's own cost per fixed step and per tick, with a state that does
// nothing and no window: what remains is the loop, the stack and the clock.
#include <Korvex/Engine.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

class EmptyState : public Korvex::State {
  public:
    explicit EmptyState(Korvex::Engine* runner) : State(runner) {}
    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "EmptyState"; }
};

// advance() with the clamped 250 ms: fifteen steps per call.
void headlessSteps(benchmark::State& state)
{
    Korvex::Engine engine({800, 600}, "bench", 1.0f, 60, true);
    engine.pushState<EmptyState>();
    engine.advance(sf::Time::Zero);
    const std::uint32_t before = engine.getStepCount();
    for (auto _ : state)
        engine.advance(sf::milliseconds(250));
    const double steps = engine.getStepCount() - before;
    state.counters["steps_per_tick"] = steps / static_cast<double>(state.iterations());
    // An inverted rate: seconds of CPU per step, printed with its SI prefix (n).
    state.counters["seconds_per_step"] =
        benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(headlessSteps);

// One step per tick: the per-tick overhead around a single step.
void headlessTickOneStep(benchmark::State& state)
{
    Korvex::Engine engine({800, 600}, "bench", 1.0f, 60, true);
    engine.pushState<EmptyState>();
    engine.advance(sf::Time::Zero);
    for (auto _ : state)
        engine.advance(sf::microseconds(16666));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(headlessTickOneStep);

// Step-per-frame mode through tick(), which leaves the clock alone.
void stepPerFrameTick(benchmark::State& state)
{
    Korvex::Engine engine({800, 600}, "bench", 1.0f, 60, true, true);
    engine.pushState<EmptyState>();
    for (auto _ : state)
        engine.tick();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(stepPerFrameTick);

// The real tick(): the clock read adds to the per-tick cost.
void headlessTickWithClock(benchmark::State& state)
{
    Korvex::Engine engine({800, 600}, "bench", 1.0f, 60, true);
    engine.pushState<EmptyState>();
    for (auto _ : state)
        engine.tick();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(headlessTickWithClock);

} // namespace
