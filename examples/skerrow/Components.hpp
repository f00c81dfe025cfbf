#pragma once

#include <Korvex/ComponentManager.hpp>

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <type_traits>

namespace Skerrow {

// Every object of the game is an entity with the engine's TransformComponent
// (where it is and how it moves this step) and one component of its kind.
// The kind's data is a plain struct of its own: a component cannot be
// trivially copyable itself (Korvex::Component has a virtual destructor),
// but its data can, so a copy of the data is the object's whole state, and
// nothing in it points anywhere. Other objects are named by EntityID, never
// by pointer. Everything starts zeroed or as written here: a state made
// afresh is the same every time.

/// The player's craft.
struct CraftData {
    sf::Vector2f velocity;
    /// Unit vector toward the pointer: where the cannons fire.
    sf::Vector2f aim{1.0f, 0.0f};
    std::int32_t lives = 0;
    /// Steps until the next volley may fire.
    std::int32_t cooldown = 0;
    /// Steps during which the craft cannot be hit.
    std::int32_t shield = 0;
    std::int64_t score = 0;
};

/// A hostile drone, steering for a point near the craft.
struct DroneData {
    sf::Vector2f velocity;
    /// Where it aims, relative to the craft.
    sf::Vector2f offset;
    /// 3, 2 or 1: what it splits into when hit, and how fast it flies.
    std::int32_t size = 1;
};

/// A shot from the craft's cannons.
struct ShotData {
    sf::Vector2f velocity;
    std::int32_t stepsLeft = 0;
};

/// What an object was, for debris to take its colour from.
enum class Shade : std::int32_t { craft = 0, drone = 1, shot = 2 };

/// A fragment flying off something that was hit, fading out.
struct DebrisData {
    sf::Vector2f velocity;
    std::int32_t stepsLeft = 0;
    std::int32_t lifetime = 0;
    Shade shade = Shade::drone;
    /// For drone debris: the size of the drone it came from.
    std::int32_t size = 1;
};

/// The game's course: the waves and the steps since the game began. One
/// entity carries it, so a world holds the whole game.
struct ArenaData {
    std::int32_t wave = 0;
    /// Drones of this wave still to enter.
    std::int32_t toEnter = 0;
    /// Steps left of the wave's entry period.
    std::int32_t entryStepsLeft = 0;
    /// Steps until the next pack enters.
    std::int32_t nextPackIn = 0;
    /// Steps of calm before the next wave begins; 0 while a wave runs.
    std::int32_t calm = 0;
    /// Steps simulated since the game began.
    std::int32_t steps = 0;
};

static_assert(std::is_trivially_copyable_v<CraftData> && std::is_trivially_copyable_v<DroneData> &&
                  std::is_trivially_copyable_v<ShotData> && std::is_trivially_copyable_v<DebrisData> &&
                  std::is_trivially_copyable_v<ArenaData>,
              "an object's data is its whole state, copied as it stands");

/// The craft's component.
struct Craft : Korvex::Component, CraftData {};
/// A drone's component.
struct Drone : Korvex::Component, DroneData {};
/// A shot's component.
struct Shot : Korvex::Component, ShotData {};
/// A fragment's component.
struct Debris : Korvex::Component, DebrisData {};
/// The arena's component.
struct Arena : Korvex::Component, ArenaData {};

} // namespace Skerrow
