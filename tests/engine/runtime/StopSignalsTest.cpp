// Each case runs in a program of its own, started afresh (a death test): a
// stop signal, once noted, stays noted for the whole program.
#include <Korvex/Engine.hpp>
#include <Korvex/StopSignals.hpp>

#include "support/Display.hpp"
#include "support/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32

namespace {

using Korvex::StopSignals;

class StopSignalsTest : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the program with `status`, saying why on the standard error, where
// the death test's report shows it.
[[noreturn]] void exitSaying(int status, const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(status);
}

TEST_F(StopSignalsTest, ASignalIsOnlyNotedUntilTheProgramAsksToEndAsItWould)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = StopSignals::name(signal);
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                StopSignals caught;
                StopSignals::endAsReceived(); // nothing received: nothing ends
                std::raise(signal);
                if (StopSignals::received() != signal)
                    exitSaying(1, "not noted: " + std::to_string(StopSignals::received()));
                std::fprintf(stderr, "noted %s\n", name.c_str());
                StopSignals::endAsReceived();
                exitSaying(2, "endAsReceived() returned");
            },
            testing::KilledBySignal(signal), "noted " + name);
    }
}

TEST_F(StopSignalsTest, ASecondSignalEndsTheProgramAtOnce)
{
    EXPECT_EXIT(
        {
            StopSignals caught;
            std::raise(SIGTERM);
            std::raise(SIGINT);
            exitSaying(1, "survived a second signal");
        },
        testing::KilledBySignal(SIGINT), "");
}

TEST_F(StopSignalsTest, ASignalIgnoredBeforeStaysIgnored)
{
    // nohup, or a job a shell started in the background.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            {
                StopSignals caught;
                std::raise(SIGHUP);
            }
            std::raise(SIGHUP);
            if (StopSignals::received() != 0)
                exitSaying(1, "an ignored signal was noted");
            exitSaying(0, "");
        },
        testing::ExitedWithCode(0), "");
}

volatile std::sig_atomic_t handledBefore = 0;
extern "C" void countSignal(int)
{
    handledBefore = handledBefore + 1;
}

TEST_F(StopSignalsTest, WhatTheSignalsDidBeforeComesBackWithTheLastObject)
{
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, countSignal);
            {
                StopSignals outer;
                {
                    StopSignals inner;
                }
                std::raise(SIGTERM); // still caught: the outer one lives
                if (handledBefore != 0 || StopSignals::received() != SIGTERM)
                    exitSaying(1, "released with an object left");
            }
            std::raise(SIGTERM);
            if (handledBefore != 1)
                exitSaying(1, "the handler from before is not back");
            exitSaying(0, "");
        },
        testing::ExitedWithCode(0), "");
}

// Updates once a step and counts it.
class Counting : public Korvex::State {
  public:
    explicit Counting(Korvex::Engine* runner) : State(runner) {}
    void preUpdate() override {}
    void update(sf::Time dt) override
    {
        ++updates;
        State::update(dt);
    }
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "Counting"; }
    int updates = 0;
};

// The engine sees the signal at its next frame and ends its loop as Escape
// does: that frame still runs, and the program ends later, in order.
TEST_F(StopSignalsTest, AWindowedEngineEndsItsLoopAtTheNextFrame)
{
    KORVEX_REQUIRE_DISPLAY();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = StopSignals::name(signal);
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                KorvexTest::LogCapture log;
                Korvex::Engine engine({80, 60}, "test", 1.0f, 60);
                Counting* state = engine.pushState<Counting>();
                engine.running = true;
                engine.advance(engine.getTimeStep());
                std::raise(signal);
                if (!engine.running)
                    exitSaying(1, "the loop ended inside the handler");
                engine.advance(engine.getTimeStep());
                if (engine.running)
                    exitSaying(1, "the loop goes on");
                if (state->updates != 3)
                    exitSaying(1, "the frame did not run its step: " + std::to_string(state->updates));
                engine.running = true;
                engine.advance(engine.getTimeStep());
                if (!engine.running)
                    exitSaying(1, "the signal ended the loop twice");
                const std::vector<std::string> infos = log.messages(el::Level::Info);
                if (std::count(infos.begin(), infos.end(), "Received " + name + "; ending") != 1)
                    exitSaying(1, "not logged once");
                std::fprintf(stderr, "ended the loop once\n");
                StopSignals::endAsReceived();
            },
            testing::KilledBySignal(signal), "ended the loop once");
    }
}

// A headless engine runs tools and checks, which a signal ends at once.
TEST_F(StopSignalsTest, AHeadlessEngineLeavesTheSignalsAlone)
{
    EXPECT_EXIT(
        {
            Korvex::Engine engine({80, 60}, "test", 1.0f, 60, true);
            std::raise(SIGTERM);
            exitSaying(1, "survived");
        },
        testing::KilledBySignal(SIGTERM), "");
}

} // namespace

#endif
