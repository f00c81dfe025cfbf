#pragma once

#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/InputManager.hpp>

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <string>

namespace Tallowin {

/// The demo's three inputs as something other than the keyboard reports them.
struct DemoKeys {
    signed char horizontal = 0;
    signed char vertical = 0;
    bool space = false;
};

/// Binds the demo's inputs where bindDemoInputs() binds the keyboard, to
/// readers of `keys`, which must outlive the bindings.
void bindScriptedInputs(Korvex::InputManager& input, const DemoKeys& keys);

/// A fingerprint of a path: FNV-1a over the bits of every position added, in
/// order. Two paths agree bit for bit when their digests do (short of a
/// collision).
class PathDigest {
  public:
    /// Adds the next position, x before y.
    void add(sf::Vector2f position);

    /// The digest of the positions added so far.
    std::uint64_t value() const { return hash; }

  private:
    std::uint64_t hash = 14695981039346656037ull;
};

/// What replaying a demo stream through the demo gave.
struct ReplayOutcome {
    /// Steps the playback drove: the one that began it through the last one
    /// before the stream ran out.
    std::uint64_t steps = 0;
    /// Where the ball came to rest in the step in which the stream ran out,
    /// with no key held.
    sf::Vector2f finalPosition;
    /// PathDigest of the ball's position after each of those steps.
    std::uint64_t pathDigest = 0;
};

/// The demo without a window, stepped as fast as the machine allows, for
/// the tests and benchmarks that script its keys. Its inputs read `keys`
/// instead of the keyboard and the focus rule is off, as there is no window
/// to have the focus; each step is the engine's simulated step, input update
/// included.
class HeadlessDemo {
  public:
    /// A headless engine at 60 steps per second with TallowinState, updated
    /// once as the engine's first tick would.
    HeadlessDemo();
    HeadlessDemo(const HeadlessDemo&) = delete;
    HeadlessDemo& operator=(const HeadlessDemo&) = delete;

    /// One step with the keys as they are now.
    void step();

    /// Plays `stream` from the next step on with no key held, steps until it
    /// has run out (Korvex::ReplayPlayer) and says what it gave. The cycle is
    /// left finished.
    ReplayOutcome replay(const std::string& stream);

    /// The ball's position at the end of the last step: its committed
    /// position plus the step's movement.
    sf::Vector2f ballPosition();

    /// What the inputs read from the next step on.
    DemoKeys keys;

    TallowinState& state();
    Korvex::Engine& engine() { return runner; }

  private:
    Korvex::Engine runner;
    TallowinState* demo = nullptr; // owned by the engine's stack
};

} // namespace Tallowin
