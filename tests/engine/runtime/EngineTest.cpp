#include <Korvex/Engine.hpp>

#include <SFML/Graphics/RectangleShape.hpp>

#include "support/Display.hpp"
#include "support/Errors.hpp"
#include "support/LogCapture.hpp"
#include "support/NoDisplay.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Korvex::Engine;

// A state that writes every call it gets into a shared journal.
class JournalState : public Korvex::State {
  public:
    JournalState(Korvex::Engine* runner, std::vector<std::string>& calls, std::string stateName)
        : State(runner), journal(calls), name(std::move(stateName))
    {
    }
    ~JournalState() override { journal.push_back(name + ".destroyed"); }

    void activate() override
    {
        journal.push_back(name + ".activate");
        if (onActivate)
            onActivate();
    }
    void deactivate() override
    {
        journal.push_back(name + ".deactivate");
        if (onDeactivate)
            onDeactivate();
    }
    void preUpdate() override { journal.push_back(name + ".preUpdate"); }
    void update(sf::Time dt) override
    {
        journal.push_back(name + ".update");
        lastDt = dt;
        if (onUpdate)
            onUpdate();
        State::update(dt);
    }
    void draw(float alpha, sf::RenderTarget&) override
    {
        journal.push_back(name + ".draw");
        alphas.push_back(alpha);
    }
    std::string getName() override { return name; }

    std::vector<std::string>& journal;
    std::string name;
    sf::Time lastDt;
    std::vector<float> alphas;
    std::function<void()> onUpdate;
    std::function<void()> onActivate;
    std::function<void()> onDeactivate;
};

// A hook that throws the first time it runs and does nothing after.
std::function<void()> throwOnce(const std::string& message)
{
    return [message, thrown = false]() mutable {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error(message);
        }
    };
}

// Constructed with the engine alone, these bind the journal through this.
std::vector<std::string>* currentJournal = nullptr;

// Binds a test's journal for as long as the test runs, however it ends.
class BoundJournal {
  public:
    explicit BoundJournal(std::vector<std::string>& journal) { currentJournal = &journal; }
    ~BoundJournal() { currentJournal = nullptr; }
    BoundJournal(const BoundJournal&) = delete;
    BoundJournal& operator=(const BoundJournal&) = delete;
};

class StateA : public JournalState {
  public:
    explicit StateA(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "A") {}
};

class StateB : public JournalState {
  public:
    explicit StateB(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "B") {}
};

class StateC : public JournalState {
  public:
    explicit StateC(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "C") {}
};

class HeadlessEngine : public ::testing::Test {
  protected:
    void SetUp() override { currentJournal = &journal; }
    void TearDown() override { currentJournal = nullptr; }

    std::vector<std::string> count(const std::string& call) const
    {
        std::vector<std::string> result;
        for (const std::string& entry : journal)
            if (entry.find(call) != std::string::npos)
                result.push_back(entry);
        return result;
    }

    std::vector<std::string> journal;
    Engine engine{{800, 600}, "test", 1.0f, 60, true};
};

} // namespace

TEST_F(HeadlessEngine, PushStateHandsFurtherArgumentsToTheStatesConstructor)
{
    JournalState* pushed = engine.pushState<JournalState>(journal, "D");
    EXPECT_TRUE(journal.empty()) << "constructed, not yet pushed";
    EXPECT_EQ(&engine.applyStackOperations(), pushed);
    EXPECT_EQ(journal, (std::vector<std::string>{"D.activate"}));
    EXPECT_EQ(&pushed->journal, &journal) << "the reference reached the constructor, not a copy";
}

TEST(Engine, StepLastsWholeMicrosecondsOfOneTickRate)
{
    Engine engine({800, 600}, "test", 1.0f, 60, true);
    EXPECT_EQ(engine.getTimeStep().asMicroseconds(), 16666);
    Engine slow({800, 600}, "test", 1.0f, 30, true);
    EXPECT_EQ(slow.getTimeStep().asMicroseconds(), 33333);
}

