#pragma once

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <type_traits>

namespace Korvex {

/// A random generator that a replay can repeat: the same seed gives the same
/// numbers on every compiler, standard library and machine.
///
/// The algorithm is fixed and written out here, never left to a library:
/// xoshiro256** (Blackman and Vigna, 2018) over 256 bits of state, the state
/// filled from the 64-bit seed by four outputs of splitmix64. Its own
/// distributions use integer arithmetic and correctly rounded floating-point
/// operations alone (no std::uniform_int_distribution, whose results differ
/// between standard libraries, and no sin, cos or atan2, whose results differ
/// between C libraries). Each function documents how many raw outputs it
/// consumes, which is part of the sequence a seed promises.
///
/// The whole state is four 64-bit numbers, so a copy of the generator is a
/// snapshot of it: copying one back resumes the sequence where the copy was
/// taken.
///
/// A game draws every number its simulation needs from the engine's one
/// generator (Engine::getRandom()): each recording seeds it afresh and its
/// playback seeds it with the same seed (see InputManager::startRecording()),
/// so the draws replay exactly.
///
/// \code
/// Korvex::Random& random = engine->getRandom();
/// const int side = random.uniformInt(0, 3);           // one of four edges
/// const float along = random.uniformFloat(0, 1280);   // somewhere on it
/// const sf::Vector2f heading = random.direction();    // a unit vector
/// \endcode
class Random {
  public:
    /// Seeded with 0.
    Random() { seed(0); }

    /// Seeded with `value`.
    explicit Random(std::uint64_t value) { seed(value); }

    /// Starts the sequence of `value` afresh: every seed, 0 included, gives a
    /// sequence of its own.
    void seed(std::uint64_t value);

    /// The next raw output: 64 uniformly distributed bits.
    std::uint64_t next();

    /// A uniformly distributed integer from `low` to `high`, both included,
    /// without modulo bias (Lemire's multiply-and-reject on the high 32 bits
    /// of one output; a rejection, rarer than one in two, draws another).
    /// Throws std::invalid_argument when `low` is greater than `high`.
    std::int32_t uniformInt(std::int32_t low, std::int32_t high);

    /// A float in [0, 1): the high 24 bits of one output times 2^-24, so
    /// every value is a multiple of 2^-24 and each is equally likely.
    float uniformFloat();

    /// low + (high - low) × uniformFloat(), one output; never `high` itself
    /// when `low` is less than `high` (a sum that rounds up to it gives the
    /// float just below). Throws std::invalid_argument when `low` is greater
    /// than `high`.
    float uniformFloat(float low, float high);

    /// True with the given probability: uniformFloat() < probability, one
    /// output (so 0 is never true and 1 always is).
    bool chance(float probability) { return uniformFloat() < probability; }

    /// A unit vector in a uniformly distributed direction: a point drawn
    /// uniformly in a disc of radius 2^24 on the integer lattice (two
    /// outputs per try; a try outside the disc, about one in five, draws
    /// again), divided by its length, which is a square root of an exact
    /// integer.
    sf::Vector2f direction();

    /// True when both would give the same numbers from now on.
    friend bool operator==(const Random& a, const Random& b)
    {
        return a.state[0] == b.state[0] && a.state[1] == b.state[1] && a.state[2] == b.state[2] &&
               a.state[3] == b.state[3];
    }
    /// The opposite of operator==().
    friend bool operator!=(const Random& a, const Random& b) { return !(a == b); }

  private:
    std::uint64_t state[4];
};

static_assert(std::is_trivially_copyable_v<Random>, "a copy of the generator is a snapshot of it");

} // namespace Korvex
