#include "DemoHarness.hpp"
#include "engine/ecs/WorldTestSupport.hpp"
#include "support/Display.hpp"
#include "support/Errors.hpp"

#include "ControllableBall.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/TransformSystem.hpp>
#include <Korvex/WorldState.hpp>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

using TallowinTest::bitsOf;

namespace {

// A world with the ball alone, built as the demo builds it.
class BallState : public Korvex::WorldState {
  public:
    explicit BallState(Korvex::Engine* runner) : WorldState(runner)
    {
        world.addSystem<Korvex::SpecializationSystem>();
        world.addSystem<Korvex::TransformSystem>();
        id = world.createEntity();
        world.attachComponent<Korvex::TransformComponent>(id);
        auto behaviour = std::make_unique<Tallowin::ControllableBall>();
        ball = behaviour.get();
        world.attachComponent<Korvex::SpecializationComponent>(id).setSpecialization(std::move(behaviour));
        world.registerEntity(id);
    }

    std::string getName() override { return "BallState"; }

    Korvex::TransformComponent& transform()
    {
        Korvex::Entity& entity = KorvexTest::present(world.getEntity(id), "the ball's entity");
        return KorvexTest::present(entity.getComponent<Korvex::TransformComponent>(), "the ball's transform");
    }

    Tallowin::ControllableBall* ball = nullptr;
    Korvex::EntityID id = 0;
};

// A headless engine whose input manager the test steps itself, with the two
// axes scripted: the ball's maths without a window in the way.
class ControllableBallTest : public ::testing::Test {
  protected:
    ControllableBallTest() : engine({800, 600}, "Marrowfen", 1.0f, 60, true, true)
    {
        Korvex::InputManager& input = engine.getInputManager();
        input.setRequireFocus(false);
        input.bind(0, 0, [this] { return horizontal; });
        input.bind(1, 0, [this] { return vertical; });
        state = std::make_unique<BallState>(&engine);
        state->transform().position = sf::Vector2f(400.0f, 300.0f);
        state->update(engine.getTimeStep()); // starts the world: the ball initializes
    }

    // One step as the engine runs it: commit, input, update.
    void step(signed char x, signed char y)
    {
        horizontal = x;
        vertical = y;
        state->preUpdate();
        engine.getInputManager().update();
        state->update(engine.getTimeStep());
    }

    float w() const { return engine.getTimeStep().asSeconds() * 600.0f; }

