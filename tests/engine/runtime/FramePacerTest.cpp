#include <Korvex/FramePacer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Korvex::FramePacer;
using Mode = FramePacer::Mode;

// Frames that take `took` each to draw and show, waited for as the pacer
// asks: the times the pacer is told and the waits it answers.
struct Paced {
    std::vector<sf::Time> waits;
    std::vector<Mode> modes;
};

Paced runFrames(FramePacer& pacer, const std::vector<sf::Int64>& tookMicroseconds, sf::Time& now)
{
    Paced run;
    for (const sf::Int64 took : tookMicroseconds) {
        now += sf::microseconds(took);
        const sf::Time wait = pacer.frameShown(now);
        run.waits.push_back(wait);
        run.modes.push_back(pacer.getMode());
        now += wait;
    }
    return run;
}

std::vector<sf::Int64> repeated(sf::Int64 microseconds, std::size_t count)
{
    return std::vector<sf::Int64>(count, microseconds);
}

TEST(FramePacer, RateOfTheDisplayOrSixtyWhenItCannotBeTold)
{
    struct Case {
        unsigned int refreshRate;
        unsigned int rate;
        sf::Int64 intervalMicroseconds;
    };
    const Case cases[] = {
        {0, 60, 16666}, {60, 60, 16666}, {75, 75, 13333}, {144, 144, 6944}, {1, 1, 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("refresh rate " + std::to_string(c.refreshRate));
        const FramePacer pacer(c.refreshRate);
        EXPECT_EQ(pacer.getRate(), c.rate);
        EXPECT_EQ(pacer.getInterval().asMicroseconds(), c.intervalMicroseconds);
        EXPECT_EQ(pacer.getMode(), Mode::verticalSync) << "vertical sync is tried first";
    }
}

TEST(FramePacer, VerticalSyncThatPacesIsKeptAndNeverWaitedFor)
{
    struct Case {
        const char* what;
        std::vector<sf::Int64> frames;
    };
    // A driver may let a few frames through before it holds any back; a
    // slow machine's frames say nothing against vertical sync either.
    std::vector<sf::Int64> queuedFirst = {300, 400, 500};
    for (const sf::Int64 frame : repeated(16667, 200))
        queuedFirst.push_back(frame);
    std::vector<sf::Int64> someQuick = repeated(16667, 200);
    for (std::size_t i = 0; i < someQuick.size(); i += 2)
        someQuick[i] = 2000;
    const Case cases[] = {
        {"paced at the display's rate", repeated(16667, 200)},
        {"a few quick frames first", queuedFirst},
        {"a machine too slow for the rate", repeated(40000, 200)},
        {"every other frame quick (half the frames late)", someQuick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramePacer pacer(60);
        sf::Time now = sf::seconds(3.0f);
        const Paced run = runFrames(pacer, c.frames, now);
        EXPECT_EQ(pacer.getMode(), Mode::verticalSync);
        for (const sf::Time wait : run.waits)
            ASSERT_EQ(wait, sf::Time::Zero) << "vertical sync does the waiting";
    }
}

TEST(FramePacer, FramesThatVerticalSyncDoesNotHoldBackAreCappedFromThenOn)
{
    struct Case {
        const char* what;
        std::vector<sf::Int64> frames;
        std::size_t cappedAt; // the first frame the cap paces
    };
    std::vector<sf::Int64> slowThenQuick = repeated(40000, 50);
    for (const sf::Int64 frame : repeated(1000, 50))
        slowThenQuick.push_back(frame);
    const Case cases[] = {
        {"quick from the start", repeated(1000, 40), 16},
        {"no time at all between frames", repeated(0, 40), 16},
        {"slow at first, quick once the machine is free", slowThenQuick, 50 + 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramePacer pacer(60);
        sf::Time now;
        const Paced run = runFrames(pacer, c.frames, now);
        ASSERT_EQ(pacer.getMode(), Mode::cap);
        for (std::size_t i = 0; i < run.modes.size(); ++i)
            ASSERT_EQ(run.modes[i], i < c.cappedAt ? Mode::verticalSync : Mode::cap) << "frame " << i;
        // Capped, each frame and its wait fill one interval, counted from
        // the frame that found vertical sync wanting.
        EXPECT_EQ(run.waits[c.cappedAt], pacer.getInterval());
        for (std::size_t i = c.cappedAt + 1; i < c.frames.size(); ++i)
            ASSERT_EQ(run.waits[i] + sf::microseconds(c.frames[i]), pacer.getInterval()) << "frame " << i;
    }
}

TEST(FramePacer, TheCapKeepsWholeIntervalsAndDoesNotMakeUpForALateFrame)
{
    FramePacer pacer(50); // 20 ms a frame
    sf::Time now;
    runFrames(pacer, repeated(0, 20), now);
    ASSERT_EQ(pacer.getMode(), Mode::cap);

    struct Case {
        sf::Int64 tookMicroseconds;
        sf::Int64 waitMicroseconds;
    };
    const Case cases[] = {
        {5000, 15000}, {20000, 0}, // a frame that takes its whole interval is followed at once
        {5000, 15000}, {65000, 0}, // one two intervals late: the next comes at once...
        {1000, 19000}, {19999, 1}, // ...and the cap goes on from there, with no burst to catch up
        {30000, 0},    {5000, 15000}, {0, 20000},
    };
    for (const Case& c : cases) {
        now += sf::microseconds(c.tookMicroseconds);
        const sf::Time wait = pacer.frameShown(now);
        EXPECT_EQ(wait.asMicroseconds(), c.waitMicroseconds) << "a frame of " << c.tookMicroseconds << " us";
        now += wait;
    }
}

} // namespace
