/*
 * Moves and draws the shots and the debris. In both systems a step first counts stepsLeft down and
 * asks the world to destroy a member whose time is up; the others get their movement written to
 * positionDelta. Shots keep their velocity and are drawn opaque, while debris slows down and is
 * blended so that it can fade.
 */
#include "ShotSystem.hpp"

#include "Rules.hpp"

#include <cmath>

namespace Skerrow {

ShotSystem::ShotSystem(Korvex::World& owner) : KindSystem<Shot>(owner) {}

void ShotSystem::simulate(sf::Time dt)
{
    const float seconds = dt.asSeconds();
    forEachLive([&](Member& member) {
        Shot& shot = *member.part;
        // The countdown comes before the move, so a shot starting with 60 steps moves in 59 of
        // them and is destroyed in the 60th. The position tested is the one at the start of the
        // step, and the 20 pixel margin lets the streak leave the arena before the shot goes.
        if (--shot.stepsLeft <= 0 || Rules::farOutside(member.transform->position, 20.0f)) {
            world->destroyEntity(member.id);
            return;
        }
        member.transform->positionDelta = shot.velocity * seconds;
    });
}

void ShotSystem::draw(float alpha, sf::RenderTarget& target)
{
    batch.clear();
    for (const Member& member : members) {
        if (!member.live())
            continue;
        const sf::Vector2f velocity = member.part->velocity;
        const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
        // A shot without speed has no direction to stretch along, and dividing by its speed would
        // give no valid corners.
        if (speed <= 0.0f)
            continue;
        const sf::Vector2f ahead = velocity / speed;
        const sf::Vector2f side = sf::Vector2f(-ahead.y, ahead.x) * 1.8f;
        const sf::Vector2f head = drawnPosition(*member.transform, alpha);
        // The streak trails 16 pixels behind the shot's position, so its front end marks where the
        // shot is.
        const sf::Vector2f tail = head - ahead * 16.0f;
        batch.quad(head + side, tail + side, tail - side, head - side, sf::Color(140, 235, 255));
    }
    batch.drawOpaqueTo(target);
}

DebrisSystem::DebrisSystem(Korvex::World& owner) : KindSystem<Debris>(owner) {}

void DebrisSystem::simulate(sf::Time dt)
{
    const float seconds = dt.asSeconds();
    forEachLive([&](Member& member) {
        Debris& debris = *member.part;
        if (--debris.stepsLeft <= 0) {
            world->destroyEntity(member.id);
            return;
        }
        // Drag applies before the move, so even the first step covers only 0.95 of the starting
        // velocity.
        debris.velocity *= Rules::debrisDrag;
        member.transform->positionDelta = debris.velocity * seconds;
    });
}

void DebrisSystem::draw(float alpha, sf::RenderTarget& target)
{
    batch.clear();
    for (const Member& member : members) {
        if (!member.live())
            continue;
        const Debris& debris = *member.part;
        sf::Color colour = debris.shade == Shade::craft  ? sf::Color(200, 230, 255)
                           : debris.shade == Shade::shot ? sf::Color(140, 235, 255)
                           : debris.size >= 3            ? sf::Color(255, 150, 60)
                           : debris.size == 2            ? sf::Color(255, 215, 80)
                                                         : sf::Color(255, 90, 110);
        // Multiplying before dividing keeps the fraction in integer arithmetic: 10 steps left of
        // 40 give 255 * 10 / 40 = 63. A lifetime of zero divides by 1 instead. stepsLeft must not
        // exceed lifetime, or the result no longer fits the 8-bit alpha.
        colour.a =
            static_cast<sf::Uint8>(255 * debris.stepsLeft / (debris.lifetime > 0 ? debris.lifetime : 1));
        const sf::Vector2f at = drawnPosition(*member.transform, alpha);
        const float half = debris.shade == Shade::craft ? 2.0f : 1.5f;
        batch.quad(at + sf::Vector2f(-half, -half), at + sf::Vector2f(half, -half),
                   at + sf::Vector2f(half, half), at + sf::Vector2f(-half, half), colour);
    }
    batch.drawTo(target);
}

} // namespace Skerrow
