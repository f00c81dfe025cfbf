/*
 * Steers the live drones and draws them as darts. Each step looks up the craft's position once,
 * then moves every live drone's velocity part of the way toward its own point and stores the
 * resulting movement in positionDelta, leaving position itself alone. Drawing takes the dart's
 * direction from that same velocity and places it between steps by alpha.
 */
#include "DroneSystem.hpp"

#include "CraftSystem.hpp"
#include "Rules.hpp"

#include <cmath>

namespace Skerrow {
namespace {

sf::Color colourOf(std::int32_t size)
{
    return size >= 3   ? sf::Color(255, 150, 60)
           : size == 2 ? sf::Color(255, 215, 80)
                       : sf::Color(255, 90, 110);
}

} // namespace

DroneSystem::DroneSystem(Korvex::World& owner) : KindSystem<Drone>(owner) {}

void DroneSystem::simulate(sf::Time dt)
{
    // Drones fly before the craft in each step, so they make for where it
    // stands now (its movement of this step is not decided yet).
    const CraftSystem* crafts = world->getSystem<CraftSystem>();
    const CraftSystem::Member* craft = crafts != nullptr ? crafts->craft() : nullptr;
    // Without a live craft the drones gather round the arena's centre, (640, 360), still spread by
    // their offsets. A craft out of lives is still returned by craft() while its component is
    // enabled, so it stays the target.
    const sf::Vector2f target = craft != nullptr
                                    ? craft->transform->position
                                    : sf::Vector2f(Rules::arenaWidth / 2, Rules::arenaHeight / 2);
    const float seconds = dt.asSeconds();

    forEachLive([&](Member& member) {
        Drone& drone = *member.part;
        const sf::Vector2f toward = target + drone.offset - member.transform->position;
        const float distance = std::sqrt(toward.x * toward.x + toward.y * toward.y);
        sf::Vector2f wanted(0.0f, 0.0f);
        // Within one pixel of its point the wanted velocity stays zero, so the drone brakes and
        // nothing is divided by a zero distance.
        if (distance > 1.0f)
            wanted = toward * (Rules::droneTopSpeed(drone.size) / distance);
        // From rest, a size 3 drone far from its point gains 60 * 0.025 = 1.5 pixels per second in
        // its first step, a size 1 drone 125 * 0.06 = 7.5.
        drone.velocity += (wanted - drone.velocity) * Rules::droneSteering(drone.size);
        member.transform->positionDelta = drone.velocity * seconds;
    });
}

void DroneSystem::draw(float alpha, sf::RenderTarget& target)
{
    batch.clear();
    for (const Member& member : members) {
        if (!member.live())
            continue;
        const Drone& drone = *member.part;
        const sf::Vector2f at = drawnPosition(*member.transform, alpha);
        const float speed =
            std::sqrt(drone.velocity.x * drone.velocity.x + drone.velocity.y * drone.velocity.y);
        // A drone almost at rest has no usable direction, so its dart points right.
        const sf::Vector2f ahead = speed > 0.01f ? drone.velocity / speed : sf::Vector2f(1.0f, 0.0f);
        const sf::Vector2f side(-ahead.y, ahead.x);
        const float r = Rules::droneRadius(drone.size);
        // A dart: nose, one fin, the notch between the fins, the other fin.
        batch.quad(at + ahead * r, at - ahead * (0.7f * r) + side * (0.8f * r), at - ahead * (0.25f * r),
                   at - ahead * (0.7f * r) - side * (0.8f * r), colourOf(drone.size));
    }
    batch.drawOpaqueTo(target);
}

} // namespace Skerrow
