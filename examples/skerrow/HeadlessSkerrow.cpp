#include "HeadlessSkerrow.hpp"

namespace Skerrow {

HeadlessSkerrow::HeadlessSkerrow(const Options& options)
    : runner({static_cast<int>(Rules::arenaWidth), static_cast<int>(Rules::arenaHeight)}, "Skerrow", 1.0f,
             Rules::stepsPerSecond, true, true)
{
    Korvex::InputManager& input = runner.getInputManager();
    input.setRequireFocus(false);
    bindControls(input, controls);
    game = runner.pushState<SkerrowState>(options);
    // Nothing ends a headless engine's run but its owner: the game would
    // take a cleared flag for the player quitting.
    runner.running = true;
    runner.begin();
}

void HeadlessSkerrow::step()
{
    runner.simulateStep();
}

ReplayOutcome HeadlessSkerrow::replay(const std::string& stream, std::uint64_t seed, std::uint64_t maxSteps)
{
    controls = Controls();
    game->playStream(stream, seed);
    ReplayOutcome outcome;
    for (;;) {
        step();
        if (game->getPhase() != SkerrowState::Phase::replaying || outcome.steps == maxSteps)
            break;
        ++outcome.steps;
    }
    outcome.census = game->census();
    return outcome;
}

} // namespace Skerrow
