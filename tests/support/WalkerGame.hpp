#pragma once

// A game small enough to follow step by step, for the tests of the replay
// layer: the service's saves, verifying, journals and recovery, the headless
// player and the viewer.

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayGame.hpp>
#include <Korvex/State.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace KorvexTest {

/// A walker that adds input 0 to its position every step. Recordings begin
/// and end inside an update, as a game's own triggers would: input 1 going
/// down ends one, and that step moves nothing, live or replayed. `skewAt`
/// moves the walker off its path at one step of a playback, as a change of
/// the game's code would.
class Walker : public Korvex::State {
  public:
    explicit Walker(Korvex::Engine* runner) : State(runner) {}

    void preUpdate() override {}
    void update(sf::Time dt) override;
    /// Draws nothing; tells `onDraw` of the frame.
    void draw(float alpha, sf::RenderTarget& target) override;
    std::string getName() override { return "Walker"; }

    std::int64_t position = 0;
    /// Begins a recording in the next update.
    bool recordNow = false;
    std::stringstream recorded;
    /// Told of the stream of each recording the walker stops.
    std::function<void(const std::string& stream)> onStop;
    /// Played from the next update on (ReplayGame::play).
    std::optional<std::string> toPlay;
    std::stringstream played;
    /// Whether a playback runs, as the walker sees it.
    bool playing = false;
    /// Plays the stream again from its start in the step where it ends, as
    /// a game's attract mode would, for ever.
    bool replayForEver = false;
    /// The step of a playback at which it goes wrong (0: none).
    std::uint64_t skewAt = 0;
    /// Told of every frame drawn, with the factor it is drawn with.
    std::function<void(float alpha)> onDraw;
};

/// Steps between two checkpoints of the walker's recordings.
constexpr std::uint32_t walkerCheckpointInterval = 10;

/// What the walker's input 0 reads at each step of a recording.
using Script = std::function<signed char(std::uint32_t step)>;

/// Left, still or right at random, from `seed`.
Script randomSteering(unsigned seed);

/// The walker's inputs, and the walker as the replay service knows it,
/// held by the fixture: whatever a test sets goes with it, however the test
/// ends.
class WalkerTest : public ::testing::Test {
  protected:
    /// The walker, reading this fixture's inputs. Each walker it starts
    /// tells `drawn` of its frames.
    Korvex::ReplayGame walkerGame();

    /// Records `steps` steps of a walk in a headless engine of its own,
    /// input 0 reading `script`, and returns the stream (the step after
    /// them stops it).
    std::string recordStream(std::uint32_t steps, const Script& script);

    signed char held = 0;             ///< what the walker's input 0 reads
    bool stopHeld = false;            ///< what its input 1 reads
    std::uint64_t skewPlaybackAt = 0; ///< the step a playback goes wrong at (0: none)
    /// Told of every frame a walker draws.
    std::function<void(const Walker& walker, float alpha)> drawn;
};

} // namespace KorvexTest
