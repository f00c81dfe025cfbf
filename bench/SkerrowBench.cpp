// Skerrow's costs: a headless step with thousands of live objects while a
// bot shoots into the swarm (objects made and removed all the time), the
// verification of a ten-minute replay of wave-5 play, and a drawn frame
// with ten thousand objects in a real window.
//
// The frame benchmarks need a display (run them under Xvfb); without one
// they are skipped with a message.

#include "CraftSystem.hpp"
#include "DroneSystem.hpp"
#include "HeadlessSkerrow.hpp"
#include "ShotSystem.hpp"
#include "SkerrowInputs.hpp"
#include "SkerrowState.hpp"
#include "WaveSystem.hpp"

#include <Korvex/Engine.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Skerrow::HeadlessSkerrow;
using Skerrow::Options;

// A player that never stops: the craft flies a rough circle about the
// arena, the pointer sweeps around it and fire stays down, so shots go into
// the swarm from every side and drones split and break up all the time.
class Bot {
  public:
    void play(Skerrow::Controls& controls)
    {
        static const signed char across[] = {1, 1, 0, -1, -1, -1, 0, 1};
        static const signed char down[] = {0, 1, 1, 1, 0, -1, -1, -1};
        const int heading = (steps / 40) % 8;
        controls.across = across[heading];
        controls.down = down[heading];
        const double angle = steps * 0.02;
        controls.pointer = {640 + static_cast<int>(400 * std::cos(angle)),
                            360 + static_cast<int>(300 * std::sin(angle))};
        controls.fire = true;
        ++steps;
    }

  private:
    int steps = 0;
};

// A game under way: begun by the bot's first move, with a fixed seed.
void begin(HeadlessSkerrow& game, Bot& bot)
{
    game.engine().getInputManager().setSeedSource([] { return std::uint64_t(20261217); });
    bot.play(game.controls);
    game.step();
}

// The live objects, and the newest id among them: ids are handed out one
// after the other, so its growth counts the objects made in between.
struct Census {
    std::size_t live = 0;
    Korvex::EntityID newest = 0;
};

template <class System> void countIn(Skerrow::SkerrowState& state, Census& census)
{
    const System* system = state.getWorld().getSystem<System>();
    if (system == nullptr)
        return;
    for (const auto& member : system->getMembers())
        if (member.live()) {
            ++census.live;
            census.newest = std::max(census.newest, member.id);
        }
}

Census countObjects(Skerrow::SkerrowState& state)
{
    Census census;
    countIn<Skerrow::DebrisSystem>(state, census);
    countIn<Skerrow::DroneSystem>(state, census);
    countIn<Skerrow::ShotSystem>(state, census);
    countIn<Skerrow::CraftSystem>(state, census);
    countIn<Skerrow::WaveSystem>(state, census);
    return census;
}

void perStep(benchmark::State& state, double stepsPerIteration)
{
    state.counters["per_step"] = benchmark::Counter(
        stepsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One step of a game with about range(0) live objects: a swarm of that many
// drones (lives enough never to lose), the bot firing two cannons into it.
// Each iteration is a second of the game (60 steps); per_step is the time
// of one. The counters say what the steps did: objects alive (on average),
// made and removed per second of the game.
void BM_Step(benchmark::State& state)
{
    Options options;
    options.swarm = static_cast<int>(state.range(0));
    options.firstWave = 2;
    options.lives = 1000000;
    HeadlessSkerrow game(options);
    Bot bot;
    begin(game, bot);
    // The swarm closes in and the shooting gets going.
    for (int i = 0; i < 300; ++i) {
        bot.play(game.controls);
        game.step();
    }

    Census before = countObjects(game.state());
    double live = 0;
    double made = 0;
    double removed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            bot.play(game.controls);
            game.step();
        }
        state.PauseTiming();
        const Census after = countObjects(game.state());
        const auto newlyMade = static_cast<double>(after.newest - before.newest);
        live += static_cast<double>(after.live);
        made += newlyMade;
        removed += newlyMade - (static_cast<double>(after.live) - static_cast<double>(before.live));
        before = after;
        state.ResumeTiming();
    }
    perStep(state, 60);
    const auto seconds = static_cast<double>(state.iterations());
    state.counters["objects"] = live / seconds;
    state.counters["made_per_s"] = made / seconds;
    state.counters["removed_per_s"] = removed / seconds;
}
BENCHMARK(BM_Step)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Ten minutes of a bot's play in wave 5 (lives enough to last them), as
// the game recorded it.
struct TenMinutes {
    Options options;
    std::string stream;
    std::uint64_t seed = 0;
    double objects = 0; // on average
};

