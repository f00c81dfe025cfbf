// What a Skerrow object costs in memory: a game with range(0) drones in the
// arena, measured in the bytes its allocations hold, against the same game
// without them, per drone. Every allocation goes through the test suite's
// replaced operator new (tests/support/AllocationFailure.cpp), which counts
// the bytes alive; a program of its own, so the speed benchmarks keep the
// ordinary allocator.
//
// The counters beside the total say where the bytes go: each piece a drone
// owns or takes a place in, as the types lay them out on this machine.

#include "DroneSystem.hpp"
#include "HeadlessSkerrow.hpp"
#include "Spawning.hpp"

#include "support/AllocationFailure.hpp"

#include <Korvex/EntityManager.hpp>
#include <Korvex/TransformSystem.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using Skerrow::HeadlessSkerrow;

// The bytes held by a game into which `drones` drones have flown, a few
// steps on: every drone has joined its systems and been through the
// collision grid. They enter as a wave's do, during the game, so that no
// storage is counted that a larger world once needed.
std::size_t bytesOfGame(int drones)
{
    const std::size_t before = KorvexTest::AllocationFailure::liveBytes();
    auto game = std::make_unique<HeadlessSkerrow>();
    game->engine().getInputManager().setSeedSource([] { return std::uint64_t(9); });
    game->controls.across = 1;
    game->step();
    game->controls.across = 0;
    Korvex::Random& random = game->engine().getRandom();
    for (int i = 0; i < drones; ++i) {
        const float x = random.uniformFloat(0.0f, Skerrow::Rules::arenaWidth);
        const float y = random.uniformFloat(0.0f, Skerrow::Rules::arenaHeight);
        Skerrow::spawnRandomDrone(game->state().getWorld(), {x, y}, random.direction());
    }
    for (int i = 0; i < 3; ++i)
        game->step();
    const std::size_t held = KorvexTest::AllocationFailure::liveBytes() - before;
    benchmark::DoNotOptimize(game);
    return held;
}

void BM_BytesPerDrone(benchmark::State& state)
{
    const int drones = static_cast<int>(state.range(0));
    double perDrone = 0;
    for (auto _ : state) {
        const std::size_t without = bytesOfGame(0);
        const std::size_t with = bytesOfGame(drones);
        perDrone = static_cast<double>(with - without) / drones;
    }
    state.counters["bytes_per_drone"] = perDrone;
    // The pieces, in bytes each.
    state.counters["entity_record"] = sizeof(Korvex::Entity);
    state.counters["id_index_slot"] = sizeof(Korvex::Entity*);
    state.counters["entity_list_slot"] = sizeof(Korvex::Entity*);
    state.counters["transform"] = sizeof(Korvex::TransformComponent);
    state.counters["drone"] = sizeof(Skerrow::Drone);
    state.counters["drone_system_member"] = sizeof(Skerrow::DroneSystem::Member);
    state.counters["transform_system_entry"] = 2 * sizeof(void*);
    state.counters["grid_places"] = 2 * (4 * sizeof(float) + sizeof(std::uint32_t));
}
BENCHMARK(BM_BytesPerDrone)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
