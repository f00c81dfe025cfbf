#include "DemoHarness.hpp"
#include "support/Display.hpp"

#include "DemoInputs.hpp"

#include <Korvex/InputManager.hpp>

#include <SFML/Window/Context.hpp>
#include <SFML/Window/Keyboard.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Key = sf::Keyboard::Key;

// Holds real keys down on the display through the X test extension, so the
// readers see them exactly as they see a user's keys, and lets them go again
// on exit: a key left down would leak into every later test on the display.
class HeldKeys {
  public:
    explicit HeldKeys(std::vector<sf::Keyboard::Key> held) : keys(std::move(held))
    {
        if (!keys.empty() && !xdotool("keydown"))
            ADD_FAILURE() << "xdotool could not press the keys";
    }

    ~HeldKeys()
    {
        if (!keys.empty() && !xdotool("keyup"))
            ADD_FAILURE() << "xdotool could not release the keys";
    }

    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    static bool available() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

  private:
    bool xdotool(const char* action) const
    {
        std::string command = std::string("xdotool ") + action;
        for (sf::Keyboard::Key key : keys)
            command += " " + nameOf(key);
        return std::system(command.c_str()) == 0;
    }

    static std::string nameOf(sf::Keyboard::Key key)
    {
        switch (key) {
        case sf::Keyboard::Left:
            return "Left";
        case sf::Keyboard::Right:
            return "Right";
        case sf::Keyboard::Up:
            return "Up";
        case sf::Keyboard::Down:
            return "Down";
        case sf::Keyboard::Space:
            return "space";
        default:
            throw std::logic_error("no xdotool name for this key");
        }
    }

    std::vector<sf::Keyboard::Key> keys;
};

class DemoInputsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!KorvexTest::hasDisplay() || !HeldKeys::available())
            GTEST_SKIP() << "needs a display (run under Xvfb) and xdotool";
        context = std::make_unique<sf::Context>();
        input.setRequireFocus(false);
        Tallowin::bindDemoInputs(input);
    }

    // Keeps a connection to the display open for the test's length: an X
    // server that loses its last client resets, and with it the keys that
    // xdotool pressed (and it refuses connections while it resets).
    std::unique_ptr<sf::Context> context;
    Korvex::InputManager input;
};

TEST_F(DemoInputsTest, ArrowKeysAndSpaceDriveTheThreeInputs)
{
    struct Case {
        std::vector<sf::Keyboard::Key> keys;
        int horizontal, vertical, button;
    };
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{Key::Right}, 1, 0, 0},
        {{Key::Left}, -1, 0, 0},
        {{Key::Left, Key::Right}, 0, 0, 0},
        {{Key::Up}, 0, -1, 0},
        {{Key::Down}, 0, 1, 0},
        {{Key::Up, Key::Down}, 0, 0, 0},
        {{Key::Right, Key::Down}, 1, 1, 0},
        {{Key::Space}, 0, 0, 1},
        {{Key::Left, Key::Up, Key::Space}, -1, -1, 1},
    };
    for (const Case& c : cases) {
        std::string held;
        for (Key key : c.keys)
            held += std::to_string(key) + " ";
        SCOPED_TRACE("held key codes: " + held);
        HeldKeys keys(c.keys);
        input.update();
        EXPECT_EQ(input.getInput(Tallowin::horizontalAxis), c.horizontal);
        EXPECT_EQ(input.getInput(Tallowin::verticalAxis), c.vertical);
        EXPECT_EQ(input.getInput(Tallowin::button), c.button);
        // The readers answer -1, 0 or 1 themselves, before the manager's scaling.
        EXPECT_EQ(Tallowin::AxisReader(sf::Keyboard::Left, sf::Keyboard::Right)(), c.horizontal);
        EXPECT_EQ(Tallowin::readSpace(), c.button == 1);
    }
}

TEST_F(DemoInputsTest, InputsReadZeroUntilTheFirstUpdatePollsThem)
{
    HeldKeys keys({Key::Right, Key::Up, Key::Space});
    EXPECT_EQ(input.getInput(Tallowin::horizontalAxis), 0);
    EXPECT_EQ(input.getInput(Tallowin::verticalAxis), 0);
    EXPECT_EQ(input.getInput(Tallowin::button), 0);
    input.update();
    EXPECT_EQ(input.getInput(Tallowin::horizontalAxis), 1);
    EXPECT_EQ(input.getInput(Tallowin::verticalAxis), -1);
    EXPECT_EQ(input.getInputDelta(Tallowin::button), 1);
}

TEST(DemoInputs, BindsOnceInModeZero)
{
    Korvex::InputManager input;
    Tallowin::bindDemoInputs(input);
    for (const Korvex::InputId id : {Tallowin::horizontalAxis, Tallowin::verticalAxis, Tallowin::button})
        EXPECT_NO_THROW(input.getSource(id, 0)) << "id " << int(id);
    EXPECT_THROW(input.getSource(3, 0), std::runtime_error) << "nothing beyond the three inputs";
    try {
        Tallowin::bindDemoInputs(input);
        FAIL() << "binding the demo's inputs twice must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Input id 0 in mode 0 is already bound");
    }
}

} // namespace
