// Watching a replay: whatever the viewer is asked (speed, pause, single
// steps, seeks), the game stands after every step where plain playback has
// it at the same step of the stream, bit for bit, in a real window. The game
// is the walker (support/WalkerGame.hpp); what only the demo shows stays in
// tests/demo.
#include "support/Display.hpp"
#include "support/WalkerGame.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayViewer.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using KorvexTest::Walker;

// Plain playback: the walker after each step, by the stream's step, and
// where it stands when the stream has run out.
struct Plain {
    std::map<std::uint32_t, std::int64_t> atStep;
    std::int64_t atEnd = 0;
};

// A frame as the walker drew it.
struct Frame {
    std::uint32_t alphaBits; // the factor it was drawn with, bit for bit
    std::int64_t position;   // where the latest step left the walker
};

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class ReplayViewer : public KorvexTest::WalkerTest {
  protected:
    static std::int64_t positionIn(Korvex::Engine& engine)
    {
        return static_cast<Walker&>(engine.topState()).position;
    }

    // The walker in a window playing `stream` from the next step on, as
    // --play does. The window's focus is not asked for: other windows on
    // the display may hold it.
    std::unique_ptr<Korvex::Engine> playing(const std::string& stream)
    {
        auto engine = std::make_unique<Korvex::Engine>(sf::Vector2<int>(320, 240), "Walker", 1.0f, 60);
        const Korvex::ReplayGame game = walkerGame();
        Korvex::State& state = game.start(*engine);
        engine->getInputManager().setRequireFocus(false);
        engine->begin();
        game.play(state, stream, 0);
        return engine;
    }

    Plain playPlainly(const std::string& stream)
    {
        Plain plain;
        auto engine = playing(stream);
        Korvex::InputManager& input = engine->getInputManager();
        engine->advance(engine->getTimeStep());
        while (input.isPlaying()) {
            plain.atStep[input.getFrame()] = positionIn(*engine);
            engine->advance(engine->getTimeStep());
        }
        plain.atEnd = positionIn(*engine);
        return plain;
    }

    void press(Korvex::ReplayViewer& viewer, Korvex::Engine& engine, sf::Keyboard::Key key)
    {
        sf::Event event;
        event.type = sf::Event::KeyPressed;
        event.key = sf::Event::KeyEvent{key, false, false, false, false};
        viewer.onEvent(engine, event);
    }

    // Walks of the three shapes the viewer must follow: changes at nearly
    // every step; a long wait between two moves (a frame delta that takes
    // more than a byte); one direction held for long stretches.
    std::vector<std::string> walks()
    {
        return {
            recordStream(400, KorvexTest::randomSteering(5)),
            recordStream(1000,
                         [](std::uint32_t step) {
                             return static_cast<signed char>(step < 30 || (step >= 330 && step < 400) ? 1
                                                                                                      : 0);
                         }),
            recordStream(
                500, [](std::uint32_t step) { return static_cast<signed char>(step / 100 % 2 ? -1 : 1); }),
        };
    }
};

} // namespace

