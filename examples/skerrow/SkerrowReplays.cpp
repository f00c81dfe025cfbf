#include "SkerrowReplays.hpp"

#include "SkerrowInputs.hpp"
#include "SkerrowState.hpp"
#include "WorldDigest.hpp"

#include <Korvex/Engine.hpp>

namespace Skerrow {
namespace {

SkerrowState& gameState(Korvex::State& state)
{
    return static_cast<SkerrowState&>(state);
}

} // namespace

const std::string gameName = "Skerrow";
const std::string gameVersion = "0.1.0";

Korvex::ReplayGame replayGame(const Options& options)
{
    Korvex::ReplayGame game;
    game.name = gameName;
    game.version = gameVersion;
    game.stepsPerSecond = Rules::stepsPerSecond;
    game.checkpointInterval = Rules::stepsPerSecond;
    game.start = [options](Korvex::Engine& engine) -> Korvex::State& {
        static const Controls nothingHeld;
        if (engine.isHeadless())
            bindControls(engine.getInputManager(), nothingHeld);
        else
            bindSkerrowInputs(engine.getInputManager());
        return *engine.pushState<SkerrowState>(options);
    };
    game.play = [](Korvex::State& state, const std::string& stream, std::uint64_t seed) {
        gameState(state).playStream(stream, seed);
    };
    game.digest = [](Korvex::State& state) { return gameState(state).digest(); };
    game.describe = [](const std::string& digest) { return describeDigest(digest); };
    return game;
}

} // namespace Skerrow