TEST(Engine, RefusesTickRatesItCannotStepAt)
{
    struct Case {
        unsigned int tickRate;
        sf::Int64 stepMicroseconds; // 0: refused
    };
    const Case cases[] = {
        {0, 0},       {1000001, 0}, {4294967295u, 0}, // no step, or one shorter than a microsecond
        {1, 1000000}, {1000000, 1},                   // the slowest and the fastest that can step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tick rate " + std::to_string(c.tickRate));
        if (c.stepMicroseconds == 0) {
            EXPECT_EQ(KorvexTest::messageOf([&] {
                          Engine engine({800, 600}, "test", 1.0f, c.tickRate, true);
                      }),
                      "Cannot step at a tick rate of " + std::to_string(c.tickRate) +
                          " per second; it must be 1 to 1000000");
            continue;
        }
        Engine engine({800, 600}, "test", 1.0f, c.tickRate, true);
        EXPECT_EQ(engine.getTimeStep().asMicroseconds(), c.stepMicroseconds);
    }
}

TEST_F(HeadlessEngine, FastestTickRateStillEndsEachTick)
{
    Engine fastest({800, 600}, "test", 1.0f, 1000000, true);
    fastest.pushState<StateA>();
    fastest.advance(sf::microseconds(3));
    EXPECT_EQ(fastest.getStepCount(), 3u);
    EXPECT_EQ(fastest.getAccumulator(), sf::Time::Zero);
}

TEST_F(HeadlessEngine, FrameTimeIsClampedAndConsumedInWholeSteps)
{
    struct Case {
        sf::Int64 elapsedMicroseconds;
        std::uint32_t steps;
        sf::Int64 leftMicroseconds;
    };
    const Case cases[] = {
        {250000, 15, 10},                 // exactly the clamp: not cut
        {300000, 15, 10},                 // over the clamp: cut to 250 ms
        {5000000, 15, 10},                // a long stall is dropped, not caught up
        {249999, 15, 9},   {16666, 1, 0}, // exactly one step leaves nothing
        {16665, 0, 16665}, {33332, 2, 0},
    };
    for (const Case& c : cases) {
        journal.clear();
        Engine fresh({800, 600}, "test", 1.0f, 60, true);
        fresh.pushState<StateA>();
        fresh.advance(sf::microseconds(c.elapsedMicroseconds));
        EXPECT_EQ(fresh.getStepCount(), c.steps) << "elapsed " << c.elapsedMicroseconds << " us";
        EXPECT_EQ(fresh.getAccumulator().asMicroseconds(), c.leftMicroseconds)
            << "elapsed " << c.elapsedMicroseconds << " us";
        EXPECT_EQ(count("A.preUpdate").size(), c.steps) << "elapsed " << c.elapsedMicroseconds << " us";
    }
}

TEST_F(HeadlessEngine, RemainderCarriesOverToTheNextTick)
{
    engine.pushState<StateA>();
    engine.advance(sf::microseconds(10000));
    EXPECT_EQ(engine.getStepCount(), 0u);
    engine.advance(sf::microseconds(10000));
    EXPECT_EQ(engine.getStepCount(), 1u);
    EXPECT_EQ(engine.getAccumulator().asMicroseconds(), 20000 - 16666);
}

TEST_F(HeadlessEngine, FirstTickUpdatesOnceBeforeAnyStep)
{
    engine.pushState<StateA>();
    EXPECT_TRUE(journal.empty()) << "a queued state gets no call before its push executes";

    engine.advance(sf::Time::Zero);
    EXPECT_EQ(journal, (std::vector<std::string>{"A.activate", "A.update"}));
    EXPECT_EQ(engine.getStepCount(), 0u) << "the initial update is not a step";
    EXPECT_EQ(engine.getAccumulator(), sf::Time::Zero) << "the initial update takes no time";
    EXPECT_EQ(engine.getFrameCount(), 1u);

    engine.advance(engine.getTimeStep());
    EXPECT_EQ(journal, (std::vector<std::string>{"A.activate", "A.update", "A.preUpdate", "A.update"}));
    EXPECT_EQ(engine.getStepCount(), 1u);
    EXPECT_EQ(engine.getFrameCount(), 2u);
}