    signed char horizontal = 0;
    signed char vertical = 0;
    Korvex::Engine engine;
    std::unique_ptr<BallState> state;
};

TEST_F(ControllableBallTest, MovesAtTheSameSpeedInAllEightDirections)
{
    const float d = 0.70710677f * w();
    struct Case {
        signed char x, y;
        sf::Vector2f delta;
    };
    const Case cases[] = {
        {1, 0, {w(), 0}}, {-1, 0, {-w(), 0}}, {0, 1, {0, w()}},   {0, -1, {0, -w()}}, {1, 1, {d, d}},
        {-1, 1, {-d, d}}, {1, -1, {d, -d}},   {-1, -1, {-d, -d}}, {0, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        step(c.x, c.y);
        const Korvex::TransformComponent& transform = state->transform();
        EXPECT_EQ(bitsOf(transform.positionDelta), bitsOf(c.delta))
            << "axes " << int(c.x) << ", " << int(c.y) << " gave (" << transform.positionDelta.x << ", "
            << transform.positionDelta.y << ")";
        EXPECT_FALSE(transform.skipInterpolation);
    }
    EXPECT_NEAR(w(), 10.0f, 0.001f) << "about ten pixels per step at 60 steps per second";
}

// The ball writes only the pending movement; the next step commits it, and
// the step in which the axes return to 0 stops the ball.
TEST_F(ControllableBallTest, MovementIsCommittedAtTheNextStepAndStopsWithTheInput)
{
    step(1, 0);
    EXPECT_EQ(bitsOf(state->transform().position), bitsOf(sf::Vector2f(400.0f, 300.0f)));
    step(1, 0);
    EXPECT_EQ(bitsOf(state->transform().position), bitsOf(sf::Vector2f(400.0f + w(), 300.0f)));
    step(0, 0);
    const sf::Vector2f stopped(400.0f + w() + w(), 300.0f);
    EXPECT_EQ(bitsOf(state->transform().position), bitsOf(stopped));
    EXPECT_EQ(bitsOf(state->transform().positionDelta), bitsOf(sf::Vector2f()));
    step(0, 0);
    EXPECT_EQ(bitsOf(state->transform().position), bitsOf(stopped));
}

// Without the focus (here: no window at all) the inputs read 0, so a held
// key stops the ball at the next step; it moves on once the focus is back.
TEST_F(ControllableBallTest, StopsWhileTheWindowLacksTheFocus)
{
    step(1, 1);
    EXPECT_NE(state->transform().positionDelta.x, 0.0f);
    engine.getInputManager().setRequireFocus(true);
    step(1, 1);
    EXPECT_EQ(bitsOf(state->transform().positionDelta), bitsOf(sf::Vector2f()));
    engine.getInputManager().setRequireFocus(false);
    step(1, 1);
    EXPECT_EQ(bitsOf(state->transform().positionDelta.x), bitsOf(0.70710677f * w()));
}

// Before the fix the ball threw from initialize() after its entity had
// joined, and the ball left behind dereferenced null in update() and draw().
TEST(ControllableBall, RefusesAnEntityWithoutATransformWhenItIsRegistered)
{
    struct BareState : Korvex::WorldState {
        explicit BareState(Korvex::Engine* runner) : WorldState(runner)
        {
            world.addSystem<Korvex::SpecializationSystem>();
            world.addSystem<Korvex::TransformSystem>();
            id = world.createEntity();
            world.attachComponent<Korvex::SpecializationComponent>(id).setSpecialization(
                std::make_unique<Tallowin::ControllableBall>());
        }
        std::string getName() override { return "BareState"; }
        using WorldState::world;
        Korvex::EntityID id = 0;
    };
    Korvex::Engine engine({800, 600}, "Marrowfen", 1.0f, 60, true, true);
    BareState state(&engine);
    Korvex::World& world = state.world;
    Korvex::Entity& entity = *world.getEntity(state.id);

    EXPECT_EQ(KorvexTest::messageOf([&] { world.registerEntity(state.id); }),
              "ControllableBall needs a TransformComponent on its entity (id " + std::to_string(state.id) +
                  ")");
    EXPECT_FALSE(entity.isRegistered());
    EXPECT_FALSE(KorvexTest::present(world.getSystem<Korvex::SpecializationSystem>(), "the behaviour system")
                     .isMarkedForAdding(entity));
    state.update(engine.getTimeStep());
    KorvexTest::NullTarget target;
    state.draw(0.5f, target); // nothing joined: nothing to draw

    // Given its transform, the same entity registers and the ball runs.
    world.attachComponent<Korvex::TransformComponent>(state.id).position = sf::Vector2f(10.0f, 20.0f);
    world.registerEntity(state.id);
    state.update(engine.getTimeStep());
    state.update(engine.getTimeStep());
    EXPECT_TRUE(KorvexTest::present(world.getSystem<Korvex::SpecializationSystem>(), "the behaviour system")
                    .contains(entity));
    EXPECT_EQ(bitsOf(KorvexTest::present(entity.getComponent<Korvex::TransformComponent>(), "the transform")
                         .positionDelta),
              bitsOf(sf::Vector2f()))
        << "updated without input: no movement";
}

class ControllableBallDrawTest : public ControllableBallTest {
  protected:
    void SetUp() override
    {
        if (!KorvexTest::hasDisplay())
            GTEST_SKIP() << "needs a display (run under Xvfb)";
        ASSERT_TRUE(target.create(800, 600));
    }

    sf::Image render(float alpha)
    {
        target.clear(sf::Color::Black);
        state->draw(alpha, target);
        target.display();
        return target.getTexture().copyToImage();
    }

    sf::RenderTexture target;
};

TEST_F(ControllableBallDrawTest, DrawsTheInterpolatedPosition)
{
    Korvex::TransformComponent& transform = state->transform();
    struct Case {
        float alpha;
        bool skip;
        sf::Vector2f expected;
    };
    const Case cases[] = {
        {0.0f, false, {100.0f, 200.0f}},
        {0.5f, false, {120.0f, 190.0f}},
        {0.5f, true, {140.0f, 180.0f}},
    };
    for (const Case& c : cases) {
        transform.position = sf::Vector2f(100.0f, 200.0f);
        transform.positionDelta = sf::Vector2f(40.0f, -20.0f);
        transform.skipInterpolation = c.skip;
        render(c.alpha);
        EXPECT_EQ(bitsOf(state->ball->getShape().getPosition()), bitsOf(c.expected))
            << "alpha " << c.alpha << (c.skip ? ", interpolation skipped" : "");
    }
}

// The disc's origin is (8, 8), not its centre: the white pixels span
// position - (8, 8) up to position + (24, 24).
TEST_F(ControllableBallDrawTest, RenderedDiscSpansFromMinusEightToPlusTwentyFour)
{
    Korvex::TransformComponent& transform = state->transform();
    transform.position = sf::Vector2f(100.0f, 200.0f);
    transform.positionDelta = sf::Vector2f(40.0f, -20.0f);
    transform.skipInterpolation = false;
    const sf::Image image = render(0.5f); // drawn at (120, 190)

    unsigned left = 800, top = 600, right = 0, bottom = 0, lit = 0;
    for (unsigned y = 0; y < 600; ++y) {
        for (unsigned x = 0; x < 800; ++x) {
            const sf::Color pixel = image.getPixel(x, y);
            if (pixel == sf::Color::Black)
                continue;
            EXPECT_EQ(pixel, sf::Color::White) << "at " << x << ", " << y;
            ++lit;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    EXPECT_EQ(left, 120u - 8u);
    EXPECT_EQ(top, 190u - 8u);
    EXPECT_EQ(right, 120u + 24u);
    EXPECT_EQ(bottom, 190u + 24u);
    // A disc, not its bounding square: about pi r^2 of the 32 x 32 pixels.
    EXPECT_NEAR(static_cast<double>(lit), 3.14159 * 16 * 16, 40.0);
}

} // namespace
