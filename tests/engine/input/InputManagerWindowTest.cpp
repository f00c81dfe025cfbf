#include "InputManagerDisplay.hpp"
#include "InputManagerScenarios.hpp"
#include "InputManagerTestHelpers.hpp"
#include "support/Display.hpp"

#include <Korvex/InputManager.hpp>

#include <SFML/Window/Window.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

using Korvex::InputManager;
using KorvexTest::hexOf;
using KorvexTest::messageOf;

namespace {

/// A real window under the test display, its focus moved by hand.
class InputManagerWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        KORVEX_REQUIRE_DISPLAY();
        window = std::make_unique<sf::Window>(sf::VideoMode(64, 48), "input focus");
        manager.setWindow(window.get());
        inputs.bindTo(manager);
        ASSERT_TRUE(manager.getRequireFocus());
        ASSERT_TRUE(focus());
    }

    void TearDown() override { KorvexTest::dropFocus(); }

    bool focus()
    {
        const bool done = KorvexTest::focusWindow(window->getSystemHandle());
        return done && window->hasFocus();
    }

    bool unfocus() { return KorvexTest::dropFocus() && !window->hasFocus(); }

    std::unique_ptr<sf::Window> window;
    InputManager manager;
    KorvexTest::ThreeInputs inputs;
};

} // namespace

// The focus is taken once per step, by update(): every query of the step
// answers from it, wherever the focus goes meanwhile.
TEST_F(InputManagerWindow, QueriesReadZeroInStepsThatBeganWithoutTheFocus)
{
    inputs.button = true;
    manager.update();
    EXPECT_EQ(manager.getInput(2), 1);
    EXPECT_EQ(manager.getInputDelta(2), 1);
    ASSERT_TRUE(unfocus());
    EXPECT_TRUE(manager.hasFocus()) << "the step began with the focus";
    EXPECT_EQ(manager.getInput(2), 1);
    EXPECT_EQ(manager.getInputDelta(2), 1);

    manager.update();
    EXPECT_FALSE(manager.hasFocus());
    EXPECT_EQ(manager.getInput(2), 0);
    EXPECT_EQ(manager.getInputDelta(2), 0);
    EXPECT_EQ(messageOf([&] { manager.getInput(99); }), "(nothing thrown)") << "no lookup without focus";

    const int calls = inputs.readerCalls;
    inputs.button = false;
    manager.update();
    EXPECT_EQ(inputs.readerCalls, calls + 3) << "polling goes on without focus";
    ASSERT_TRUE(focus());
    EXPECT_EQ(manager.getInputDelta(2), 0) << "the step began without the focus";

    manager.update();
    inputs.button = true;
    manager.update();
    EXPECT_EQ(manager.getInputDelta(2), 1);

    manager.setRequireFocus(false);
    ASSERT_TRUE(unfocus());
    manager.update();
    EXPECT_EQ(manager.getInput(2), 1);
    EXPECT_EQ(manager.getInputDelta(2), 0) << "focus not required";

    // Steps that need no focus do not ask for it; required again, it is
    // asked at once, not taken from before.
    ASSERT_TRUE(focus());
    manager.setRequireFocus(true);
    manager.setRequireFocus(false);
    ASSERT_TRUE(unfocus());
    manager.update();
    manager.setRequireFocus(true);
    EXPECT_FALSE(manager.hasFocus());
    EXPECT_EQ(manager.getInput(2), 0);
}

// The game sees 0 for every input in a step that began without the focus;
// the recording must hold the same, or the playback (with the focus) would
// act on keys pressed in another window. And the focus may move inside a
// step, between the poll and the game's queries (here a reader moves it, as
// a debugger or a window taking the focus can): the recording holds what
// the queries of that step answered all the same.
TEST_F(InputManagerWindow, ARecordingHoldsWhatTheGameSawWhereverTheFocusGoes)
{
    struct Seen {
        int axis, axisDelta, button, buttonDelta;
    };
    auto seen = [this] {
        return Seen{manager.getInput(0), manager.getInputDelta(0), manager.getInput(2),
                    manager.getInputDelta(2)};
    };
    // Per frame: whether the window has the focus as the step begins, where
    // a reader moves it during the poll, and the keys held.
    struct Frame {
        bool atStart, afterPoll;
        signed char axis;
        bool button;
    };
    const Frame frames[] = {
        {true, true, 1, false},    {true, false, 1, false},  {false, false, -1, true}, {false, false, 0, false},
        {false, true, 1, true},    {true, true, 1, true},    {true, true, 1, false},   {false, false, 0, true},
        {false, false, 0, false},  {true, false, -1, true},  {false, true, -1, true},  {true, true, -1, true},
        {true, false, 1, false},   {false, true, 1, false},  {true, true, 1, false},   {true, false, 0, true},
        {false, true, 1, true},    {true, true, -1, true},   {true, true, -1, true},
    };
    const Frame* current = nullptr;
    manager.bind(3, 0, [&] {
        // Polled last: the inputs of the step are all read by now.
        if (current && current->afterPoll != current->atStart)
            current->afterPoll ? focus() : unfocus();
        return false;
    });

    inputs.button = true;
    manager.update();
    ASSERT_TRUE(unfocus()); // the focus goes before the game starts recording
    manager.update();
    std::ostringstream out;
    manager.startRecording(out, false);
    std::vector<Seen> recorded;
    for (const Frame& frame : frames) {
        ASSERT_TRUE(frame.atStart ? focus() : unfocus());
        current = &frame;
        inputs.axisX = frame.axis;
        inputs.button = frame.button;
        manager.update();
        recorded.push_back(seen());
        current = nullptr;
    }
    manager.stopRecording();
    EXPECT_EQ(recorded[5].buttonDelta, 1) << "a button still held as the focus returns is pressed then";
    EXPECT_EQ(recorded[1].axis, 1) << "the focus went after the poll";

    // Played back with the focus throughout, the game sees the values it saw
    // and the same presses. The one thing a stream cannot tell is a key that
    // goes up unseen as the focus goes: live the focus rule answers 0, the
    // playback sees the key return to 0. (The last frame changes nothing, so
    // the playback runs through all of them and ends on the closing record.)
    ASSERT_TRUE(focus());
    std::istringstream in(out.str());
    manager.startPlayback(in);
    EXPECT_EQ(manager.getInput(2), 0) << "the snapshot holds what the game saw: nothing";
    for (std::size_t frame = 0; frame < recorded.size(); ++frame) {
        manager.update();
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const Seen replayed = seen();
        EXPECT_EQ(replayed.axis, recorded[frame].axis);
        EXPECT_EQ(replayed.button, recorded[frame].button);
        ASSERT_TRUE(manager.isPlaying());
        const bool focusJustLost = frame > 0 && !frames[frame].atStart && frames[frame - 1].atStart;
        if (focusJustLost) {
            EXPECT_EQ(replayed.axisDelta, -recorded[frame - 1].axis);
            EXPECT_EQ(replayed.buttonDelta, -recorded[frame - 1].button);
        } else {
            EXPECT_EQ(replayed.axisDelta, recorded[frame].axisDelta);
            EXPECT_EQ(replayed.buttonDelta, recorded[frame].buttonDelta);
        }
    }
    manager.update();
    EXPECT_FALSE(manager.isPlaying());

    // Outside a recording nothing is masked: the queries alone apply the
    // focus rule, and a key pressed elsewhere and still held is no press here.
    ASSERT_TRUE(unfocus());
    inputs.button = true;
    manager.update();
    manager.update();
    manager.setRequireFocus(false);
    EXPECT_EQ(manager.getInput(2), 1);
    EXPECT_EQ(manager.getInputDelta(2), 0) << "the key was polled down in the unfocused step before";
}

