/*
 * Drives engines with a real window, has them save screenshots, and judges the result by the PNG
 * files, their pixels and the log. Each engine gets a Marker state and a first tick, which applies
 * the queued push and draws, before its window is worth saving. File names are relative, so the
 * fixture's scratch working directory decides where they land and which numbers are free. The
 * Print Screen tests go through the desktop instead: they set the input focus, hold a key with
 * xdotool and count the files after a known number of ticks.
 */
#include <Korvex/Engine.hpp>

#include "engine/input/InputManagerDisplay.hpp"
#include "support/Display.hpp"
#include "support/Errors.hpp"
#include "support/LogCapture.hpp"
#include "support/WorkingDirectory.hpp"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Window/Window.hpp>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Paints a green square at logical (10, 10) so a screenshot can be checked.
class Marker : public Korvex::State {
  public:
    explicit Marker(Korvex::Engine* runner) : State(runner) {}
    void preUpdate() override {}
    void draw(float, sf::RenderTarget& target) override
    {
        sf::RectangleShape square({20, 20});
        square.setFillColor(sf::Color::Green);
        square.setPosition(10, 10);
        target.draw(square);
    }
    std::string getName() override { return "Marker"; }
};

class Screenshots : public ::testing::Test {
  protected:
    void SetUp() override { KORVEX_REQUIRE_DISPLAY(); }

    // The temporary stream is closed at the end of the statement, so the file is on disk when this
    // returns and its number is taken.
    static void touch(const std::string& name) { std::ofstream(name) << "taken"; }

    static std::vector<std::string> pngs()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().extension() == ".png")
                names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to compare with a
        // literal list. The sort is by text, which matches number order only up to
        // screenshot9.png.
        std::sort(names.begin(), names.end());
        return names;
    }

    // As a fixture member this outlives the engines, which are locals of the test bodies.
    KorvexTest::ScopedWorkingDirectory directory;
};

// Holds a key down on the test display through XTest for its lifetime.
class HeldKey {
  public:
    explicit HeldKey(std::string name) : key(std::move(name))
    {
        pressed = std::system(("xdotool keydown " + key).c_str()) == 0;
    }
    ~HeldKey() { std::system(("xdotool keyup " + key).c_str()); }
    // A copy's destructor would release the key while the original still counts on it being down.
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    bool pressed = false;

  private:
    std::string key;
};

} // namespace

TEST_F(Screenshots, TakeTheFirstFreeNumberAndLogTheQuotedName)
{
    Korvex::Engine engine({200, 150}, "shots", 1.0f, 60);
    engine.pushState<Marker>();
    engine.advance(sf::Time::Zero);
    // With 0 and 2 taken, the first save must use 1, and the second must skip both 1 and 2 to
    // reach 3.
    touch("screenshot0.png");
    touch("screenshot2.png");

    // Capturing starts after the first tick, so the Info message about pushing Marker stays out of
    // the exact list below.
    KorvexTest::LogCapture capture;
    engine.saveScreenshot();
    engine.saveScreenshot();
    EXPECT_EQ(capture.messages(el::Level::Info),
              (std::vector<std::string>{"Saved screenshot to \"screenshot1.png\"",
                                        "Saved screenshot to \"screenshot3.png\""}))
        << "a gap is filled first";

    sf::Image image;
    ASSERT_TRUE(image.loadFromFile("screenshot1.png"));
    EXPECT_EQ(image.getSize(), sf::Vector2u(200, 150));
    // At scale 1 the square covers pixels 10 to 29 on both axes: (15, 15) lies inside and (50, 50)
    // outside.
    EXPECT_EQ(image.getPixel(15, 15), sf::Color::Green) << "the window's content, as drawn";
    EXPECT_EQ(image.getPixel(50, 50), sf::Color::Black);
}

TEST_F(Screenshots, HaveTheWindowsScaledSize)
{
    Korvex::Engine engine({800, 600}, "scaled shots", 2.0f, 60);
    engine.pushState<Marker>();
    engine.advance(sf::Time::Zero);
    engine.saveScreenshot();

    sf::Image image;
    ASSERT_TRUE(image.loadFromFile("screenshot0.png"));
    EXPECT_EQ(image.getSize(), sf::Vector2u(1600, 1200));
    // At scale 2 the square covers pixels 20 to 59. An unscaled one would end at 29, so green at
    // 45 also proves the drawing was scaled, not just the image size.
    EXPECT_EQ(image.getPixel(45, 45), sf::Color::Green) << "logical (22, 22) scaled by 2";
}

