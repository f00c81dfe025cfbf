#pragma once

#include <Korvex/ReplayGame.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace Korvex {

class Engine;
class State;

/// Plays a stream through a game without drawing, as fast as the machine
/// allows: the one headless play loop, which verifying, the viewer's seeks
/// and the games' tests all use.
///
/// The player has the game's state play the stream from its seed
/// (ReplayGame::play) and then steps the engine (Engine::simulateStep(),
/// without window events, the focus rule off) for as long as the playback
/// runs, or up to a step; the first of them begins the playback, as a step
/// began the recording. Steps are counted as the input manager counts
/// frames, so they name the steps checkpoints follow (Replay::checkpointAt()).
///
/// Usage, to play a replay through in an engine of its own:
///
///     Korvex::ReplayPlayer player(game, replay.stream, replay.seed);
///     player.playToEnd([&](std::uint64_t step) { /* after each step it played */ });
///     const std::string end = game.digest(player.engine().topState());
class ReplayPlayer {
  public:
    /// Where the state that plays comes from, in an engine the player borrows.
    enum class Start {
        /// Made afresh: the engine's states are reset (Engine::resetStates(),
        /// so only between frames), the game's start state is made
        /// (ReplayGame::start) and has its first update (Engine::begin()).
        afresh,
        /// The engine's top state, the game's, as it stands (a headless game
        /// playing one recording after another).
        asItStands,
    };

    /// Plays `stream` from `seed` in a headless engine of the player's own,
    /// one step a frame, from a start state made afresh.
    ReplayPlayer(const ReplayGame& game, const std::string& stream, std::uint64_t seed);

    /// Plays `stream` from `seed` in `engine` (not owned; it must outlive the
    /// player), from a state as `start` says.
    ReplayPlayer(Engine& engine, Start start, const ReplayGame& game, const std::string& stream,
                 std::uint64_t seed);

    /// Gives the engine's input manager its focus rule back.
    ~ReplayPlayer();

    ReplayPlayer(const ReplayPlayer&) = delete;
    ReplayPlayer& operator=(const ReplayPlayer&) = delete;

    /// The engine the stream plays in.
    Engine& engine() { return *runner; }
    /// The state told to play: the start state made, or the top state found.
    State& state() { return *player; }

    /// Told of each step in which the playback runs, with its number (the
    /// input manager's frame): 0 for the one that began it, then 1, 2, ...
    using StepCallback = std::function<void(std::uint64_t step)>;

    /// Steps until the playback has reached `step` or has ended, calling
    /// `each` (when given) after every step in which it runs. Returns
    /// whether it still runs. A game that has not begun the playback in the
    /// first step after being told to play never will, for the player: that
    /// playback has ended.
    bool playTo(std::uint64_t step, const StepCallback& each = {});

    /// Steps until the playback has ended, as playTo() does: at the stream's
    /// last record, where it breaks, or where the game stops it (a game that
    /// starts another in that very step plays on).
    void playToEnd(const StepCallback& each = {});

    /// Runs no more than `limit` steps in all, however the game plays on
    /// (a caller that knows the stream's steps gives them and the step it
    /// ends in): a game that starts another playback in the step where one
    /// ends would otherwise play for ever. The playback counts as ended there.
    void setStepLimit(std::uint64_t limit) { stepLimit = limit; }

    /// Steps in which the playback ran: the one that began it through the
    /// last before the stream ran out (the stream's steps, when it ran out).
    std::uint64_t getSteps() const { return steps; }
    /// Whether the playback has ended (or never began).
    bool hasEnded() const { return ended; }

  private:
    void start(Start from, const ReplayGame& game, const std::string& stream, std::uint64_t seed);

    std::unique_ptr<Engine> own; // an engine of the player's own, when it has one
    Engine* runner = nullptr;
    State* player = nullptr;
    bool requiredFocus = false; // the focus rule given back at the end
    bool stepped = false;       // a step has run since the game was told to play
    bool ended = false;
    std::uint64_t steps = 0;
    std::uint64_t simulated = 0; // steps run, whatever played in them
    std::uint64_t stepLimit = std::numeric_limits<std::uint64_t>::max();
};

} // namespace Korvex
