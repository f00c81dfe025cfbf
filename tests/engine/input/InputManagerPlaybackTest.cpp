// What a playback does with a stream: the steps it applies the records in,
// where it ends and what it hands back to the live sources, and the check of
// a stream against the bindings before it is played.

#include "InputManagerReplay.hpp"
#include "InputManagerScenarios.hpp"
#include "InputManagerTestHelpers.hpp"

#include <Korvex/InputManager.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Korvex::InputManager;
using KorvexTest::bytesOf;
using KorvexTest::hexOf;
using KorvexTest::idleStart;
using KorvexTest::InputManagerReplay;
using KorvexTest::messageOf;

TEST_F(InputManagerReplay, ExampleReplaysInTheRecordedFramesWithoutCallingReaders)
{
    inputs.axisX = -1;
    manager.update(); // the live value that playback freezes
    const int callsBefore = inputs.readerCalls;

    std::istringstream stream(KorvexTest::recordAxisHeldInFramesThreeToFive());
    manager.startPlayback(stream);
    ASSERT_TRUE(manager.isPlaying());
    EXPECT_EQ(manager.getInput(0), 0) << "the snapshot applies at once";
    EXPECT_EQ(manager.getInputDelta(0), 0);

    for (int frame = 0; frame < 10; ++frame) {
        manager.update();
        ASSERT_TRUE(manager.isPlaying()) << "frame " << frame;
        const bool held = frame >= 3 && frame <= 5;
        EXPECT_EQ(manager.getInput(0), held ? 1 : 0) << "frame " << frame;
        EXPECT_EQ(manager.getInputDelta(0), frame == 3 ? 1 : frame == 6 ? -1 : 0) << "frame " << frame;
        EXPECT_EQ(manager.getInput(1), 0);
        EXPECT_EQ(manager.getInputDelta(2), 0);
    }
    EXPECT_EQ(inputs.readerCalls, callsBefore) << "playback never polls the live readers";

    // The step that ends the playback reads the live readers once, after the
    // stream ran out: the rest of that step sees the devices as they are now
    // (not as they were before the playback), with the last replayed values
    // as previous values.
    inputs.axisX = 0;
    inputs.axisY = 1;
    inputs.button = true;
    manager.update();
    EXPECT_FALSE(manager.isPlaying()) << "the closing record of frame 10 ends the playback";
    EXPECT_EQ(inputs.readerCalls, callsBefore + 3);
    EXPECT_EQ(manager.getInput(0), 0) << "not the -1 read before the playback";
    EXPECT_EQ(manager.getInputDelta(0), 0);
    EXPECT_EQ(manager.getInput(1), 1);
    EXPECT_EQ(manager.getInputDelta(1), 1);
    EXPECT_EQ(manager.getInputDelta(2), 1);

    // The next step is a live step like any other.
    manager.update();
    EXPECT_EQ(manager.getInputDelta(1), 0);
    EXPECT_EQ(manager.getInputDelta(2), 0);
}

// With random input on, the live values have no device to be caught up
// with, and a playback draws no random values, not even in its last step:
// they stay what they were until the next live step draws afresh.
TEST_F(InputManagerReplay, TheStepInWhichAPlaybackRunsOutDrawsNoRandomValues)
{
    inputs.axisX = -1;
    manager.update();
    const int callsBefore = inputs.readerCalls;
    std::istringstream stream(KorvexTest::recordAxisHeldInFramesThreeToFive());
    manager.startPlayback(stream);
    manager.setRandomInput(true);

    std::srand(5);
    const int firstDraw = std::rand();
    std::srand(5);
    const int updates = updatesUntilPlaybackEnds();
    EXPECT_EQ(updates, 11) << "the closing record of frame 10 ends the playback";
    EXPECT_EQ(std::rand(), firstDraw) << "the playback drew random values";
    EXPECT_EQ(inputs.readerCalls, callsBefore) << "random input calls no reader";
    EXPECT_EQ(manager.getInput(0), -1);
    EXPECT_EQ(manager.getInputDelta(0), -1) << "previous is the last replayed value";

    std::srand(5);
    manager.update();
    EXPECT_NE(std::rand(), firstDraw) << "the next live step draws";
}