TEST_F(Screenshots, AFailedWriteIsAWarningNotASavedScreenshot)
{
    Korvex::Engine engine({100, 100}, "failing shots", 1.0f, 60);
    engine.pushState<Marker>();
    engine.advance(sf::Time::Zero);

    // Root ignores permissions; a working directory that is gone stops it.
    const fs::path doomed = directory.get() / "doomed";
    fs::create_directory(doomed);
    // The directory must be entered before it is removed; the process then stands in a place where
    // no file can be created.
    fs::current_path(doomed);
    fs::remove(doomed);

    KorvexTest::LogCapture capture;
    engine.saveScreenshot();
    // Goes back before the checks, so that relative paths work again even if one of them fails.
    fs::current_path(directory.get());
    EXPECT_TRUE(capture.messages(el::Level::Info).empty()) << "nothing was saved";
    EXPECT_EQ(capture.messages(el::Level::Warning),
              (std::vector<std::string>{"Failed to save screenshot to \"screenshot0.png\""}));
}

TEST(HeadlessEngineScreenshot, IsRefusedAndWritesNothing)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::Engine engine({200, 150}, "headless", 1.0f, 60, true);
    EXPECT_EQ(KorvexTest::messageOf([&] { engine.saveScreenshot(); }),
              "Cannot save a screenshot without a window (the engine is headless)");
    EXPECT_TRUE(fs::is_empty(directory.get())) << "no file written";
}

TEST_F(Screenshots, PrintScreenHeldSavesOnePerStep)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xdotool";
    // The last argument asks for one step per tick whatever the time passed, so three ticks give
    // exactly three screenshots.
    Korvex::Engine engine({120, 90}, "print screen", 1.0f, 60, false, true);
    engine.pushState<Marker>();
    engine.tick();
    ASSERT_TRUE(pngs().empty()) << "the first tick's initial update takes none";
    ASSERT_TRUE(KorvexTest::focusWindow(engine.getWindow()->getSystemHandle()));

    {
        // The inner block ends the key press: the destructor releases the key before the fourth
        // tick.
        HeldKey print("Print");
        ASSERT_TRUE(print.pressed) << "xdotool could not press Print";
        for (int i = 0; i < 3; ++i)
            engine.tick();
    }
    EXPECT_EQ(pngs(), (std::vector<std::string>{"screenshot0.png", "screenshot1.png", "screenshot2.png"}));

    engine.tick();
    EXPECT_EQ(pngs().size(), 3u) << "released: no more screenshots";
}

TEST_F(Screenshots, PrintScreenCountsOnlyWhileTheWindowHasTheFocus)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xdotool";
    struct Case {
        const char* name;
        bool otherWindowFocused; // else no window has the focus
    };
    const Case cases[] = {
        {"another window has the focus", true},
        {"no window has the focus", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one directory. The first leaves screenshot0.png behind, which would
        // break the second's empty check and shift its number to 1.
        for (const std::string& name : pngs())
            fs::remove(name);
        Korvex::Engine engine({120, 90}, "print screen", 1.0f, 60, false, true);
        engine.pushState<Marker>();
        sf::Window other(sf::VideoMode(60, 40), "another program");
        engine.tick();
        ASSERT_TRUE(c.otherWindowFocused ? KorvexTest::focusWindow(other.getSystemHandle())
                                         : KorvexTest::dropFocus());
        ASSERT_FALSE(engine.getWindow()->hasFocus());

        // Pressed while the engine lacks the focus and held to the end of the iteration, so the
        // same press is tested without and then with the focus.
        HeldKey print("Print");
        ASSERT_TRUE(print.pressed) << "xdotool could not press Print";
        for (int i = 0; i < 3; ++i)
            engine.tick();
        EXPECT_TRUE(pngs().empty()) << "Print Screen held elsewhere is not meant for the engine";

        ASSERT_TRUE(KorvexTest::focusWindow(engine.getWindow()->getSystemHandle()));
        engine.tick();
        EXPECT_EQ(pngs(), std::vector<std::string>{"screenshot0.png"}) << "the same key counts once focused";
        KorvexTest::dropFocus();
    }
}
