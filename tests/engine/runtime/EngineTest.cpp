// The engine's fixed-step loop without a window: the step's length, the
// frame time consumed in whole steps, the first tick, and shutdown.

#include "EngineTestSupport.hpp"
#include "support/Errors.hpp"
#include "support/LogCapture.hpp"

#include <Korvex/Engine.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Korvex::Engine;
using KorvexTest::BoundJournal;
using KorvexTest::HeadlessEngine;
using KorvexTest::StateA;

TEST(Engine, StepLastsWholeMicrosecondsOfOneTickRate)
{
    Engine engine({800, 600}, "test", 1.0f, 60, true);
    // 1000000 / 60 is 16666.67 and the fraction is cut off, not rounded; at 30 per second 33333.33
    // becomes 33333.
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
    // 1000001 is the first rate too high: 1000000 / 1000001 cuts to a step of 0 microseconds,
    // which would never use up any frame time.
    const Case cases[] = {
        {0, 0},       {1000001, 0}, {4294967295u, 0}, // no step, or one shorter than a microsecond
        {1, 1000000}, {1000000, 1},                   // the slowest and the fastest that can step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tick rate " + std::to_string(c.tickRate));
        if (c.stepMicroseconds == 0) {
            // The constructor itself throws, so the engine has to be built inside the callable.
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
    // With a step of 1 microsecond, 3 microseconds make three steps and leave nothing. The initial
    // update of this first tick takes none of that time.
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
    // Steps last 16666 microseconds, so the clamp of 250000 holds 15 of them (249990) and leaves
    // 10. One microsecond less than a step, 16665, runs none and is kept whole.
    const Case cases[] = {
        {250000, 15, 10},                 // exactly the clamp: not cut
        {300000, 15, 10},                 // over the clamp: cut to 250 ms
        {5000000, 15, 10},                // a long stall is dropped, not caught up
        {249999, 15, 9},   {16666, 1, 0}, // exactly one step leaves nothing
        {16665, 0, 16665}, {33332, 2, 0},
    };
    for (const Case& c : cases) {
        journal.clear();
        // A new engine per case starts with an empty accumulator, so no remainder of the previous
        // case adds to the elapsed time.
        Engine fresh({800, 600}, "test", 1.0f, 60, true);
        fresh.pushState<StateA>();
        fresh.advance(sf::microseconds(c.elapsedMicroseconds));
        EXPECT_EQ(fresh.getStepCount(), c.steps) << "elapsed " << c.elapsedMicroseconds << " us";
        EXPECT_EQ(fresh.getAccumulator().asMicroseconds(), c.leftMicroseconds)
            << "elapsed " << c.elapsedMicroseconds << " us";
        // preUpdate is counted because it runs in steps only; update would come out one higher
        // through the initial update.
        EXPECT_EQ(count("A.preUpdate").size(), c.steps) << "elapsed " << c.elapsedMicroseconds << " us";
    }
}

TEST_F(HeadlessEngine, RemainderCarriesOverToTheNextTick)
{
    engine.pushState<StateA>();
    engine.advance(sf::microseconds(10000));
    EXPECT_EQ(engine.getStepCount(), 0u);
    // Neither tick is long enough alone: 10000 is below 16666, but together they make 20000, one
    // step with 3334 left.
    engine.advance(sf::microseconds(10000));
    EXPECT_EQ(engine.getStepCount(), 1u);
    EXPECT_EQ(engine.getAccumulator().asMicroseconds(), 20000 - 16666);
}

TEST_F(HeadlessEngine, FirstTickUpdatesOnceBeforeAnyStep)
{
    engine.pushState<StateA>();
    EXPECT_TRUE(journal.empty()) << "a queued state gets no call before its push executes";

    engine.advance(sf::Time::Zero);
    // The initial update comes without a preUpdate, which is what tells it apart from a step.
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
    // The frames last 40 ms, yet update still gets the fixed 16666 microseconds.
    EXPECT_EQ(state->lastDt, engine.getTimeStep());
    EXPECT_TRUE(count(".draw").empty()) << "a headless engine never draws";
    EXPECT_EQ(engine.getFrameCount(), 5u);
    // 200000 / 16666 gives 12 steps, which use 199992 and leave 8 microseconds.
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
    // Proves that steps did run; otherwise zero polls would say nothing about input.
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
    // Without one step per frame these times would give very different counts: none for zero, and
    // 15 for 3 seconds after the clamp. Here each adds one, the first tick included.
    const sf::Time elapsed[] = {sf::Time::Zero, sf::seconds(3), sf::microseconds(1), sf::milliseconds(250)};
    std::uint32_t expected = 0;
    for (sf::Time time : elapsed) {
        engine.advance(time);
        EXPECT_EQ(engine.getStepCount(), ++expected) << "after a tick of " << time.asMicroseconds() << " us";
    }
    // tick() is given no elapsed time, and still runs one step per call.
    engine.tick();
    engine.tick();
    EXPECT_EQ(engine.getStepCount(), expected + 2);
}

TEST(Engine, DestructorLogsCleanup)
{
    // Created before the engine and destroyed after it, so the destructor's message is caught. The
    // exact list also shows that construction logs nothing at Info level.
    KorvexTest::LogCapture capture;
    {
        Engine engine({800, 600}, "test", 1.0f, 60, true);
    }
    EXPECT_EQ(capture.messages(el::Level::Info), (std::vector<std::string>{"Cleaning up resources"}));
}
