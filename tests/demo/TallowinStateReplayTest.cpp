// The demo's promise, tried the way people play: keys held across every
// phase change, the focus lost in the middle of a recording while keys (SPACE
// among them) are pressed in another window, noise on the keyboard during the
// playback. Whatever happens, every replayed step puts the ball where the
// recorded step put it, bit for bit; the playback lasts as many steps as the
// recording; with no key down as it ends, the ball rests where the recording
// left it; waiting keeps the ball at the start.

#include "DemoHarness.hpp"
#include "GoldenSessions.hpp"
#include "support/Display.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

using TallowinTest::bitsOf;
using TallowinTest::DemoRun;

namespace {

const sf::Vector2f centre(400.0f, 300.0f);

// The ball after a step: its committed position, and where the step's
// movement takes it.
struct Sample {
    sf::Vector2f position;
    sf::Vector2f next;
};

Sample sampleOf(DemoRun& run)
{
    return {run.ball().position, run.ball().position + run.ball().positionDelta};
}

bool sameBits(const Sample& a, const Sample& b)
{
    return bitsOf(a.position) == bitsOf(b.position) && bitsOf(a.next) == bitsOf(b.next);
}

// Plays one seeded session on a real window: decides the keys and the focus
// before every tick from the phase the demo is in, and checks the demo after
// every tick from the phase change it made.
class Session {
  public:
    /// With `insideSteps`, half the focus changes happen inside a step,
    /// between its poll and the game's reading of the inputs.
    Session(unsigned seed, bool insideSteps) : random(seed), focusMovesInsideSteps(insideSteps) {}

    void play(int cycles)
    {
        run.tick();
        ASSERT_EQ(run.phase(), 0);
        while (finishedCycles < cycles) {
            const int before = run.phase();
            chooseKeys(before);
            run.tick();
            ++ticks;
            check(before, run.phase());
            if (testing::Test::HasFatalFailure())
                return;
        }
    }

    int ticks = 0;
    int focusLosses = 0;
    int focusLossesInsideSteps = 0;
    int focusReturnsInsideSteps = 0;
    int pressesAtFocusReturn = 0;
    int heldAcrossStop = 0;
    int heldAcrossRestart = 0;
    int restsChecked = 0;

  private:
    bool chance(int percent) { return static_cast<int>(random() % 100) < percent; }

    signed char axis() { return static_cast<signed char>(static_cast<int>(random() % 3) - 1); }

    bool anyKeyDown() const { return run.keys.horizontal != 0 || run.keys.vertical != 0 || run.keys.space; }

    void chooseKeys(int phase)
    {
        switch (phase) {
        case 0:
            // A SPACE still down from the restart must come up before it can
            // start anything; arrows held through the restart start at once.
            if (run.keys.space || chance(30)) {
                run.keys.space = false;
                if (chance(50))
                    run.keys.horizontal = run.keys.vertical = 0;
            } else if (chance(50)) {
                while (run.keys.horizontal == 0 && run.keys.vertical == 0) {
                    run.keys.horizontal = axis();
                    run.keys.vertical = axis();
                }
            } else {
                run.keys.space = true;
            }
            recordingLength = 3 + static_cast<int>(random() % 60);
            break;
        case 1:
            chooseRecordingKeys();
            break;
        case 2:
            // Keyboard noise, SPACE included: the playback must not care. In
            // the step in which the stream runs out, sometimes no key at all.
            if (replayed.size() == recorded.size() && chance(50)) {
                run.keys = {};
            } else {
                run.keys.horizontal = axis();
                run.keys.vertical = axis();
                run.keys.space = chance(50);
            }
            break;
        case 3:
            if (run.keys.space) {
                run.keys.space = false;
            } else if (chance(25)) {
                run.keys.space = true; // the restart
                if (chance(50)) {
                    run.keys.horizontal = axis();
                    run.keys.vertical = axis();
                }
            } else {
                run.keys.horizontal = axis();
                run.keys.vertical = axis();
            }
            break;
        }
    }

    void chooseRecordingKeys()
    {
        if (unfocusedSteps > 0) {
            // Another window has the focus: whatever is pressed there must
            // not reach the recording.
            --unfocusedSteps;
            run.keys.horizontal = axis();
            run.keys.vertical = axis();
            run.keys.space = chance(50);
            if (unfocusedSteps == 0) {
                if (focusMovesInsideSteps && chance(50)) {
                    run.setFocusDuringNextPoll(true);
                    ++focusReturnsInsideSteps;
                } else {
                    run.setFocus(true);
                }
                // Mostly SPACE is up again by the time the focus returns;
                // when it is still down, that is a press.
                if (chance(70))
                    run.keys.space = false;
                else
                    ++pressesAtFocusReturn;
            }
            return;
        }
        // A SPACE that started the recording has to come up before the
        // press that stops it.
        if (static_cast<int>(recorded.size()) >= recordingLength && !run.keys.space) {
            run.keys.space = true; // the stop, with whatever arrows are held
            if (chance(60)) {
                run.keys.horizontal = axis();
                run.keys.vertical = axis();
            }
            if (run.keys.horizontal != 0 || run.keys.vertical != 0)
                ++heldAcrossStop;
            return;
        }
        run.keys.space = false;
        if (chance(4)) {
            // Inside the step, the keys of this step are read with the focus.
            if (focusMovesInsideSteps && chance(50)) {
                run.setFocusDuringNextPoll(false);
                ++focusLossesInsideSteps;
            } else {
                run.setFocus(false);
            }
            ++focusLosses;
            unfocusedSteps = 2 + static_cast<int>(random() % 10);
        }
        if (chance(25))
            (chance(50) ? run.keys.horizontal : run.keys.vertical) = axis();
    }

