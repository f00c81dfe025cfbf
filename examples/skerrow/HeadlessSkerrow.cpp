#include "HeadlessSkerrow.hpp"

#include "SkerrowReplays.hpp"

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

ReplayOutcome HeadlessSkerrow::replay(const std::string& stream, std::uint64_t seed,
                                      const Korvex::ReplayPlayer::StepCallback& each)
{
    controls = Controls();
    Korvex::ReplayPlayer player(runner, Korvex::ReplayPlayer::Start::asItStands,
                                replayGame(game->getOptions()), stream, seed);
    player.playToEnd(each);
    ReplayOutcome outcome;
    outcome.steps = player.getSteps();
    outcome.census = game->census();
    return outcome;
}

} // namespace Skerrow
