// Watching a replay: whatever the viewer is asked (speed, pause, single
// steps, seeks), the ball stands after every step where plain playback has
// it at the same step of the stream, bit for bit, in a real window.
#include "DemoHarness.hpp"
#include "GoldenSessions.hpp"
#include "TallowinReplays.hpp"
#include "TallowinState.hpp"

#include "support/Display.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayViewer.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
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
    game.play(state, stream);
    return engine;
}

// Plain playback: the ball after each step, by the stream's step, and where
// it rests when the stream has run out.
struct Plain {
    std::map<std::uint32_t, std::uint64_t> atStep;
    std::uint64_t atEnd = 0;
};

Plain playPlainly(const std::string& stream)
{
    Plain plain;
    auto engine = playing(stream);
    Korvex::InputManager& input = engine->getInputManager();
    engine->begin();
    plain.atStep[input.getFrame()] = ballBits(*engine);
    while (input.isPlaying()) {
        engine->advance(engine->getTimeStep());
        if (input.isPlaying())
            plain.atStep[input.getFrame()] = ballBits(*engine);
    }
    plain.atEnd = ballBits(*engine);
    return plain;
}

const char* const sessions[] = {"held-keys.demo", "long-pause.demo", "eight-directions.demo"};

TEST(ReplayViewer, RandomControlsNeverChangeWhatTheBallDoesAtAnyStep)
{
    KORVEX_REQUIRE_DISPLAY();
    for (const char* session : sessions) {
        const std::string stream = readFile(dataDirectory + "/" + session);
        const Plain plain = playPlainly(stream);
        ASSERT_GT(plain.atStep.size(), 50u) << session;

        for (unsigned int seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(std::string(session) + ", seed " + std::to_string(seed));
            auto engine = playing(stream);
            Korvex::InputManager& input = engine->getInputManager();
            Korvex::ReplayViewer viewer(*engine, Tallowin::replayGame());
            viewer.watch(stream);
            ASSERT_EQ(viewer.getTotalSteps(), plain.atStep.rbegin()->first + 1);

            int compared = 0;
            int ends = 0;
            bool wasPlaying = false;
            const auto check = [&] {
                if (input.isPlaying()) {
                    const auto expected = plain.atStep.find(input.getFrame());
                    ASSERT_NE(expected, plain.atStep.end()) << "step " << input.getFrame();
                    ASSERT_EQ(ballBits(*engine), expected->second) << "at step " << input.getFrame();
                    ++compared;
                } else if (wasPlaying) {
                    ASSERT_EQ(ballBits(*engine), plain.atEnd) << "where the playback ended";
                    ++ends;
                }
                wasPlaying = input.isPlaying();
            };
            engine->setStepObserver([&](Korvex::Engine&) { check(); });

            std::mt19937 random(seed);
            int seeks = 0;
            for (int frame = 0; frame < 250; ++frame) {
                const int seeksBefore = seeks;
                switch (random() % 16) {
                case 0:
                    viewer.faster();
                    break;
                case 1:
                    viewer.slower();
                    break;
                case 2:
                    viewer.togglePause();
                    break;
                case 3:
                case 4:
                    viewer.stepOnce();
                    break;
                case 5:
                    viewer.seek(random() % (viewer.getTotalSteps() + 20));
                    ++seeks;
                    break;
                case 6:
                    viewer.seekBy(-static_cast<std::int64_t>(viewer.jumpSteps()));
                    ++seeks;
                    break;
                case 7:
                    viewer.seekBy(static_cast<std::int64_t>(viewer.jumpSteps()));
                    ++seeks;
                    break;
                case 8:
                    viewer.seek(0);
                    ++seeks;
                    break;
                default:
                    break;
                }
                // Controls act only while a playback runs; after its end a
                // seek plays it again from the start.
                if (!input.isPlaying() && random() % 4 == 0) {
                    viewer.seek(0);
                    ++seeks;
                }
                wasPlaying = wasPlaying && input.isPlaying();
                const std::uint64_t target = viewer.getPosition();
                engine->advance(engine->getTimeStep());
                // Paused, a seek lands on its very step and stays there.
                if (seeks != seeksBefore && viewer.isPaused() && input.isPlaying()) {
                    ASSERT_EQ(input.getFrame(), target) << "a seek while paused";
                }
                // A seek shows its step at once, even while paused.
                if (input.isPlaying()) {
                    check();
                    if (testing::Test::HasFatalFailure())
                        return;
                }
            }
            // Then on to the end, at full speed.
            while (viewer.isPaused())
                viewer.togglePause();
            for (int i = 0; i < 6; ++i)
                viewer.faster();
            for (int frame = 0; frame < 200 && input.isPlaying(); ++frame)
                engine->advance(engine->getTimeStep());
            EXPECT_FALSE(input.isPlaying());
            EXPECT_GE(ends, 1) << "the playback must end where the recording did";
            EXPECT_GT(compared, 100);
            EXPECT_GT(seeks, 10);
            EXPECT_EQ(engine->getSpeedNumerator(), engine->getSpeedDenominator())
                << "normal speed after the end";
        }
    }
}