TEST_F(ReplayViewer, RandomControlsNeverChangeWhatTheGameDoesAtAnyStep)
{
    KORVEX_REQUIRE_DISPLAY();
    int walk = 0;
    for (const std::string& stream : walks()) {
        ++walk;
        const Plain plain = playPlainly(stream);
        ASSERT_GT(plain.atStep.size(), 50u) << "walk " << walk;

        for (unsigned int seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE("walk " + std::to_string(walk) + ", seed " + std::to_string(seed));
            auto engine = playing(stream);
            Korvex::InputManager& input = engine->getInputManager();
            Korvex::ReplayViewer viewer(*engine, walkerGame());
            viewer.watch(stream, 0);
            ASSERT_EQ(viewer.getTotalSteps(), plain.atStep.rbegin()->first + 1);

            int compared = 0;
            int ends = 0;
            bool wasPlaying = false;
            const auto check = [&] {
                if (input.isPlaying()) {
                    const auto expected = plain.atStep.find(input.getFrame());
                    ASSERT_NE(expected, plain.atStep.end()) << "step " << input.getFrame();
                    ASSERT_EQ(positionIn(*engine), expected->second) << "at step " << input.getFrame();
                    ++compared;
                } else if (wasPlaying) {
                    ASSERT_EQ(positionIn(*engine), plain.atEnd) << "where the playback ended";
                    ++ends;
                }
                wasPlaying = input.isPlaying();
            };
            engine->addStepObserver([&](Korvex::Engine&) { check(); });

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

TEST_F(ReplayViewer, ASeekPastTheEndStopsAtTheLastStepAndTheGameGoesOn)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = recordStream(300, KorvexTest::randomSteering(9));
    const Plain plain = playPlainly(stream);
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, walkerGame());
    viewer.watch(stream, 0);
    engine->advance(engine->getTimeStep());
    viewer.togglePause();
    viewer.seek(viewer.getTotalSteps() + 1000);
    engine->advance(engine->getTimeStep());
    EXPECT_FALSE(engine->getInputManager().isPlaying());
    EXPECT_EQ(positionIn(*engine), plain.atEnd);
    EXPECT_FALSE(static_cast<Walker&>(engine->topState()).playing) << "over, as the game has it";
    EXPECT_FALSE(viewer.isPaused());
    EXPECT_FALSE(engine->isPaused());
}

TEST_F(ReplayViewer, KeysActOnlyDuringAPlaybackButF1Always)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = recordStream(900, KorvexTest::randomSteering(3));
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, walkerGame());
    viewer.watch(stream, 0);
    engine->advance(engine->getTimeStep());
    ASSERT_TRUE(viewer.isPlaying());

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
        press(viewer, *engine, c.key);
        EXPECT_EQ(viewer.getSpeed(), c.speed) << c.key;
        EXPECT_EQ(viewer.isPaused(), c.paused) << c.key;
    }
    EXPECT_TRUE(engine->isPaused()) << "the pause reaches the engine at once";
    for (int i = 0; i < 20; ++i)
        press(viewer, *engine, sf::Keyboard::Equal);
    EXPECT_EQ(viewer.getSpeed(), Korvex::ReplayViewer::fastest);
    for (int i = 0; i < 20; ++i)
        press(viewer, *engine, sf::Keyboard::Hyphen);
    EXPECT_EQ(viewer.getSpeed(), Korvex::ReplayViewer::slowest);

    const std::uint64_t at = viewer.getPosition();
    press(viewer, *engine, sf::Keyboard::RBracket);
    EXPECT_EQ(viewer.getPosition(), at + 300);
    press(viewer, *engine, sf::Keyboard::LBracket);
    press(viewer, *engine, sf::Keyboard::LBracket);
    EXPECT_EQ(viewer.getPosition(), 0u) << "back before the start is the start";
    press(viewer, *engine, sf::Keyboard::F1);
    EXPECT_TRUE(viewer.getShowInputs());
    EXPECT_EQ(viewer.progressLine(),
              "0:00.0 / " + Korvex::viewerTime(viewer.getTotalSteps(), 60) + "  1/8x  paused");

    // After the end only F1 acts.
    viewer.seek(viewer.getTotalSteps());
    engine->advance(engine->getTimeStep());
    ASSERT_FALSE(viewer.isPlaying());
    press(viewer, *engine, sf::Keyboard::Home);
    press(viewer, *engine, sf::Keyboard::P);
    EXPECT_FALSE(viewer.isPaused());
    engine->advance(engine->getTimeStep());
    EXPECT_FALSE(viewer.isPlaying()) << "Home after the end is no playback control";
    press(viewer, *engine, sf::Keyboard::F1);
    EXPECT_FALSE(viewer.getShowInputs());
}