// The worked example of the stream format, recorded in a window: with the
// focus it is the 40 bytes; without it the game saw nothing, and nothing is
// what the stream holds.
TEST_F(InputManagerWindow, TheWorkedExampleRecordedWithAndWithoutTheFocus)
{
    struct Case {
        bool focused;
        const char* stream;
    };
    const Case cases[] = {
        {true, "00 "
               "00 00 03 00 00 00 00 01 00 00 02 00 "
               "00 00 03 00 00 00 00 01 00 00 02 00 "
               "02 00 01 00 00 7f "
               "02 00 01 00 00 00 "
               "03 00 00"},
        {false, "00 "
                "00 00 03 00 00 00 00 01 00 00 02 00 "
                "00 00 03 00 00 00 00 01 00 00 02 00 "
                "09 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused ? "focused" : "unfocused");
        ASSERT_TRUE(c.focused ? focus() : unfocus());
        InputManager recorder;
        recorder.setWindow(window.get());
        EXPECT_EQ(hexOf(KorvexTest::recordAxisHeldInFramesThreeToFive(recorder)), c.stream);
    }
}

TEST_F(InputManagerWindow, PlaybackGoesOnWhileFocusIsLost)
{
    std::istringstream stream(KorvexTest::recordAxisHeldInFramesThreeToFive());
    manager.startPlayback(stream);
    for (int frame = 0; frame < 10; ++frame) {
        if (frame == 2) {
            ASSERT_TRUE(unfocus());
        }
        if (frame == 5) {
            ASSERT_TRUE(focus());
        }
        manager.update();
        ASSERT_TRUE(manager.isPlaying());
        const bool held = frame >= 3 && frame <= 5;
        const bool focused = frame < 2 || frame >= 5;
        EXPECT_EQ(manager.getInput(0), held && focused ? 1 : 0) << "frame " << frame;
    }
    manager.update();
    EXPECT_FALSE(manager.isPlaying()) << "the stream went on being applied while unfocused";
}

TEST_F(InputManagerWindow, MouseIsSampledInWindowCoordinatesAndRecordedWhenItMoves)
{
    ASSERT_TRUE(KorvexTest::movePointer(window->getSystemHandle(), 10, 20));
    manager.update();
    EXPECT_EQ(manager.getMousePosition(), sf::Vector2i(10, 20));

    std::ostringstream out;
    manager.startRecording(out, true);
    manager.update(); // frame 0: every input counts as changed
    manager.update(); // frame 1: nothing moved
    ASSERT_TRUE(KorvexTest::movePointer(window->getSystemHandle(), 30, 40));
    manager.update(); // frame 2: only the mouse moved
    manager.stopRecording();
    EXPECT_EQ(hexOf(out.str()), "01 "
                                "00 0a 00 00 00 14 00 00 00 00 03 00 00 00 00 01 00 00 02 00 "
                                "00 0a 00 00 00 14 00 00 00 00 03 00 00 00 00 01 00 00 02 00 "
                                "01 1e 00 00 00 28 00 00 00 00 00");

    // While playing, the stream moves the mouse, not the pointer.
    ASSERT_TRUE(KorvexTest::movePointer(window->getSystemHandle(), 5, 5));
    std::istringstream in(out.str());
    manager.startPlayback(in);
    EXPECT_EQ(manager.getMousePosition(), sf::Vector2i(10, 20));
    manager.update();
    manager.update();
    EXPECT_EQ(manager.getMousePosition(), sf::Vector2i(10, 20));
    manager.update();
    EXPECT_EQ(manager.getMousePosition(), sf::Vector2i(30, 40));
    EXPECT_FALSE(manager.isPlaying());
}
