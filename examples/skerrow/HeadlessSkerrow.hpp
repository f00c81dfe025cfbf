#pragma once

#include "Rules.hpp"
#include "SkerrowInputs.hpp"
#include "SkerrowState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayPlayer.hpp>

#include <cstdint>
#include <string>

namespace Skerrow {

/// What replaying a recorded game gave.
struct ReplayOutcome {
    /// Steps the playback drove: the one that began it through the last one
    /// before the stream ran out.
    std::uint64_t steps = 0;
    /// The world where the replay ended.
    Census census;
};

/// Skerrow without a window, stepped as fast as the machine allows, its
/// inputs read from `controls` instead of the keyboard and the mouse: what
/// the tests, the benchmarks and a bot play. The focus rule is off, as
/// there is no window to have the focus; each step is the engine's
/// simulated step, input update included. The engine's `running` flag is
/// set: clearing it is how the player quits.
class HeadlessSkerrow {
  public:
    /// A headless engine at 60 steps per second with a SkerrowState of these
    /// options, updated once as the engine's first tick would.
    explicit HeadlessSkerrow(const Options& options = Options());
    HeadlessSkerrow(const HeadlessSkerrow&) = delete;
    HeadlessSkerrow& operator=(const HeadlessSkerrow&) = delete;

    /// One step with the controls as they are now.
    void step();

    /// Plays a recorded game from the next step on with no control held,
    /// steps until its stream has run out (Korvex::ReplayPlayer), calling
    /// `each` after every step it plays, and says what it gave.
    ReplayOutcome replay(const std::string& stream, std::uint64_t seed,
                         const Korvex::ReplayPlayer::StepCallback& each = {});

    /// What the inputs read from the next step on.
    Controls controls;

    /// The game's state.
    SkerrowState& state() { return *game; }
    /// The engine.
    Korvex::Engine& engine() { return runner; }

  private:
    Korvex::Engine runner;
    SkerrowState* game = nullptr; // owned by the engine's stack
};

} // namespace Skerrow