TEST_F(ReplayViewer, TimesAndInputsAsShown)
{
    EXPECT_EQ(Korvex::viewerTime(744, 60), "0:12.4");
    EXPECT_EQ(Korvex::viewerTime(3900, 60), "1:05.0");
    EXPECT_EQ(Korvex::viewerTime(59, 60), "0:00.9") << "cut, not rounded";
    EXPECT_EQ(Korvex::viewerTime(216000, 60), "60:00.0");

    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = recordStream(100, [](std::uint32_t) { return static_cast<signed char>(1); });
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, walkerGame());
    engine->advance(engine->getTimeStep());
    // The walk begins with input 0 held: it reads 127 as replayed.
    EXPECT_EQ(viewer.inputsText(), "0:0=127\n0:1=0");
}

// Whatever is pressed, at whatever speed, paused or not, each frame is drawn
// at most a step's fraction past the step before the latest: the factor the
// state draws with stays in [0, 1). And a paused picture stays put, whatever
// the speed is changed to meanwhile, until a step or a seek moves it.
TEST_F(ReplayViewer, EveryFrameIsDrawnBetweenTheLastTwoStepsAndAPausedOneStaysPut)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream =
        recordStream(1000, [](std::uint32_t step) { return static_cast<signed char>(step < 40 ? 1 : 0); });
    std::vector<Frame> frames;
    drawn = [&frames](const Walker& walker, float alpha) {
        frames.push_back({bitsOf(alpha), walker.position});
    };
    for (unsigned int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        frames.clear();
        auto engine = playing(stream);
        Korvex::ReplayViewer viewer(*engine, walkerGame());
        viewer.watch(stream, 0);

        std::mt19937 random(seed);
        // A run of one-step frames puts the picture between two steps, then
        // P and = three times, as a person would.
        std::vector<sf::Keyboard::Key> keys = {sf::Keyboard::P, sf::Keyboard::Equal, sf::Keyboard::Equal,
                                               sf::Keyboard::Equal};
        const sf::Keyboard::Key controls[] = {
            sf::Keyboard::Equal, sf::Keyboard::Add,      sf::Keyboard::Hyphen, sf::Keyboard::Subtract,
            sf::Keyboard::P,     sf::Keyboard::Period,   sf::Keyboard::Period, sf::Keyboard::LBracket,
            sf::Keyboard::Home,  sf::Keyboard::RBracket,
        };
        for (int frame = 0; frame < 400; ++frame) {
            // A seek puts the walker elsewhere, paused or not.
            bool seeks = false;
            if (frame >= 20) {
                if (keys.empty() && random() % 3 == 0)
                    keys.push_back(controls[random() % std::size(controls)]);
                if (!keys.empty()) {
                    const sf::Keyboard::Key key = keys.front();
                    keys.erase(keys.begin());
                    seeks =
                        viewer.isPlaying() && (key == sf::Keyboard::LBracket || key == sf::Keyboard::Home ||
                                               key == sf::Keyboard::RBracket);
                    press(viewer, *engine, key);
                }
            }
            if (!viewer.isPlaying() && random() % 8 == 0) {
                viewer.seek(random() % viewer.getTotalSteps());
                seeks = true;
            }
            const bool pausedBefore = engine->isPaused();
            const std::uint32_t stepsBefore = engine->getStepCount();
            // Frames of any length: none, part of a step, several, a stall.
            const sf::Int64 lengths[] = {0, 5000, 16666, 23000, 40000, 300000};
            engine->advance(frame < 20 ? sf::microseconds(16666 + 7000 * (frame % 2))
                                       : sf::microseconds(lengths[random() % std::size(lengths)]));

            ASSERT_FALSE(frames.empty());
            const Frame& drawnNow = frames.back();
            float alpha = 0.0f;
            std::memcpy(&alpha, &drawnNow.alphaBits, sizeof alpha);
            ASSERT_GE(alpha, 0.0f) << "frame " << frame;
            ASSERT_LT(alpha, 1.0f) << "frame " << frame << " at speed " << viewer.getSpeed()
                                   << (engine->isPaused() ? ", paused" : "");
            if (pausedBefore && engine->isPaused() && !seeks && engine->getStepCount() == stepsBefore &&
                frames.size() >= 2) {
                const Frame& before = frames[frames.size() - 2];
                ASSERT_EQ(drawnNow.alphaBits, before.alphaBits)
                    << "frame " << frame << ": the paused picture moved, at speed " << viewer.getSpeed();
                ASSERT_EQ(drawnNow.position, before.position) << "frame " << frame;
            }
        }
    }
}

