// The engine's replay viewer with what only the demo shows: its cycle. The
// viewer itself is tested with a game of the engine's tests, in
// tests/engine/replay/ReplayViewerTest.cpp.
#include "DemoHarness.hpp"
#include "GoldenSessions.hpp"
#include "TallowinReplays.hpp"
#include "TallowinState.hpp"

#include "support/Display.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayViewer.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using TallowinTest::bitsOf;
using TallowinTest::readFile;

const std::string dataDirectory = KORVEX_TEST_DATA_DIR;

std::uint64_t ballBits(Korvex::Engine& engine)
{
    const Korvex::TransformComponent& ball =
        static_cast<Tallowin::TallowinState&>(engine.topState()).getBallTransform();
    return bitsOf(ball.position + ball.positionDelta);
}

// The demo in a window playing `stream` from its start, as --play does. The
// window's focus is not asked for: other windows on the display may hold it.
std::unique_ptr<Korvex::Engine> playing(const std::string& stream)
{
    auto engine = std::make_unique<Korvex::Engine>(sf::Vector2<int>(800, 600), "Marrowfen", 1.0f, 60);
    const Korvex::ReplayGame game = Tallowin::replayGame();
    Korvex::State& state = game.start(*engine);
    engine->getInputManager().setRequireFocus(false);
    engine->begin();
    game.play(state, stream, 0);
    return engine;
}

// Where plain playback leaves the ball when the stream has run out.
std::uint64_t ballAtTheEnd(const std::string& stream)
{
    auto engine = playing(stream);
    do
        engine->advance(engine->getTimeStep());
    while (engine->getInputManager().isPlaying());
    return ballBits(*engine);
}

} // namespace

TEST(ReplayViewer, ASeekPastTheEndStopsAtTheLastStepAndTheCycleGoesOn)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = readFile(dataDirectory + "/held-keys.demo");
    const std::uint64_t atEnd = ballAtTheEnd(stream);
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, Tallowin::replayGame());
    viewer.watch(stream, 0);
    engine->advance(engine->getTimeStep());
    viewer.togglePause();
    viewer.seek(viewer.getTotalSteps() + 1000);
    engine->advance(engine->getTimeStep());
    EXPECT_FALSE(engine->getInputManager().isPlaying());
    EXPECT_EQ(ballBits(*engine), atEnd);
    EXPECT_EQ(static_cast<Tallowin::TallowinState&>(engine->topState()).getPhase(), 3)
        << "finished, as the cycle has it";
    EXPECT_FALSE(viewer.isPaused());
    EXPECT_FALSE(engine->isPaused());
}
