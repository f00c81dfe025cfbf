/*
 * Settles one step of hits in three passes over a grid rebuilt from the live drones' next
 * positions. Shots claim drones first, then the craft may be rammed by one left unclaimed, and
 * last the shot drones are scored, destroyed and split. Drones are named throughout by their place
 * in the member list, which links the grid, the struck marks and the shot list, so those places
 * must hold until the step is settled.
 */
#include "CollisionSystem.hpp"

#include "CraftSystem.hpp"
#include "DroneSystem.hpp"
#include "Rules.hpp"
#include "ShotSystem.hpp"
#include "Spawning.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Skerrow {
namespace {

// Cells of 32 pixels over the arena and a margin around it, where the drones
// enter: wider than any two things that can touch, so most queries read
// the nine cells around them.
constexpr float cellSize = 32.0f;
constexpr float margin = 96.0f;

// The largest value, so any real place compares lower when searching for the lowest one.
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Whether the segment from `from` to `to` passes within `reach` of `centre`.
bool segmentReaches(sf::Vector2f from, sf::Vector2f to, sf::Vector2f centre, float reach)
{
    const sf::Vector2f path = to - from;
    const sf::Vector2f toCentre = centre - from;
    const float lengthSquared = path.x * path.x + path.y * path.y;
    float along = 0.0f;
    // The nearest point of the path, as a fraction held to its ends. From (0, 0) to (15, 0) with
    // centre (7, 3), along is 105 / 225 and the gap (0, 3): within a reach of 5, though both ends
    // are farther away. A path of no length is tested as a point.
    if (lengthSquared > 0.0f)
        along = std::clamp((toCentre.x * path.x + toCentre.y * path.y) / lengthSquared, 0.0f, 1.0f);
    const sf::Vector2f gap = toCentre - path * along;
    return gap.x * gap.x + gap.y * gap.y < reach * reach;
}

} // namespace

CollisionSystem::CollisionSystem(Korvex::World& owner)
    : GameSystem(owner), grid(sf::Vector2f(-margin, -margin), cellSize,
                              static_cast<int>((Rules::arenaWidth + 2 * margin) / cellSize),
                              static_cast<int>((Rules::arenaHeight + 2 * margin) / cellSize))
{
}

void CollisionSystem::simulate(sf::Time)
{
    DroneSystem* droneSystem = world->getSystem<DroneSystem>();
    ShotSystem* shotSystem = world->getSystem<ShotSystem>();
    CraftSystem* craftSystem = world->getSystem<CraftSystem>();
    // The craft may be absent: shots still hit drones then, but nothing scores.
    if (droneSystem == nullptr || shotSystem == nullptr)
        return;
    const auto& drones = droneSystem->getMembers();

    // Everything is settled where the step's movement takes it.
    grid.clear();
    for (std::size_t i = 0; i < drones.size(); ++i)
        if (drones[i].live())
            grid.insert(static_cast<std::uint32_t>(i), drones[i].next(),
                        Rules::droneRadius(drones[i].part->size));
    grid.build();
    struck.assign(drones.size(), 0);
    shotDown.clear();

    // Each shot sweeps from where it was to where it goes: at 15 pixels a
    // step it would jump over a small drone if only its ends were tested.
    for (const auto& shot : shotSystem->getMembers()) {
        if (!shot.live())
            continue;
        const sf::Vector2f from = shot.transform->position;
        const sf::Vector2f to = shot.next();
        const sf::Vector2f middle = (from + to) * 0.5f;
        const sf::Vector2f half = to - middle;
        // A circle around the middle of the path covers all of it, but also drones beside it;
        // segmentReaches then decides exactly.
        const float sweep = std::sqrt(half.x * half.x + half.y * half.y) + Rules::shotRadius;
        std::uint32_t first = none;
        grid.forEachOverlap(middle, sweep, [&](std::uint32_t i) {
            // The lowest place wins, whatever order the grid reports in.
            if (i < first && struck[i] == 0 &&
                segmentReaches(from, to, drones[i].next(),
                               Rules::droneRadius(drones[i].part->size) + Rules::shotRadius))
                first = i;
        });
        if (first != none) {
            struck[first] = 1;
            shotDown.push_back(first);
            world->destroyEntity(shot.id);
        }
    }

    const CraftSystem::Member* craft = craftSystem != nullptr ? craftSystem->craft() : nullptr;
    if (craft != nullptr && craft->part->lives > 0 && craft->part->shield == 0) {
        std::uint32_t rammer = none;
        grid.forEachOverlap(craft->next(), Rules::craftRadius, [&](std::uint32_t i) {
            if (i < rammer && struck[i] == 0)
                rammer = i;
        });
        if (rammer != none) {
            // A rammed drone is not added to shotDown, so it neither scores nor splits.
            struck[rammer] = 2;
            Craft& pilot = *craft->part;
            --pilot.lives;
            pilot.shield = Rules::shieldSteps;
            const auto& drone = drones[rammer];
            spawnDebris(*world, drone.next(), drone.part->velocity, 6, Shade::drone, drone.part->size);
            world->destroyEntity(drone.id);
            if (pilot.lives == 0) {
                spawnDebris(*world, craft->next(), pilot.velocity, 40, Shade::craft, 0);
                pilot.velocity = sf::Vector2f(0.0f, 0.0f);
            }
        }
    }

    // Shots may claim drones in another order, such as 7 before 2. Sorting fixes the order of the
    // random draws and of the new drones.
    std::sort(shotDown.begin(), shotDown.end());
    Korvex::Random& random = randomOf(*world);
    for (const std::uint32_t i : shotDown) {
        // Position and data are copied, since both are needed after the drone is destroyed.
        const sf::Vector2f at = drones[i].next();
        const DroneData drone = *drones[i].part;
        if (craft != nullptr)
            craft->part->score += Rules::dronePoints(drone.size);
        world->destroyEntity(drones[i].id);
        spawnDebris(*world, at, drone.velocity, 3 + 2 * drone.size, Shade::drone, drone.size);
        if (drone.size <= 1)
            continue;
        // The halves fly apart across the drone's course.
        const float speed =
            std::sqrt(drone.velocity.x * drone.velocity.x + drone.velocity.y * drone.velocity.y);
        // A drone almost at rest has no usable course, and dividing by its speed could fail, so
        // the x axis stands in.
        const sf::Vector2f ahead = speed > 0.01f ? drone.velocity / speed : sf::Vector2f(1.0f, 0.0f);
        const sf::Vector2f side(-ahead.y, ahead.x);
        const std::int32_t half = drone.size - 1;
        const float apart = Rules::droneRadius(half);
        // Each half starts its own radius to one side of the old centre, so the two just touch.
        for (const float way : {1.0f, -1.0f}) {
            // Drawn into variables first because C++ does not fix the order in which call
            // arguments are evaluated.
            const sf::Vector2f aside = random.direction();
            const float spread = random.uniformFloat(0.0f, Rules::swarmSpread);
            spawnDrone(*world, at + side * (way * apart), drone.velocity + side * (way * 70.0f), half,
                       aside * spread);
        }
    }
}

} // namespace Skerrow