TEST_F(HeadlessEngine, UpdatesGetTheFixedStepAndDrawNothing)
{
    auto* state = engine.pushState<StateA>();
    for (int i = 0; i < 5; ++i)
        engine.advance(sf::milliseconds(40));
    EXPECT_EQ(state->lastDt, engine.getTimeStep());
    EXPECT_TRUE(count(".draw").empty()) << "a headless engine never draws";
    EXPECT_EQ(engine.getFrameCount(), 5u);
    EXPECT_EQ(engine.getStepCount(), 12u); // 200 ms in 16666 us steps
}

TEST_F(HeadlessEngine, HeadlessRunsNoInputUpdate)
{
    int polls = 0;
    engine.getInputManager().bind(0, 0, [&polls] {
        ++polls;
        return true;
    });
    engine.pushState<StateA>();
    for (int i = 0; i < 3; ++i)
        engine.advance(sf::milliseconds(100));
    EXPECT_GT(engine.getStepCount(), 0u);
    EXPECT_EQ(polls, 0) << "without a window the engine handles no events and no input";
    EXPECT_EQ(engine.getWindow(), nullptr);
    EXPECT_EQ(engine.getRenderTexture(), nullptr);
}

TEST(Engine, StepPerFrameRunsExactlyOneStepPerTick)
{
    std::vector<std::string> journal;
    const BoundJournal bound(journal);
    Engine engine({800, 600}, "test", 1.0f, 60, true, true);
    engine.pushState<StateA>();
    const sf::Time elapsed[] = {sf::Time::Zero, sf::seconds(3), sf::microseconds(1), sf::milliseconds(250)};
    std::uint32_t expected = 0;
    for (sf::Time time : elapsed) {
        engine.advance(time);
        EXPECT_EQ(engine.getStepCount(), ++expected) << "after a tick of " << time.asMicroseconds() << " us";
    }
    engine.tick();
    engine.tick();
    EXPECT_EQ(engine.getStepCount(), expected + 2);
}

TEST_F(HeadlessEngine, PushDuringAStepTakesEffectAtTheNextStep)
{
    auto* a = engine.pushState<StateA>();
    engine.advance(sf::Time::Zero);
    bool pushed = false;
    a->onUpdate = [&] {
        if (!pushed) {
            pushed = true;
            engine.pushState<StateB>();
        }
    };
    journal.clear();
    engine.advance(engine.getTimeStep());
    EXPECT_EQ(journal, (std::vector<std::string>{"A.preUpdate", "A.update"}))
        << "the push waits for the next step";

    journal.clear();
    engine.advance(engine.getTimeStep());
    EXPECT_EQ(journal, (std::vector<std::string>{"A.preUpdate", "A.deactivate", "B.activate", "B.update"}))
        << "preUpdate goes to the old top, update to the new one";
    EXPECT_EQ(engine.topState().getName(), "B");
}

TEST_F(HeadlessEngine, EmptyStackIsReported)
{
    try {
        engine.advance(sf::Time::Zero);
        FAIL() << "a tick without any state must throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No State left in the stack!");
    }
    EXPECT_THROW(engine.topState(), std::runtime_error);
    EXPECT_THROW(engine.step(), std::runtime_error);
}

TEST_F(HeadlessEngine, PushesLogAndCallInStackOrder)
{
    KorvexTest::LogCapture capture;
    engine.pushState<StateA>();
    engine.applyStackOperations();
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Pushing A", "Activating A"}));
    EXPECT_EQ(capture.messages(el::Level::Info), (std::vector<std::string>{"Pushing A"}));
    EXPECT_EQ(capture.messages(el::Level::Trace), (std::vector<std::string>{"Activating A"}));

    capture.clear();
    journal.clear();
    engine.pushState<StateB>();
    engine.pushState<StateC>();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(engine.applyStackOperations().getName(), "C") << "the last queued push ends on top";
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Deactivating A", "Pushing B", "Activating B",
                                                            "Deactivating B", "Pushing C", "Activating C"}));
    EXPECT_EQ(journal,
              (std::vector<std::string>{"A.deactivate", "B.activate", "B.deactivate", "C.activate"}));
}