TEST(ReplayViewer, ASeekPastTheEndStopsAtTheLastStepAndTheCycleGoesOn)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = readFile(dataDirectory + "/held-keys.demo");
    const Plain plain = playPlainly(stream);
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, Tallowin::replayGame());
    viewer.watch(stream);
    engine->advance(engine->getTimeStep());
    viewer.togglePause();
    viewer.seek(viewer.getTotalSteps() + 1000);
    engine->advance(engine->getTimeStep());
    EXPECT_FALSE(engine->getInputManager().isPlaying());
    EXPECT_EQ(ballBits(*engine), plain.atEnd);
    EXPECT_EQ(static_cast<Tallowin::TallowinState&>(engine->topState()).getPhase(), 3)
        << "finished, as the cycle has it";
    EXPECT_FALSE(viewer.isPaused());
    EXPECT_FALSE(engine->isPaused());
}

TEST(ReplayViewer, KeysActOnlyDuringAPlaybackButF1Always)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = readFile(dataDirectory + "/long-pause.demo");
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, Tallowin::replayGame());
    viewer.watch(stream);
    engine->advance(engine->getTimeStep());
    ASSERT_TRUE(viewer.isPlaying());

    const auto press = [&](sf::Keyboard::Key key) {
        sf::Event event;
        event.type = sf::Event::KeyPressed;
        event.key = sf::Event::KeyEvent{key, false, false, false, false};
        viewer.onEvent(*engine, event);
    };
    struct Case {
        sf::Keyboard::Key key;
        int speed;
        bool paused;
    };
    const Case cases[] = {
        {sf::Keyboard::Equal, 1, false},    {sf::Keyboard::Add, 2, false}, {sf::Keyboard::Hyphen, 1, false},
        {sf::Keyboard::Subtract, 0, false}, {sf::Keyboard::P, 0, true},    {sf::Keyboard::Subtract, -1, true},
    };
    for (const Case& c : cases) {
        press(c.key);
        EXPECT_EQ(viewer.getSpeed(), c.speed) << c.key;
        EXPECT_EQ(viewer.isPaused(), c.paused) << c.key;
    }
    EXPECT_TRUE(engine->isPaused()) << "the pause reaches the engine at once";
    for (int i = 0; i < 20; ++i)
        press(sf::Keyboard::Equal);
    EXPECT_EQ(viewer.getSpeed(), Korvex::ReplayViewer::fastest);
    for (int i = 0; i < 20; ++i)
        press(sf::Keyboard::Hyphen);
    EXPECT_EQ(viewer.getSpeed(), Korvex::ReplayViewer::slowest);

    const std::uint64_t at = viewer.getPosition();
    press(sf::Keyboard::RBracket);
    EXPECT_EQ(viewer.getPosition(), at + 300);
    press(sf::Keyboard::LBracket);
    press(sf::Keyboard::LBracket);
    EXPECT_EQ(viewer.getPosition(), 0u) << "back before the start is the start";
    press(sf::Keyboard::F1);
    EXPECT_TRUE(viewer.getShowInputs());
    EXPECT_EQ(viewer.progressLine(),
              "0:00.0 / " + Korvex::viewerTime(viewer.getTotalSteps(), 60) + "  1/8x  paused");

    // After the end only F1 acts.
    viewer.seek(viewer.getTotalSteps());
    engine->advance(engine->getTimeStep());
    ASSERT_FALSE(viewer.isPlaying());
    press(sf::Keyboard::Home);
    press(sf::Keyboard::P);
    EXPECT_FALSE(viewer.isPaused());
    engine->advance(engine->getTimeStep());
    EXPECT_FALSE(viewer.isPlaying()) << "Home after the end is no playback control";
    press(sf::Keyboard::F1);
    EXPECT_FALSE(viewer.getShowInputs());
}

TEST(ReplayViewer, TimesAndInputsAsShown)
{
    EXPECT_EQ(Korvex::viewerTime(744, 60), "0:12.4");
    EXPECT_EQ(Korvex::viewerTime(3900, 60), "1:05.0");
    EXPECT_EQ(Korvex::viewerTime(59, 60), "0:00.9") << "cut, not rounded";
    EXPECT_EQ(Korvex::viewerTime(216000, 60), "60:00.0");

    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = readFile(dataDirectory + "/held-keys.demo");
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, Tallowin::replayGame());
    engine->advance(engine->getTimeStep());
    // held-keys begins with Right held: input 0 reads 127 as replayed.
    EXPECT_EQ(viewer.inputsText(), "0:0=127\n0:1=0\n0:2=0");
}

} // namespace
