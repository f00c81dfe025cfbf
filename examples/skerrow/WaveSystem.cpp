#include "WaveSystem.hpp"

#include "DroneSystem.hpp"
#include "Rules.hpp"
#include "Spawning.hpp"

#include <algorithm>

namespace Skerrow {

WaveSystem::WaveSystem(Korvex::World& owner) : KindSystem<Arena>(owner) {}

const WaveSystem::Member* WaveSystem::arena() const
{
    for (const Member& member : members)
        if (member.live())
            return &member;
    return nullptr;
}

std::int32_t WaveSystem::wave() const
{
    const Member* member = arena();
    return member != nullptr ? member->part->wave : 0;
}

void WaveSystem::simulate(sf::Time)
{
    // The waves run before the collisions of the step: every drone counted
    // here is one that was alive when the step began, the young of
    // drones split last step included.
    const DroneSystem* drones = world->getSystem<DroneSystem>();
    forEachLive([&](Member& member) {
        Arena& arena = *member.part;
        ++arena.steps;
        if (arena.calm > 0) {
            if (--arena.calm == 0) {
                ++arena.wave;
                arena.toEnter = Rules::waveDrones(arena.wave);
                arena.entryStepsLeft = Rules::waveEntrySteps;
                arena.nextPackIn = 1;
            }
            return;
        }
        if (arena.toEnter > 0) {
            if (arena.entryStepsLeft > 0)
                --arena.entryStepsLeft;
            if (--arena.nextPackIn <= 0) {
                enterPack(arena);
                scheduleNextPack(arena);
            }
            return;
        }
        if (drones == nullptr || drones->countLive() == 0)
            arena.calm = Rules::calmSteps;
    });
}

void WaveSystem::enterPack(Arena& arena)
{
    Korvex::Random& random = randomOf(*world);
    const std::int32_t pack = std::min(arena.toEnter, random.uniformInt(1, Rules::largestPack(arena.wave)));
    arena.toEnter -= pack;

    // A place on one of the four edges, just outside, and the way in.
    const std::int32_t edge = random.uniformInt(0, 3);
    const bool across = edge < 2; // the top or bottom edge
    const float along = random.uniformFloat(0.0f, across ? Rules::arenaWidth : Rules::arenaHeight);
    sf::Vector2f inward;
    switch (edge) {
    case 0:
        inward = sf::Vector2f(0.0f, 1.0f);
        break;
    case 1:
        inward = sf::Vector2f(0.0f, -1.0f);
        break;
    case 2:
        inward = sf::Vector2f(1.0f, 0.0f);
        break;
    default:
        inward = sf::Vector2f(-1.0f, 0.0f);
        break;
    }
    const sf::Vector2f edgePoint = across ? sf::Vector2f(along, edge == 0 ? 0.0f : Rules::arenaHeight)
                                          : sf::Vector2f(edge == 2 ? 0.0f : Rules::arenaWidth, along);
    const sf::Vector2f alongEdge(inward.y, -inward.x);
    for (std::int32_t i = 0; i < pack; ++i) {
        const float beside = random.uniformFloat(-60.0f, 60.0f);
        const float outside = random.uniformFloat(12.0f, 60.0f);
        spawnRandomDrone(*world, edgePoint + alongEdge * beside - inward * outside, inward);
    }
}

void WaveSystem::scheduleNextPack(Arena& arena)
{
    if (arena.toEnter == 0)
        return;
    // Packs come at random intervals whose mean spreads what is left of the
    // wave over what is left of its entry period; once that is over, one
    // pack a step.
    const std::int32_t meanPack = (1 + Rules::largestPack(arena.wave) + 1) / 2;
    const std::int32_t packsLeft = std::max(1, (arena.toEnter + meanPack - 1) / meanPack);
    const std::int32_t meanInterval = std::max(1, arena.entryStepsLeft / packsLeft);
    const std::int32_t interval = randomOf(*world).uniformInt(1, 2 * meanInterval - 1);
    // Never so late that the packs after this one no longer fit into the
    // entry period, one a step.
    const std::int32_t latest = std::max(1, arena.entryStepsLeft - (packsLeft - 1));
    arena.nextPackIn = std::min(interval, latest);
}

} // namespace Skerrow
