#pragma once

#include <SFML/System/Vector2.hpp>

#include <cstdint>

namespace Skerrow {

/// What a game of Skerrow starts with. A replay plays back only in a game
/// with the options it was recorded with.
struct Options {
    /// Drones already in the arena when the game begins (`--swarm N`).
    int swarm = 0;
    /// The wave the game begins with.
    int firstWave = 1;
    /// The craft's lives.
    int lives = 3;
};

/// The game's numbers. Speeds are in pixels per second, times in steps of
/// 1/60 s, distances in pixels of the 1280 × 720 arena (y grows downwards).
namespace Rules {

constexpr float arenaWidth = 1280.0f;
constexpr float arenaHeight = 720.0f;
constexpr unsigned int stepsPerSecond = 60;

/// The craft: a little faster than the quickest drone, so a player who
/// keeps moving can always get away.
constexpr float craftRadius = 11.0f;
constexpr float craftTopSpeed = 330.0f;
/// The share of the gap to the wanted velocity closed each step: the craft
/// answers at once but does not stop dead.
constexpr float craftGrip = 0.18f;
/// Steps between two volleys while fire is held (12 a second).
constexpr std::int32_t fireInterval = 5;
/// Steps the craft cannot be hit after losing a life.
constexpr std::int32_t shieldSteps = 120;

constexpr float shotSpeed = 900.0f;
constexpr float shotRadius = 2.5f;
constexpr std::int32_t shotLifetime = 60;

/// Drones come in three sizes: 3 (large, slow) splits into two of size 2,
/// those into two of size 1, which do not split.
constexpr std::int32_t largestDrone = 3;
constexpr float droneRadius(std::int32_t size)
{
    return size >= 3 ? 15.0f : size == 2 ? 10.0f : 6.0f;
}
constexpr float droneTopSpeed(std::int32_t size)
{
    return size >= 3 ? 60.0f : size == 2 ? 90.0f : 125.0f;
}
/// The share of the gap to the wanted velocity a drone closes each step:
/// small drones turn sharply, large ones drift wide.
constexpr float droneSteering(std::int32_t size)
{
    return size >= 3 ? 0.025f : size == 2 ? 0.04f : 0.06f;
}
/// Points for shooting a drone of that size.
constexpr std::int32_t dronePoints(std::int32_t size)
{
    return size >= 3 ? 20 : size == 2 ? 50 : 100;
}
/// How far from the craft a drone's own target may lie, so that a swarm
/// surrounds the craft instead of piling onto one point.
constexpr float swarmSpread = 100.0f;

/// Drones a wave sends in: 24, 90, 360, 1400, 5200, then 1000 more a wave.
std::int32_t waveDrones(std::int32_t wave);
/// The most drones of one pack in that wave (packs enter together).
std::int32_t largestPack(std::int32_t wave);
/// Steps over which a wave's drones enter.
constexpr std::int32_t waveEntrySteps = 20 * 60;
/// Steps of calm before the first wave and after each cleared wave.
constexpr std::int32_t firstCalmSteps = 90;
constexpr std::int32_t calmSteps = 180;
/// Cannons firing in each volley: one in wave 1, up to five from wave 5 on.
std::int32_t cannons(std::int32_t wave);

/// Debris: what flies off whatever is hit, fading out.
constexpr std::int32_t debrisShortest = 20;
constexpr std::int32_t debrisLongest = 45;
/// Velocity kept each step (the rest is drag).
constexpr float debrisDrag = 0.95f;

/// Whether a point lies further than `margin` outside the arena.
bool farOutside(sf::Vector2f point, float margin);

} // namespace Rules
} // namespace Skerrow
