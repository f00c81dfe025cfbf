// Each recording's seed: drawn afresh when it starts, given back to its
// playback, and with it a game's random numbers replay with its inputs.

#include "InputManagerScenarios.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/Random.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Korvex::InputManager;
using Korvex::Random;

namespace {

// A game whose every step draws random numbers as its inputs say: more of
// them while the button is held, a direction while the axis is pushed. Its
// log holds each step's draws behind a step marker, so two logs agree only
// when the same numbers came in the same steps.
class DiceGame {
  public:
    DiceGame(InputManager& manager, Random& generator) : input(manager), random(generator) {}

    void simulate()
    {
        log.push_back(-1);
        const int rolls = input.getInput(2) != 0 ? 3 : 1;
        for (int i = 0; i < rolls; ++i)
            log.push_back(random.uniformInt(1, 1000));
        if (input.getInput(0) != 0)
            log.push_back(static_cast<std::int64_t>(random.direction().x * 1e6f));
    }

    std::vector<std::int64_t> log;

  private:
    InputManager& input;
    Random& random;
};

// A manager without a window, the demo's three inputs bound, and a
// generator of its own.
class SeededManager : public ::testing::Test {
  protected:
    void SetUp() override
    {
        manager.setRequireFocus(false);
        inputs.bindTo(manager);
        manager.setRandom(&random);
    }

    // Presses and releases at random, as a player would.
    void pressAtRandom(std::mt19937& script)
    {
        if (script() % 5 == 0)
            inputs.button = !inputs.button;
        if (script() % 7 == 0)
            inputs.axisX = static_cast<signed char>(static_cast<int>(script() % 3) - 1);
    }

    // Plays `stream` from `seed` as the game would: the step that starts the
    // playback simulates with the snapshot, every further step while the
    // stream lasts with its values.
    DiceGame replay(const std::string& stream, std::uint64_t seed)
    {
        DiceGame game(manager, random);
        std::istringstream in(stream);
        manager.update();
        manager.startPlayback(in, seed);
        game.simulate();
        for (;;) {
            manager.update();
            if (!manager.isPlaying())
                break;
            game.simulate();
        }
        return game;
    }

    InputManager manager;
    KorvexTest::ThreeInputs inputs;
    Random random{12345};
};

} // namespace

TEST_F(SeededManager, ARecordingsRandomDrawsReplayExactlyFromItsSeed)
{
    std::vector<std::uint64_t> seeds{0x0123456789abcdefull, 77};
    manager.setSeedSource([&seeds] {
        const std::uint64_t next = seeds.front();
        seeds.erase(seeds.begin());
        return next;
    });
    std::mt19937 script(4);

    // The step of the first input starts the recording and simulates it.
    DiceGame recorded(manager, random);
    std::ostringstream out;
    inputs.button = true;
    manager.update();
    manager.startRecording(out, false);
    const std::uint64_t seed = manager.getSeed();
    EXPECT_EQ(seed, 0x0123456789abcdefull) << "drawn from the seed source";
    recorded.simulate();
    for (int step = 0; step < 400; ++step) {
        pressAtRandom(script);
        manager.update();
        recorded.simulate();
    }
    // Like a player's "new game" key: the button changes in the step that
    // ends the recording, before the game simulates it.
    inputs.button = !inputs.button;
    manager.update();
    ASSERT_TRUE(manager.wroteRecordInLastUpdate());
    manager.stopRecording();
    const Random atEnd = random;

    // Whatever the generator did meanwhile, the playback draws the same.
    random.seed(999);
    random.next();
    const DiceGame replayed = replay(out.str(), seed);
    EXPECT_EQ(manager.getSeed(), seed);
    EXPECT_EQ(replayed.log, recorded.log);
    EXPECT_EQ(random, atEnd) << "the playback leaves the generator where the recording did";

    // Another seed, the same inputs: other numbers.
    const DiceGame otherSeed = replay(out.str(), seed + 1);
    EXPECT_NE(otherSeed.log, recorded.log);
}

TEST_F(SeededManager, EveryRecordingStartsFromAFreshSeedThatItsPlaybackTakesBack)
{
    // The default source: two recordings, two seeds (equal with a chance of
    // one in 2^64), and each seeds the generator at once.
    std::ostringstream first;
    manager.startRecording(first, false);
    const std::uint64_t firstSeed = manager.getSeed();
    EXPECT_EQ(random, Random(firstSeed));
    manager.stopRecording();
    EXPECT_EQ(manager.getSeed(), firstSeed) << "the last recording's seed, once it stopped";

    std::ostringstream second;
    manager.startRecording(second, true);
    const std::uint64_t secondSeed = manager.getSeed();
    EXPECT_NE(secondSeed, firstSeed);
    EXPECT_EQ(random, Random(secondSeed));
    manager.stopRecording();

    std::istringstream in(first.str());
    manager.startPlayback(in, firstSeed);
    EXPECT_EQ(manager.getSeed(), firstSeed);
    EXPECT_EQ(random, Random(firstSeed));
    manager.stopPlayback();

    // A stream kept without its seed plays from 0.
    std::istringstream again(first.str());
    manager.startPlayback(again);
    EXPECT_EQ(manager.getSeed(), 0u);
    EXPECT_EQ(random, Random(0));
    manager.stopPlayback();

    // An empty source is the default again.
    manager.setSeedSource([] { return std::uint64_t(5); });
    std::ostringstream third;
    manager.startRecording(third, false);
    EXPECT_EQ(manager.getSeed(), 5u);
    manager.stopRecording();
    manager.setSeedSource({});
    manager.startRecording(third, false);
    EXPECT_NE(manager.getSeed(), 5u);
    manager.stopRecording();
}

