#pragma once

#include "Components.hpp"

#include <Korvex/EntityManager.hpp>
#include <Korvex/Random.hpp>
#include <Korvex/World.hpp>

#include <SFML/System/Vector2.hpp>

#include <cstdint>

namespace Skerrow {

// Making the game's objects: each is an entity with a transform at its
// place and the component of its kind, registered at once, so it joins its
// systems at the world's next applyMarked() (at the end of the step, when
// made during one) and first moves in the step after.

/// The engine's random generator, which every random number of the game
/// comes from: each recording seeds it, and its playback seeds it again.
/// Throws std::logic_error when the world's state has no engine.
Korvex::Random& randomOf(Korvex::World& world);

/// The arena: where the waves are kept. The first wave is `firstWave`.
Korvex::EntityID spawnArena(Korvex::World& world, std::int32_t firstWave);

/// The craft at `at`, aiming to the right.
Korvex::EntityID spawnCraft(Korvex::World& world, sf::Vector2f at, std::int32_t lives);

/// A drone of `size` (1 to 3) heading for `offset` from the craft.
Korvex::EntityID spawnDrone(Korvex::World& world, sf::Vector2f at, sf::Vector2f velocity, std::int32_t size,
                            sf::Vector2f offset);

/// A shot, which lives Rules::shotLifetime steps.
Korvex::EntityID spawnShot(Korvex::World& world, sf::Vector2f at, sf::Vector2f velocity);

/// `count` fragments bursting from `at`, each keeping some of `drift`, the
/// velocity of what broke.
void spawnDebris(Korvex::World& world, sf::Vector2f at, sf::Vector2f drift, int count, Shade shade,
                 std::int32_t size);

/// A drone of a random size at `at`, flying along `heading` (a unit vector)
/// at most of its top speed, then making for a random point around the
/// craft.
Korvex::EntityID spawnRandomDrone(Korvex::World& world, sf::Vector2f at, sf::Vector2f heading);

} // namespace Skerrow