TEST_F(HeadlessEngine, PushQueuedByActivateAppliesInTheSameCall)
{
    class Chaining : public JournalState {
      public:
        explicit Chaining(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "Chaining") {}
        void activate() override
        {
            JournalState::activate();
            engine->pushState<StateB>();
        }
    };
    engine.pushState<Chaining>();
    EXPECT_EQ(engine.applyStackOperations().getName(), "B");
}

TEST_F(HeadlessEngine, AFailedPushLeavesTheQueueAndLaterStepsWork)
{
    struct Case {
        const char* name;
        bool oldTopFails; // A's deactivate() throws, else B's activate()
        std::vector<std::string> failedStep;
        std::string topAfterFailure;
        std::vector<std::string> nextTick;
    };
    const Case cases[] = {
        {"the new state's activate() throws: it stays on top, as pushed",
         false,
         {"A.preUpdate", "A.deactivate", "B.activate"},
         "B",
         {"B.preUpdate", "B.deactivate", "C.activate", "C.update", "C.preUpdate", "C.update"}},
        {"the old top's deactivate() throws: the new state goes with its push",
         true,
         {"A.preUpdate", "A.deactivate", "B.destroyed"},
         "A",
         {"A.preUpdate", "A.deactivate", "C.activate", "C.update", "C.preUpdate", "C.update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        Engine fresh({800, 600}, "test", 1.0f, 60, true);
        auto* a = fresh.pushState<StateA>();
        fresh.advance(sf::Time::Zero);
        auto* b = fresh.pushState<StateB>();
        fresh.pushState<StateC>();
        (c.oldTopFails ? a->onDeactivate : b->onActivate) = throwOnce("push failed");

        journal.clear();
        EXPECT_EQ(KorvexTest::messageOf([&] { fresh.advance(fresh.getTimeStep()); }), "push failed");
        EXPECT_EQ(journal, c.failedStep) << "the exception passes out; C's push waits";
        EXPECT_EQ(fresh.topState().getName(), c.topAfterFailure);

        journal.clear();
        fresh.advance(fresh.getTimeStep()); // the failed step's time is still due
        EXPECT_EQ(journal, c.nextTick) << "the failed push is not run again; C's push applies";
        EXPECT_EQ(fresh.topState().getName(), "C");
    }
}

TEST_F(HeadlessEngine, AFirstTickWhoseActivateFailedCanBeRetried)
{
    auto* a = engine.pushState<StateA>();
    a->onActivate = throwOnce("activate failed");
    EXPECT_EQ(KorvexTest::messageOf([&] { engine.advance(sf::Time::Zero); }), "activate failed");

    journal.clear();
    engine.advance(sf::Time::Zero);
    EXPECT_EQ(journal, (std::vector<std::string>{"A.update"}))
        << "the initial update, without a second activate";
    engine.advance(engine.getTimeStep());
    EXPECT_EQ(engine.getStepCount(), 1u);
}

TEST(Engine, DestroysQueuedStatesThenTheStackTopDown)
{
    std::vector<std::string> journal;
    const BoundJournal bound(journal);
    {
        Engine engine({800, 600}, "test", 1.0f, 60, true);
        engine.pushState<StateA>();
        engine.pushState<StateB>();
        engine.applyStackOperations();
        engine.pushState<StateC>(); // never executed
        journal.clear();
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"C.destroyed", "B.destroyed", "A.destroyed"}))
        << "no deactivate on shutdown; queued states first, then the stack from the top";
}

TEST(Engine, DestructorLogsCleanup)
{
    KorvexTest::LogCapture capture;
    {
        Engine engine({800, 600}, "test", 1.0f, 60, true);
    }
    EXPECT_EQ(capture.messages(el::Level::Info), (std::vector<std::string>{"Cleaning up resources"}));
}

// --- with a real window --------------------------------------------------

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
