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

TEST_F(InputManagerWindow, QueriesReadZeroWhileTheWindowLacksFocus)
{
    inputs.button = true;
    manager.update();
    EXPECT_EQ(manager.getInput(2), 1);
    EXPECT_EQ(manager.getInputDelta(2), 1);

    ASSERT_TRUE(unfocus());
    EXPECT_EQ(manager.getInput(2), 0);
    EXPECT_EQ(manager.getInputDelta(2), 0);
    EXPECT_EQ(messageOf([&] { manager.getInput(99); }), "(nothing thrown)") << "no lookup without focus";

    const int calls = inputs.readerCalls;
    inputs.button = false;
    manager.update();
    EXPECT_EQ(inputs.readerCalls, calls + 3) << "polling goes on without focus";

    ASSERT_TRUE(focus());
    EXPECT_EQ(manager.getInputDelta(2), -1) << "the release polled while unfocused shows once focus is back";

    manager.setRequireFocus(false);
    ASSERT_TRUE(unfocus());
    EXPECT_EQ(manager.getInput(2), 0);
    EXPECT_EQ(manager.getInputDelta(2), -1) << "focus not required";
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