TEST_F(SeededManager, ARefusedStartSeedsNothing)
{
    int seedsDrawn = 0;
    manager.setSeedSource([&seedsDrawn] { return std::uint64_t(100 + seedsDrawn++); });

    std::istringstream stream(KorvexTest::recordAxisHeldInFramesThreeToFive());
    manager.startPlayback(stream, 8);
    const Random playing = random;
    std::ostringstream out;
    EXPECT_THROW(manager.startRecording(out, false), std::runtime_error);
    EXPECT_EQ(seedsDrawn, 0);
    EXPECT_EQ(manager.getSeed(), 8u);
    EXPECT_EQ(random, playing);
    manager.stopPlayback();

    manager.startRecording(out, false);
    EXPECT_EQ(seedsDrawn, 1);
    const Random recording = random;
    std::istringstream other(KorvexTest::recordAxisHeldInFramesThreeToFive());
    EXPECT_THROW(manager.startPlayback(other, 9), std::runtime_error);
    EXPECT_EQ(manager.getSeed(), 100u);
    EXPECT_EQ(random, recording);
    manager.stopRecording();
}

// A game stopped in a step it did not choose (the player quit) picks the
// side of its own update from wroteRecordInLastUpdate(); either way the
// playback simulates exactly the steps the recording did. Stopping on the
// wrong side replays one step too many or too few, which the other half of
// each case shows.
TEST_F(SeededManager, AStopOnTheSideThatTheLastUpdateCallsForReplaysEveryStepSimulated)
{
    for (const bool lastStepChanges : {true, false}) {
        for (const bool followTheRule : {true, false}) {
            SCOPED_TRACE(
                std::string(lastStepChanges ? "the last step changes an input"
                                            : "the last step changes "
                                              "nothing") +
                (followTheRule ? ", stopped on the side it calls for" : ", stopped on the other side"));
            inputs = {};
            DiceGame recorded(manager, random);
            std::ostringstream out;
            inputs.axisX = 1;
            manager.update();
            manager.startRecording(out, false);
            recorded.simulate();
            for (int step = 0; step < 30; ++step) {
                inputs.button = step % 4 == 0;
                manager.update();
                recorded.simulate();
            }
            inputs.button = lastStepChanges;
            manager.update();
            ASSERT_EQ(manager.wroteRecordInLastUpdate(), lastStepChanges);
            const bool stopBefore = manager.wroteRecordInLastUpdate() == followTheRule;
            if (stopBefore) {
                manager.stopRecording();
            } else {
                recorded.simulate();
                manager.stopRecording();
            }

            const DiceGame replayed = replay(out.str(), manager.getSeed());
            if (followTheRule)
                EXPECT_EQ(replayed.log, recorded.log);
            else
                EXPECT_NE(replayed.log, recorded.log);
        }
    }
}

TEST_F(SeededManager, OnlyARecordingUpdateThatWritesARecordSaysSo)
{
    manager.update();
    EXPECT_FALSE(manager.wroteRecordInLastUpdate()) << "idle";

    std::ostringstream out;
    manager.startRecording(out, false);
    EXPECT_FALSE(manager.wroteRecordInLastUpdate()) << "the snapshot is not an update's record";
    manager.update();
    EXPECT_TRUE(manager.wroteRecordInLastUpdate()) << "frame 0 holds every input";
    manager.update();
    EXPECT_FALSE(manager.wroteRecordInLastUpdate()) << "nothing changed";
    inputs.axisY = -1;
    manager.update();
    EXPECT_TRUE(manager.wroteRecordInLastUpdate());
    manager.stopRecording();

    std::istringstream in(out.str());
    manager.startPlayback(in);
    manager.update();
    EXPECT_FALSE(manager.wroteRecordInLastUpdate()) << "a playback writes nothing";
}

TEST(EngineRandom, TheEngineSeedsItsOwnGeneratorThroughItsInputManager)
{
    Korvex::Engine engine({320, 200}, "EngineRandom", 1.0f, 60, true);
    InputManager& input = engine.getInputManager();
    EXPECT_EQ(input.getRandom(), &engine.getRandom());

    input.setSeedSource([] { return std::uint64_t(31); });
    std::ostringstream out;
    input.startRecording(out, false);
    EXPECT_EQ(engine.getRandom(), Random(31));
    input.stopRecording();
}
