// The world benchmarks of WorldBench.cpp done with EnTT, linked into one
// program with them, so that a run with random interleaving measures both
// sides under the same load. Each BM_Entt_X does the work of the world's
// BM_X on EnTT's registry:
//
// - a transform and a behaviour are plain components with the data of the
//   engine's TransformComponent and SpecializationComponent; the behaviour
//   owns a polymorphic script, the same Drifter that nudges its transform
//   every step through a pointer it looked up once, compiled apart from the
//   loops that call it, as a game's behaviours are (in one file the compiler
//   would see the one script there is and call it without the vtable);
// - registering an entity queues it, and the step after the behaviours'
//   pass initialises the queued scripts, as the world lets newcomers join at
//   the end of a step; the behaviours' pass skips scripts not yet joined;
// - destroying an entity destroys it at once, the cheapest way EnTT offers,
//   where the world defers it to the end of the step;
// - the commit and the behaviour update are views over the components.
#include "WorldEnttBench.hpp"

#include "support/AllocationFailure.hpp"

#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>

#include <benchmark/benchmark.h>

#include <entt/entt.hpp>

#include <cstddef>
#include <memory>
#include <vector>

using EnttSide::Behaviour;
using EnttSide::Transform;

namespace {

const sf::Time step = sf::microseconds(16666);

struct Scene {
    entt::registry registry;
    std::vector<entt::entity> joining;

    entt::entity spawn()
    {
        const entt::entity entity = registry.create();
        registry.emplace<Transform>(entity);
        registry.emplace<Behaviour>(entity).script = EnttSide::makeDrifter();
        joining.push_back(entity);
        return entity;
    }

    void updateBehaviours(sf::Time dt)
    {
        registry.view<Behaviour>().each([dt](Behaviour& behaviour) {
            if (behaviour.enabled && behaviour.script->joined())
                behaviour.script->update(dt);
        });
    }

    void commit()
    {
        registry.view<Transform>().each([](Transform& transform) {
            if (!transform.enabled)
                return;
            transform.position += transform.positionDelta;
            transform.rotation += transform.rotationDelta;
            transform.positionDelta = {0, 0};
            transform.rotationDelta = 0;
            transform.skipInterpolation = false;
        });
    }

    // The world's update: the systems' passes, then the newcomers join.
    void update(sf::Time dt)
    {
        updateBehaviours(dt);
        if (joining.empty())
            return;
        for (entt::entity entity : joining)
            registry.get<Behaviour>(entity).script->join(registry, entity);
        // The world gives its marks' room back once they are applied.
        std::vector<entt::entity>().swap(joining);
    }
};

std::vector<entt::entity> populate(Scene& scene, int count)
{
    std::vector<entt::entity> entities;
    entities.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entities.push_back(scene.spawn());
    return entities;
}

std::size_t liveBytes()
{
    return KorvexTest::AllocationFailure::liveBytes();
}

void reportPerEntity(benchmark::State& state, int entities)
{
    state.counters["ns_per_entity"] =
        benchmark::Counter(static_cast<double>(entities) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Entt_CreateAttachRegisterUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    double bytesPerEntity = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        scene->update(step);
        const std::size_t before = liveBytes();
        state.ResumeTiming();

        populate(*scene, count);
        scene->update(step);

        state.PauseTiming();
        bytesPerEntity = static_cast<double>(liveBytes() - before) / count;
        scene.reset();
        state.ResumeTiming();
    }
    reportPerEntity(state, count);
    state.counters["bytes_per_entity"] = bytesPerEntity;
}
BENCHMARK(BM_Entt_CreateAttachRegisterUpdate)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void BM_Entt_DestroyAllAndUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        const std::vector<entt::entity> entities = populate(*scene, count);
        scene->update(step);
        state.ResumeTiming();

        for (entt::entity entity : entities)
            scene->registry.destroy(entity);
        scene->update(step);

        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    reportPerEntity(state, count);
}
BENCHMARK(BM_Entt_DestroyAllAndUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Entt_TransformCommit(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Scene scene;
    populate(scene, count);
    scene.update(step);
    for (auto _ : state)
        scene.commit();
    reportPerEntity(state, count);
}
BENCHMARK(BM_Entt_TransformCommit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Entt_SpecializationUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Scene scene;
    populate(scene, count);
    scene.update(step);
    for (auto _ : state)
        scene.updateBehaviours(step);
    reportPerEntity(state, count);
}
BENCHMARK(BM_Entt_SpecializationUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
