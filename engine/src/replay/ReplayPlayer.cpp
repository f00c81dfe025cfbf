#include <Korvex/ReplayPlayer.hpp>

#include <Korvex/Engine.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/State.hpp>

#include <limits>

namespace Korvex {

ReplayPlayer::ReplayPlayer(const ReplayGame& game, const std::string& stream, std::uint64_t seed)
    : own(std::make_unique<Engine>(sf::Vector2<int>(1, 1), game.name, 1.0f, game.stepsPerSecond, true, true)),
      runner(own.get())
{
    start(Start::afresh, game, stream, seed);
}

ReplayPlayer::ReplayPlayer(Engine& engine, Start from, const ReplayGame& game, const std::string& stream,
                           std::uint64_t seed)
    : runner(&engine)
{
    start(from, game, stream, seed);
}

ReplayPlayer::~ReplayPlayer()
{
    runner->getInputManager().setRequireFocus(requiredFocus);
}

void ReplayPlayer::start(Start from, const ReplayGame& game, const std::string& stream, std::uint64_t seed)
{
    InputManager& input = runner->getInputManager();
    requiredFocus = input.getRequireFocus();
    // A playback without the focus reads nothing: what is played is what the
    // stream holds, whichever window has the focus meanwhile.
    input.setRequireFocus(false);
    if (from == Start::afresh) {
        if (!own)
            runner->resetStates();
        player = &game.start(*runner);
        // The playback begins in a step, as the recording began, never in
        // the state's first update: entities a game makes there join its
        // systems before that update rather than after it.
        runner->begin();
    } else {
        player = &runner->topState();
    }
    game.play(*player, stream, seed);
}

bool ReplayPlayer::playTo(std::uint64_t step, const StepCallback& each)
{
    const InputManager& input = runner->getInputManager();
    // The input manager ends every playback, at the stream's last record or
    // where it breaks; the limit is for a game that begins another at once.
    while (!ended && !(stepped && input.isPlaying() && input.getFrame() >= step)) {
        if (simulated == stepLimit) {
            ended = true;
            break;
        }
        runner->simulateStep(false);
        ++simulated;
        stepped = true;
        if (!input.isPlaying()) {
            ended = true;
            break;
        }
        ++steps;
        if (each)
            each(input.getFrame());
    }
    return !ended;
}

void ReplayPlayer::playToEnd(const StepCallback& each)
{
    playTo(std::numeric_limits<std::uint64_t>::max(), each);
}

} // namespace Korvex