TEST_F(InputManagerReplay, StoppingPlaybackHandsTheReplayedValuesToTheLiveSources)
{
    inputs.axisX = -1;
    manager.update();
    std::istringstream stream(KorvexTest::recordAxisHeldInFramesThreeToFive());
    manager.startPlayback(stream);
    for (int frame = 0; frame <= 4; ++frame)
        manager.update();
    ASSERT_EQ(manager.getInput(0), 1);

    manager.stopPlayback();
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_EQ(manager.getInput(0), -1);
    EXPECT_EQ(manager.getInputDelta(0), -2) << "previous is the replayed 127";

    manager.update();
    EXPECT_EQ(manager.getInputDelta(0), 0) << "the next live step polls afresh";
    manager.stopPlayback();
    EXPECT_EQ(manager.getInputDelta(0), -2) << "a second stop hands the same values over again";
}

// A game without a window, played by a script, still has a pointer: the
// mouse source stands in for the window's, and what it gives is recorded and
// replayed like a real pointer.
TEST_F(InputManagerReplay, AMouseSourceIsSampledOncePerLiveStepRecordedAndReplayed)
{
    std::vector<sf::Vector2i> script{{5, 5}, {5, 5}, {640, 360}, {-20, 900}, {-20, 900}, {1279, 0}};
    std::size_t next = 0;
    int calls = 0;
    manager.setMouseSource([&] {
        ++calls;
        return script[std::min(next, script.size() - 1)];
    });
    manager.update();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(manager.getMousePosition(), script[0]);

    startRecording(true);
    std::vector<sf::Vector2i> seen;
    for (next = 1; next < script.size(); ++next) {
        manager.update();
        seen.push_back(manager.getMousePosition());
    }
    manager.stopRecording();
    EXPECT_EQ(seen, std::vector<sf::Vector2i>(script.begin() + 1, script.end()));
    const int callsWhileLive = calls;

    std::istringstream stream(out.str());
    manager.startPlayback(stream);
    std::vector<sf::Vector2i> replayed;
    while (manager.isPlaying()) {
        manager.update();
        if (manager.isPlaying())
            replayed.push_back(manager.getMousePosition());
    }
    EXPECT_EQ(calls, callsWhileLive) << "a playback never reads the source";
    EXPECT_EQ(replayed, std::vector<sf::Vector2i>(script.begin() + 1, script.end() - 1))
        << "the last recorded step is the one in which the playback ends";

    manager.setMouseSource({});
    manager.update();
    EXPECT_EQ(manager.getMousePosition(), sf::Vector2i(0, 0)) << "no source and no window";
}

TEST_F(InputManagerReplay, PlaybackEndsInTheStepOfALastRecordWithoutClosingRecord)
{
    // As in the demo: the button that stops the recording is itself recorded,
    // and playback starts in the same step.
    startRecording();
    for (int frame = 0; frame <= 4; ++frame) {
        inputs.button = frame == 4;
        manager.update();
    }
    manager.stopRecording();
    EXPECT_EQ(hexOf(out.str()), idleStart + " 03 00 01 00 02 7f") << "no closing record";

    std::istringstream in(out.str());
    manager.startPlayback(in);
    EXPECT_EQ(updatesUntilPlaybackEnds(), 5) << "ends in frame 4";
    EXPECT_EQ(manager.getInput(2), 1);
    EXPECT_EQ(manager.getInputDelta(2), 0) << "the replayed press is the previous value: no second press";
}