// The engine's speed and pause are the viewer's: whoever sets them, the viewer
// shows them and keeps them, frame after frame.
TEST_F(ReplayViewer, SpeedAndPauseAreTheEnginesWhoeverSetsThem)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = recordStream(600, KorvexTest::randomSteering(4));
    auto engine = playing(stream);
    Korvex::ReplayViewer viewer(*engine, walkerGame());
    viewer.watch(stream, 0);
    engine->advance(engine->getTimeStep());
    ASSERT_TRUE(viewer.isPlaying());

    engine->setSpeed(4, 1);
    engine->advance(engine->getTimeStep());
    EXPECT_EQ(viewer.getSpeed(), 2);
    EXPECT_EQ(engine->getSpeedNumerator(), 4u) << "the viewer pushed its own speed back";
    viewer.faster();
    EXPECT_EQ(engine->getSpeedNumerator(), 8u);
    EXPECT_EQ(engine->getSpeedDenominator(), 1u);

    engine->setSpeed(1, 2);
    engine->setPaused(true);
    engine->advance(engine->getTimeStep());
    EXPECT_TRUE(viewer.isPaused());
    EXPECT_TRUE(engine->isPaused()) << "the viewer resumed the engine";
    EXPECT_NE(viewer.progressLine().find("  1/2x  paused"), std::string::npos) << viewer.progressLine();
    viewer.togglePause();
    EXPECT_FALSE(engine->isPaused());
}

// A speed or a pause chosen during one playback is not the next one's: every
// playback starts at 1x and unpaused, as the first one does.
TEST_F(ReplayViewer, EachPlaybackStartsAtNormalSpeedAndUnpaused)
{
    KORVEX_REQUIRE_DISPLAY();
    const std::string stream = recordStream(200, KorvexTest::randomSteering(2));
    struct Case {
        const char* what;
        std::vector<sf::Keyboard::Key> keys;
        bool seekPastTheEnd;
    };
    const Case cases[] = {
        {"8x, played out", {sf::Keyboard::Equal, sf::Keyboard::Equal, sf::Keyboard::Equal}, false},
        {"1/2x and paused, then a seek past the end", {sf::Keyboard::Hyphen, sf::Keyboard::P}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = playing(stream);
        Korvex::ReplayViewer viewer(*engine, walkerGame());
        viewer.watch(stream, 0);
        engine->advance(engine->getTimeStep());
        ASSERT_TRUE(viewer.isPlaying());
        for (const sf::Keyboard::Key key : c.keys)
            press(viewer, *engine, key);
        if (c.seekPastTheEnd)
            viewer.seek(viewer.getTotalSteps() + 60);
        for (int frame = 0; frame < 500 && viewer.isPlaying(); ++frame)
            engine->advance(engine->getTimeStep());
        ASSERT_FALSE(viewer.isPlaying());

        // The game plays a stream again, as the demo plays each recording
        // that SPACE stops.
        walkerGame().play(engine->topState(), stream, 0);
        viewer.watch(stream, 0);
        const std::uint32_t before = engine->getStepCount();
        engine->advance(engine->getTimeStep());
        ASSERT_TRUE(viewer.isPlaying());
        EXPECT_EQ(viewer.getSpeed(), 0);
        EXPECT_FALSE(viewer.isPaused());
        EXPECT_EQ(engine->getSpeedNumerator(), 1u);
        EXPECT_EQ(engine->getSpeedDenominator(), 1u);
        EXPECT_FALSE(engine->isPaused());
        EXPECT_EQ(engine->getStepCount() - before, 1u) << "one step of real time runs one step";
        const std::string line = viewer.progressLine();
        EXPECT_EQ(line.substr(line.size() - 4), "  1x") << line;
    }
}