    void check(int before, int after)
    {
        const Sample now = sampleOf(run);
        SCOPED_TRACE(testing::Message() << "tick " << ticks << ", phase " << before << " to " << after);
        if (after == 0) {
            ASSERT_EQ(bitsOf(now.position), bitsOf(centre)) << "waiting keeps the ball at the start";
            ASSERT_EQ(bitsOf(now.next), bitsOf(centre)) << "waiting keeps the ball at the start";
            if (before == 3 && (run.keys.horizontal != 0 || run.keys.vertical != 0))
                ++heldAcrossRestart;
            return;
        }
        if (before == 0 && after == 1) {
            recorded.assign(1, now);
        } else if (before == 1 && after == 1) {
            recorded.push_back(now);
        } else if (before == 1 && after == 2) {
            replayed.assign(1, now);
        } else if (before == 2 && after == 2) {
            replayed.push_back(now);
            ASSERT_LE(replayed.size(), recorded.size()) << "the playback outlasts its recording";
        } else if (before == 2 && after == 3) {
            ASSERT_EQ(replayed.size(), recorded.size()) << "the playback ended early";
            for (std::size_t step = 0; step < recorded.size(); ++step)
                ASSERT_TRUE(sameBits(replayed[step], recorded[step]))
                    << "step " << step << " of " << recorded.size() << ": replayed (" << replayed[step].next.x
                    << ", " << replayed[step].next.y << "), recorded (" << recorded[step].next.x << ", "
                    << recorded[step].next.y << ")";
            if (!anyKeyDown()) {
                ASSERT_EQ(bitsOf(now.next), bitsOf(recorded.back().next))
                    << "with no key down the ball rests where the recording left it";
                ++restsChecked;
            }
            ++finishedCycles;
        } else if (!(before == 3 && after == 3)) {
            FAIL() << "no such phase change";
        }
    }

    DemoRun run;
    std::mt19937 random;
    bool focusMovesInsideSteps = false;
    std::vector<Sample> recorded;
    std::vector<Sample> replayed;
    int recordingLength = 0;
    int unfocusedSteps = 0;
    int finishedCycles = 0;
};

TEST(TallowinStateReplay, EveryReplayedStepMatchesItsRecordedStepWhateverThePlayerDoes)
{
    if (!KorvexTest::hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";
    for (const unsigned seed : {20261217u, 7u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Session session(seed, false);
        session.play(40);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        // The session must really have gone down the paths it is meant to.
        EXPECT_GT(session.focusLosses, 10);
        EXPECT_GT(session.pressesAtFocusReturn, 0);
        EXPECT_GT(session.heldAcrossStop, 5);
        EXPECT_GT(session.heldAcrossRestart, 5);
        EXPECT_GT(session.restsChecked, 5);
    }
}

// The focus may also go or come inside a step, after the input update has
// polled the keys and before the game reads them (a debugger stopped in the
// ball's update, a window that takes the focus just then): the step's
// queries and its record must still agree, so that the playback retraces it.
TEST(TallowinStateReplay, EveryReplayedStepMatchesItsRecordedStepWhenTheFocusMovesInsideSteps)
{
    if (!KorvexTest::hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";
    Session session(1u, true);
    session.play(40);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_GT(session.focusLossesInsideSteps, 5);
    EXPECT_GT(session.focusReturnsInsideSteps, 5);
    EXPECT_GT(session.focusLosses - session.focusLossesInsideSteps, 5);
    EXPECT_GT(session.heldAcrossStop, 5);
    EXPECT_GT(session.restsChecked, 5);
}

// A stream handed over to play starts once the window has the focus (the
// ball would stand still without it), and then plays in the window exactly
// as it plays headless.
TEST(TallowinStateReplay, AStreamToPlayWaitsForTheFocusThenPlaysAsItDoesHeadless)
{
    if (!KorvexTest::hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";
    const TallowinTest::RecordedSession recorded =
        TallowinTest::recordSession(TallowinTest::goldenSessions().front());

    DemoRun run;
    run.tick();
    run.setFocus(false);
    run.state().playStream(recorded.stream, 0);
    for (int i = 0; i < 5; ++i) {
        run.tick();
        ASSERT_EQ(run.phase(), 0) << "started without the focus";
    }
    run.setFocus(true);
    Tallowin::ReplayOutcome played;
    Tallowin::PathDigest path;
    run.tick();
    while (run.phase() == 2) {
        path.add(sampleOf(run).next);
        ++played.steps;
        run.tick();
    }
    EXPECT_EQ(run.phase(), 3);
    played.finalPosition = sampleOf(run).next;
    played.pathDigest = path.value();
    EXPECT_EQ(TallowinTest::describe(played), TallowinTest::describe(recorded.outcome));
}

} // namespace