// A game that ends while it records has acted on its last step's inputs:
// stopped after that step, the stream runs one frame on, so that a playback
// plays that step too, whether it wrote a record or not.
TEST_F(InputManagerReplay, RecordingStoppedAfterItsStepPlaysThatStepToo)
{
    struct Case {
        bool pressInLastStep;
        std::string end; // the stream after the frame-0 record
    };
    const Case cases[] = {{true, " 03 00 01 00 02 7f 00 00 00"}, {false, " 04 00 00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressInLastStep ? "the last step wrote a record" : "it wrote none");
        out.str("");
        inputs.button = false;
        startRecording();
        for (int frame = 0; frame <= 4; ++frame) {
            inputs.button = c.pressInLastStep && frame == 4;
            manager.update();
        }
        manager.stopRecordingAfterStep();
        EXPECT_FALSE(manager.isRecording());
        EXPECT_EQ(hexOf(out.str()), idleStart + c.end);

        std::istringstream in(out.str());
        manager.startPlayback(in);
        int updates = 0;
        int pressedWhilePlaying = 0;
        while (manager.isPlaying() && updates < 100) {
            manager.update();
            ++updates;
            pressedWhilePlaying += manager.isPlaying() && manager.getInput(2) == 1;
        }
        EXPECT_EQ(updates, 6) << "frames 0 to 4 played, then the one that runs out";
        EXPECT_EQ(pressedWhilePlaying, c.pressInLastStep ? 1 : 0) << "the last step's press is played";
    }
}

TEST(InputManagerPlayback, AStreamInputNotBoundLiveFailsWhenPlaybackEnds)
{
    struct Case {
        Korvex::InputId id;
        Korvex::InputMode mode;
        std::string error;
    };
    const Case cases[] = {
        {9, 0, "No source bound to id 9 in input mode 0"},
        {1, 3, "No bindings for input mode 3"},
    };
    for (const Case& c : cases) {
        InputManager recorder;
        KorvexTest::ThreeInputs recorded;
        recorded.bindTo(recorder);
        recorder.bind(c.id, c.mode, [] { return false; });
        std::ostringstream out;
        recorder.startRecording(out, false);
        recorder.stopRecording();

        InputManager player;
        player.setRequireFocus(false);
        KorvexTest::ThreeInputs live;
        live.bindTo(player);
        std::istringstream in(out.str());
        player.startPlayback(in);
        EXPECT_EQ(messageOf([&] { player.update(); }), c.error);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(messageOf([&] { player.stopPlayback(); }), c.error) << "every stop repeats the hand-over";
    }
}

namespace {

// A scripted game over three modes: what the readers return at each step,
// when the game switches modes and when it turns random input on.
struct ScriptedGame {
    int step = 0;

    signed char axis(int period, int phase) const
    {
        return static_cast<signed char>((step + phase) / period % 3 - 1);
    }
    // A long pause, and a quiet end so that the stream gets its closing record.
    bool idle() const { return (step >= 40000 && step < 41000) || step >= 99990; }

    void bindTo(InputManager& manager)
    {
        manager.bind(0, 0, [this] { return idle() ? static_cast<signed char>(0) : axis(37, 0); });
        manager.bind(
            1, 0, [this] { return idle() || step % 1000 < 600 ? static_cast<signed char>(0) : axis(7, 3); });
        manager.bind(2, 0, [this] { return !idle() && step % 97 < 10; });
        manager.bind(0, 1, [this] { return !idle() && step / 13 % 2 == 1; });
        manager.bind(9, 1, [this] { return idle() ? static_cast<signed char>(0) : axis(500, 11); });
        manager.bind(255, 2, [this] { return !idle() && step % 5000 < 2500; });
    }

    /// What the game does after its queries in a step.
    void afterQueries(InputManager& manager) const
    {
        if (step % 1234 == 1233)
            manager.setMode(static_cast<Korvex::InputMode>((manager.getMode() + 1) % 3));
        const bool random = (step >= 60000 && step < 65000) || (step >= 90000 && step < 90100);
        manager.setRandomInput(random);
    }

    /// The game's queries of this step, as one line.
    static std::string queries(InputManager& manager)
    {
        static const std::vector<Korvex::InputId> ids[] = {{0, 1, 2}, {0, 9}, {255}};
        std::string line(1, static_cast<char>(manager.getMode()));
        for (Korvex::InputId id : ids[manager.getMode()]) {
            line += static_cast<char>(manager.getInput(id));
            line += static_cast<char>(manager.getInputDelta(id));
        }
        return line;
    }
};

} // namespace

TEST(InputManagerPlayback, ALongSessionReplaysTheSameQueriesInEveryStep)
{
    const int steps = 100000;
    InputManager manager;
    manager.setRequireFocus(false);
    ScriptedGame game;
    game.bindTo(manager);

    std::srand(2024);
    std::ostringstream out;
    manager.update();
    manager.startRecording(out, true);
    std::vector<std::string> recorded;
    recorded.reserve(steps);
    for (game.step = 0; game.step < steps; ++game.step) {
        manager.update();
        recorded.push_back(ScriptedGame::queries(manager));
        game.afterQueries(manager);
    }
    manager.stopRecording();
    const sf::Vector2i lastMouse = manager.getMousePosition();

    manager.setMode(0);
    manager.setRandomInput(false);
    std::srand(99);
    const int firstDraw = std::rand();
    std::srand(99);
    std::istringstream in(out.str());
    manager.startPlayback(in);
    int mismatches = 0;
    for (game.step = 0; game.step < steps; ++game.step) {
        manager.update();
        ASSERT_TRUE(manager.isPlaying()) << "step " << game.step;
        const std::string replayed = ScriptedGame::queries(manager);
        const std::string& expected = recorded[static_cast<std::size_t>(game.step)];
        if (replayed != expected && ++mismatches <= 5)
            ADD_FAILURE() << "step " << game.step << ": recorded " << hexOf(expected) << ", replayed "
                          << hexOf(replayed);
        game.afterQueries(manager);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(manager.getMousePosition(), lastMouse);
    manager.update();
    EXPECT_FALSE(manager.isPlaying()) << "the closing record follows the last step";
    EXPECT_EQ(std::rand(), firstDraw) << "playback draws no random numbers";
}

// A stream is checked against the bindings before it is played: each case
// that is refused would otherwise throw a lookup error from the middle of
// the playback, or from stopPlayback().
TEST_F(InputManagerReplay, CheckPlayableNamesWhatTheBindingsLackAndWhere)
{
    const std::string snapshot = bytesOf({0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 2, 0});
    struct Case {
        const char* what;
        std::string stream;
        std::string reason; // empty: playable
        std::uint64_t offset;
    };
    const Case cases[] = {
        {"a recording made with these bindings", KorvexTest::recordAxisHeldInFramesThreeToFive(), "", 0},
        {"a mode the game never bound", snapshot + bytesOf({0, 7, 0}), "mode 7 at byte 14 has no bindings", 14},
        {"a snapshot without input 2", bytesOf({0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0}),
         "the snapshot at byte 1 lacks input 2 of mode 0, which is bound", 1},
        {"an extra input 5", snapshot + bytesOf({0, 0, 1, 0, 5, 0x7f}), "input 5 of mode 0 at byte 16 is not bound",
         16},
        {"inputs of other modes", KorvexTest::recordRandomSession(1, 60, false),
         "input 0 of mode 1 at byte 13 is not bound", 13},
        {"a stream cut inside its snapshot", bytesOf({0, 0, 0, 3, 0, 0}), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream stream(c.stream);
        const std::optional<InputManager::Unplayable> problem = manager.checkPlayable(stream);
        EXPECT_EQ(problem ? problem->reason : "", c.reason);
        if (problem) {
            EXPECT_EQ(problem->offset, c.offset);
            continue;
        }
        // What passes plays to its end and hands over without an error.
        std::istringstream played(c.stream);
        manager.startPlayback(played);
        updatesUntilPlaybackEnds();
        EXPECT_EQ(messageOf([&] { manager.stopPlayback(); }), "(nothing thrown)");
    }

    // And what is refused is what would fail: the extra input, played anyway.
    std::istringstream extra(snapshot + bytesOf({0, 0, 1, 0, 5, 0x7f}));
    manager.startPlayback(extra);
    EXPECT_EQ(messageOf([&] { updatesUntilPlaybackEnds(); }), "No source bound to id 5 in input mode 0");
}

// The same check with the other modes bound passes the stream that uses them.
TEST(InputManagerCheckPlayable, PassesAStreamWhoseModesAndInputsAreAllBound)
{
    InputManager manager;
    KorvexTest::ThreeInputs inputs;
    inputs.bindTo(manager);
    manager.bind(0, 1, [] { return true; });
    manager.bind(200, 7, [] { return static_cast<signed char>(-1); });
    std::istringstream stream(KorvexTest::recordRandomSession(1, 200, true));
    EXPECT_FALSE(manager.checkPlayable(stream));
}
