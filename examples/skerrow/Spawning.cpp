/*
 * Each kind of game object is made through one template that creates an entity, gives it a place
 * and a component, lets the caller's lambda fill that component in, and registers the entity last.
 * The functions around it differ in the fields they fill and in what they draw at random. Their
 * draws share the engine's one generator, so the order of calls, and of draws within a call,
 * decides what later draws return.
 */
#include "Spawning.hpp"

#include "Rules.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/State.hpp>
#include <Korvex/TransformSystem.hpp>

#include <stdexcept>

namespace Skerrow {
namespace {

// One entity with a transform at `at` and a new Part, which `fill` sets up
// before the entity is registered.
template <class Part, class Fill> Korvex::EntityID spawn(Korvex::World& world, sf::Vector2f at, Fill fill)
{
    const Korvex::EntityID id = world.createEntity();
    world.attachComponent<Korvex::TransformComponent>(id).position = at;
    fill(world.attachComponent<Part>(id));
    world.registerEntity(id);
    return id;
}

} // namespace

Korvex::Random& randomOf(Korvex::World& world)
{
    // The result refers to the engine's own generator, so a draw made through it advances the
    // sequence for every other user; a copy would not.
    Korvex::Engine* engine = world.getState().getEngine();
    if (engine == nullptr)
        throw std::logic_error("Skerrow needs an engine: its random numbers are the engine's");
    return engine->getRandom();
}

Korvex::EntityID spawnArena(Korvex::World& world, std::int32_t firstWave)
{
    return spawn<Arena>(world, sf::Vector2f(0.0f, 0.0f), [firstWave](Arena& arena) {
        // WaveSystem::simulate() raises the wave by one when the calm runs out, so the arena
        // starts one below: for a firstWave of 1 it holds 0 until then.
        arena.wave = firstWave - 1;
        arena.calm = Rules::firstCalmSteps;
    });
}

Korvex::EntityID spawnCraft(Korvex::World& world, sf::Vector2f at, std::int32_t lives)
{
    return spawn<Craft>(world, at, [lives](Craft& craft) { craft.lives = lives; });
}

Korvex::EntityID spawnDrone(Korvex::World& world, sf::Vector2f at, sf::Vector2f velocity, std::int32_t size,
                            sf::Vector2f offset)
{
    return spawn<Drone>(world, at, [&](Drone& drone) {
        drone.velocity = velocity;
        drone.offset = offset;
        drone.size = size;
    });
}

Korvex::EntityID spawnShot(Korvex::World& world, sf::Vector2f at, sf::Vector2f velocity)
{
    return spawn<Shot>(world, at, [velocity](Shot& shot) {
        shot.velocity = velocity;
        shot.stepsLeft = Rules::shotLifetime;
    });
}

void spawnDebris(Korvex::World& world, sf::Vector2f at, sf::Vector2f drift, int count, Shade shade,
                 std::int32_t size)
{
    Korvex::Random& random = randomOf(world);
    for (int i = 0; i < count; ++i) {
        // Drawn in a fixed order, one statement each: the order in which the
        // arguments of one call are evaluated is the compiler's choice.
        const sf::Vector2f heading = random.direction();
        const float speed = random.uniformFloat(30.0f, 160.0f);
        const std::int32_t lifetime = random.uniformInt(Rules::debrisShortest, Rules::debrisLongest);
        spawn<Debris>(world, at, [&](Debris& debris) {
            // With a drift of (100, 0), a heading of (0, 1) and a speed of 50, the fragment flies
            // at (30, 50).
            debris.velocity = drift * 0.3f + heading * speed;
            debris.stepsLeft = lifetime;
            debris.lifetime = lifetime;
            debris.shade = shade;
            debris.size = size;
        });
    }
}

Korvex::EntityID spawnRandomDrone(Korvex::World& world, sf::Vector2f at, sf::Vector2f heading)
{
    Korvex::Random& random = randomOf(world);
    const float pick = random.uniformFloat();
    // A pick of 0.3 gives size 3, 0.6 gives 2 and 0.9 gives 1; the speed below depends on this
    // size.
    const std::int32_t size = pick < 0.45f ? 3 : pick < 0.8f ? 2 : 1;
    const sf::Vector2f aside = random.direction();
    const float spread = random.uniformFloat(0.0f, Rules::swarmSpread);
    return spawnDrone(world, at, heading * (0.8f * Rules::droneTopSpeed(size)), size, aside * spread);
}

} // namespace Skerrow