constexpr int tenMinutes = 10 * 60 * 60;

const TenMinutes& tenMinutesOfWaveFive()
{
    static const TenMinutes recorded = [] {
        TenMinutes made;
        made.options.firstWave = 5;
        made.options.lives = 1000000;
        HeadlessSkerrow game(made.options);
        game.state().setOnRecordingStopped([&made](const std::string& stream, std::uint64_t seed) {
            made.stream = stream;
            made.seed = seed;
        });
        Bot bot;
        begin(game, bot);
        double objects = 0;
        for (int i = 0; i < tenMinutes; ++i) {
            bot.play(game.controls);
            game.step();
            if (i % 60 == 0)
                objects += static_cast<double>(game.state().countObjects());
        }
        made.objects = objects / (tenMinutes / 60);
        game.controls.newGame = true;
        game.step();
        return made;
    }();
    return recorded;
}

// What verifying that replay takes: a game made afresh without a window,
// the stream played from its seed as fast as it goes, the digest taken once
// a second as a replay's checkpoints are. real_time_x is how many times
// faster than the game's ten minutes it runs.
void BM_VerifyTenMinutesOfWaveFive(benchmark::State& state)
{
    const TenMinutes& replay = tenMinutesOfWaveFive();
    if (replay.stream.empty()) {
        state.SkipWithError("the ten minutes were not recorded");
        return;
    }
    std::uint64_t steps = 0;
    for (auto _ : state) {
        HeadlessSkerrow game(replay.options);
        // The digest once a second, as a replay's checkpoints are taken.
        const auto checkpoint = [&](std::uint64_t step) {
            if (step != 0 && step % 60 == 0)
                benchmark::DoNotOptimize(game.state().digest());
        };
        steps = game.replay(replay.stream, replay.seed, checkpoint).steps;
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["objects"] = replay.objects;
    state.counters["real_time_x"] =
        benchmark::Counter(static_cast<double>(steps) / 60, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyTenMinutesOfWaveFive)->Unit(benchmark::kSecond)->Iterations(1);

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// One frame of a game with range(0) drones (and the craft, the waves'
// first drones and whatever the first shots made), drawn into the window
// and shown: the engine's whole draw, without a step. The world stands
// still, so every frame draws the same picture. fps is frames a second of
// real time.
void BM_DrawnFrame(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display (DISPLAY is empty); run it under Xvfb");
        return;
    }
    Options options;
    options.swarm = static_cast<int>(state.range(0));
    options.lives = 1000000;
    Korvex::Engine engine(
        {static_cast<int>(Skerrow::Rules::arenaWidth), static_cast<int>(Skerrow::Rules::arenaHeight)},
        "Skerrow", 1.0f, Skerrow::Rules::stepsPerSecond);
    Korvex::InputManager& input = engine.getInputManager();
    input.setRequireFocus(false);
    Skerrow::Controls controls;
    Skerrow::bindControls(input, controls);
    Skerrow::SkerrowState& game = *engine.pushState<Skerrow::SkerrowState>(options);
    engine.running = true;
    Bot bot;
    for (int i = 0; i < 30; ++i) {
        bot.play(controls);
        engine.simulateStep(false);
    }
    const std::size_t objects = game.countObjects();
    for (auto _ : state)
        engine.advance(sf::Time::Zero);
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
// Real time: the software renderer draws on threads of its own, which the
// benchmark's own CPU time does not see.
BENCHMARK(BM_DrawnFrame)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
