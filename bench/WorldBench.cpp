// Costs of the world's per-entity work, reported per entity, and the memory
// one entity with a transform and a behaviour takes. The *Floor benchmarks do
// the commit's and the behaviour update's work over plain vectors: what that
// work costs on this machine without a world around it.
#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/TransformSystem.hpp>
#include <Korvex/WorldState.hpp>

#include "support/AllocationFailure.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Every allocation goes through the test suite's replaced operator new
// (tests/support/AllocationFailure.cpp), which counts the bytes alive.
std::size_t liveBytes()
{
    return KorvexTest::AllocationFailure::liveBytes();
}

#if defined(__GLIBC__)
// Each iteration builds a world and frees it again. By default glibc gives
// freed memory back to the system, so every iteration would fault the whole
// world in anew, and on a virtual machine a page fault can cost more than
// the work measured here. Keep freed memory in the process, as a running
// game keeps its heap.
const bool heapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    return true;
}();
#endif

const sf::Time step = sf::microseconds(16666);

class BenchState : public Korvex::WorldState {
  public:
    BenchState() : WorldState(nullptr)
    {
        world.addSystem<Korvex::SpecializationSystem>();
        world.addSystem<Korvex::TransformSystem>();
    }
    using WorldState::world;
};

// A trivial behaviour: nudges its entity every step.
class Drifter : public Korvex::Specialization {
  public:
    /// For the floor loops, which have no entity to look the transform up in.
    explicit Drifter(Korvex::TransformComponent* floorTransform = nullptr) : transform(floorTransform) {}

    void initialize() override { transform = entity->getComponent<Korvex::TransformComponent>(); }
    void update(sf::Time dt) override { transform->positionDelta.x = dt.asSeconds(); }

  private:
    Korvex::TransformComponent* transform;
};

std::vector<Korvex::EntityID> populate(Korvex::World& world, int count)
{
    std::vector<Korvex::EntityID> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Korvex::EntityID id = world.createEntity();
        world.attachComponent<Korvex::TransformComponent>(id);
        world.attachComponent<Korvex::SpecializationComponent>(id).setSpecialization(
            std::make_unique<Drifter>());
        world.registerEntity(id);
        ids.push_back(id);
    }
    return ids;
}

// Reports the loop's time divided by the number of entities, in nanoseconds.
void reportPerEntity(benchmark::State& state, int entities)
{
    state.counters["ns_per_entity"] =
        benchmark::Counter(static_cast<double>(entities) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreateAttachRegisterUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    double bytesPerEntity = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto owner = std::make_unique<BenchState>();
        Korvex::World& world = owner->world;
        world.update(step);
        const std::size_t before = liveBytes();
        state.ResumeTiming();

        populate(world, count);
        world.update(step);

        state.PauseTiming();
        // The ids vector is gone by now: what is left belongs to the world.
        bytesPerEntity = static_cast<double>(liveBytes() - before) / count;
        owner.reset();
        state.ResumeTiming();
    }
    reportPerEntity(state, count);
    state.counters["bytes_per_entity"] = bytesPerEntity;
}
BENCHMARK(BM_CreateAttachRegisterUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DestroyAllAndUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto owner = std::make_unique<BenchState>();
        Korvex::World& world = owner->world;
        const std::vector<Korvex::EntityID> ids = populate(world, count);
        world.update(step);
        state.ResumeTiming();

        for (Korvex::EntityID id : ids)
            world.destroyEntity(id);
        world.update(step);

        state.PauseTiming();
        owner.reset();
        state.ResumeTiming();
    }
    reportPerEntity(state, count);
}
BENCHMARK(BM_DestroyAllAndUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TransformCommit(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchState owner;
    populate(owner.world, count);
    owner.world.update(step);
    Korvex::TransformSystem& transforms = *owner.world.getSystem<Korvex::TransformSystem>();
    for (auto _ : state)
        transforms.preUpdate();
    reportPerEntity(state, count);
}
BENCHMARK(BM_TransformCommit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The floor of the commit: the same work on the same component values, held
// in a plain vector instead of a world.
void BM_TransformCommitFloor(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<Korvex::TransformComponent> transforms(static_cast<std::size_t>(count));
    for (auto _ : state) {
        for (Korvex::TransformComponent& transform : transforms) {
            if (!transform.enabled)
                continue;
            transform.position += transform.positionDelta;
            transform.rotation += transform.rotationDelta;
            transform.positionDelta = {0, 0};
            transform.rotationDelta = 0;
            transform.skipInterpolation = false;
        }
        benchmark::ClobberMemory();
    }
    reportPerEntity(state, count);
}
BENCHMARK(BM_TransformCommitFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SpecializationUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchState owner;
    populate(owner.world, count);
    owner.world.update(step);
    Korvex::SpecializationSystem& behaviours = *owner.world.getSystem<Korvex::SpecializationSystem>();
    for (auto _ : state)
        behaviours.update(step);
    reportPerEntity(state, count);
}
BENCHMARK(BM_SpecializationUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The floor of the behaviour update: the same virtual call on the same
// behaviours, their components and transforms held in plain vectors.
void BM_SpecializationUpdateFloor(benchmark::State& state)
{
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    std::vector<Korvex::TransformComponent> transforms(count);
    std::vector<Korvex::SpecializationComponent> components(count);
    for (std::size_t i = 0; i < count; ++i)
        components[i].setSpecialization(std::make_unique<Drifter>(&transforms[i]));
    for (auto _ : state) {
        for (Korvex::SpecializationComponent& component : components)
            if (component.enabled)
                component.getSpecialization()->update(step);
        benchmark::ClobberMemory();
    }
    reportPerEntity(state, static_cast<int>(count));
}
BENCHMARK(BM_SpecializationUpdateFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
