// The engine with a real window: its scale, input polled once a step and one
// draw a tick through the render texture, a missing display, and frames paced
// to the display.

#include "EngineTestSupport.hpp"
#include "support/Display.hpp"
#include "support/Errors.hpp"
#include "support/LogCapture.hpp"
#include "support/NoDisplay.hpp"

#include <Korvex/Engine.hpp>

#include <SFML/Graphics/RectangleShape.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

using Korvex::Engine;
using KorvexTest::BoundJournal;
using KorvexTest::StateA;

TEST(EngineWindow, WindowIsScaledAndTheRenderTextureIsNot)
{
    KORVEX_REQUIRE_DISPLAY();
    KorvexTest::LogCapture capture;
    Engine engine({800, 600}, "scaled", 2.0f, 60);
    ASSERT_NE(engine.getWindow(), nullptr);
    EXPECT_EQ(engine.getWindow()->getSize(), sf::Vector2u(1600, 1200));
    ASSERT_NE(engine.getRenderTexture(), nullptr);
    EXPECT_EQ(engine.getRenderTexture()->getSize(), sf::Vector2u(800, 600));
    EXPECT_EQ(engine.getSprite().getScale(), sf::Vector2f(2.0f, 2.0f));
    EXPECT_EQ(engine.getInputManager().getWindow(), engine.getWindow());
    EXPECT_EQ(capture.messages(el::Level::Info).front(), "Initialized window at size 800x600")
        << "the logical size is logged, not the window's";
}

TEST(EngineWindow, EachStepPollsInputOnceAndEachTickDrawsOnce)
{
    KORVEX_REQUIRE_DISPLAY();
    std::vector<std::string> journal;
    const BoundJournal bound(journal);
    Engine engine({320, 240}, "steps", 1.0f, 60);
    int polls = 0;
    engine.getInputManager().bind(0, 0, [&polls] {
        ++polls;
        return false;
    });
    auto* state = engine.pushState<StateA>();
    engine.advance(sf::Time::Zero);
    EXPECT_EQ(polls, 0) << "the initial update handles no input";
    engine.advance(sf::microseconds(16666 * 3 + 8333));
    EXPECT_EQ(polls, 3);
    ASSERT_EQ(state->alphas.size(), 2u) << "one draw per tick";
    EXPECT_FLOAT_EQ(state->alphas[0], 0.0f);
    EXPECT_NEAR(state->alphas[1], 0.5f, 1e-4f);
}

TEST(EngineWindow, StepPerFrameAlphaStaysInRange)
{
    KORVEX_REQUIRE_DISPLAY();
    std::vector<std::string> journal;
    const BoundJournal bound(journal);
    Engine engine({320, 240}, "alpha", 1.0f, 60, false, true);
    auto* state = engine.pushState<StateA>();
    for (int i = 0; i < 5; ++i)
        engine.tick();
    ASSERT_EQ(state->alphas.size(), 5u);
    for (float alpha : state->alphas) {
        EXPECT_GE(alpha, 0.0f);
        EXPECT_LT(alpha, 1.0f);
    }
}

TEST(EngineWindow, DrawingReachesTheWindowThroughTheRenderTexture)
{
    KORVEX_REQUIRE_DISPLAY();
    class Painter : public Korvex::State {
      public:
        explicit Painter(Korvex::Engine* runner) : State(runner) {}
        void preUpdate() override {}
        void draw(float, sf::RenderTarget& target) override
        {
            sf::RectangleShape square({10, 10});
            square.setFillColor(sf::Color::Red);
            square.setPosition(20, 30);
            target.draw(square);
        }
        std::string getName() override { return "Painter"; }
    };
    Engine engine({100, 80}, "paint", 2.0f, 60);
    engine.pushState<Painter>();
    engine.advance(sf::Time::Zero);

    sf::Texture capture;
    ASSERT_TRUE(capture.create(200, 160));
    capture.update(*engine.getWindow());
    const sf::Image image = capture.copyToImage();
    EXPECT_EQ(image.getPixel(50, 70), sf::Color::Red) << "logical (25, 35) scaled by 2";
    EXPECT_EQ(image.getPixel(38, 58), sf::Color::Black) << "outside the square";
    EXPECT_EQ(image.getPixel(59, 79), sf::Color::Red) << "logical (29, 39), the square's last pixel";
}

// SFML ends the whole process when it cannot open the display. The engine
// asks first, so a start without one fails as any other error does, in the
// game's own handler.
TEST(EngineWindow, ADisplayThatIsNotThereIsAnErrorBeforeAnyWindow)
{
    struct Case {
        const char* display;
        std::string message;
    };
    const Case cases[] = {
        {":999", "Cannot open a window: no X server answers at the display \":999\""},
        {"unix:998.0", "Cannot open a window: no X server answers at the display \"unix:998.0\""},
        {"", "Cannot open a window: no X display is set (DISPLAY is empty)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + c.display);
        const KorvexTest::NoDisplay elsewhere(c.display);
        EXPECT_EQ(KorvexTest::messageOf([] { Engine engine({320, 240}, "nowhere", 1.0f, 60); }), c.message);
    }
    // A headless engine needs no display at all.
    const KorvexTest::NoDisplay elsewhere(":999");
    EXPECT_NO_THROW(Engine({320, 240}, "headless", 1.0f, 60, true));
}

// Left to itself a windowed game draws no more frames than the display
// shows: vertical sync where it paces them, else a cap at the display's
// rate. A busy machine can only make them fewer.
TEST(EngineWindow, TicksArePacedToTheDisplay)
{
    KORVEX_REQUIRE_DISPLAY();
    KorvexTest::LogCapture log;
    std::vector<std::string> journal;
    const BoundJournal bound(journal);
    Engine engine({320, 240}, "paced", 1.0f, 60);
    engine.pushState<StateA>();
    EXPECT_EQ(engine.getFramePacing(), Engine::FramePacing::display);
    engine.tick();

    double perSecond = 0;
    const std::regex pacing("Pacing frames to the display at ([0-9]+) a second: .+");
    for (const std::string& line : log.messages(el::Level::Info)) {
        std::smatch rate;
        if (std::regex_match(line, rate, pacing))
            perSecond = std::stod(rate[1].str());
    }
    ASSERT_GT(perSecond, 0) << "the first tick says how frames are paced";

    // The first frames tell whether vertical sync holds them back.
    sf::Clock clock;
    while (clock.getElapsedTime() < sf::seconds(0.5f))
        engine.tick();
    const std::uint32_t before = engine.getFrameCount();
    const sf::Time from = clock.getElapsedTime();
    while (clock.getElapsedTime() - from < sf::seconds(1.0f))
        engine.tick();
    const auto seconds = static_cast<double>((clock.getElapsedTime() - from).asSeconds());
    const std::uint32_t frames = engine.getFrameCount() - before;
    EXPECT_LE(frames, static_cast<std::uint32_t>(seconds * perSecond * 1.1) + 2)
        << frames << " frames in " << seconds << " s at " << perSecond << " a second";
}
