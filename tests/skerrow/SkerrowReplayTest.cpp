// Skerrow's promise as a replayable game: a session played with the keys,
// the pointer and fire, recorded by the engine's input manager, replays from
// its stream and its seed to the same world, every object bit for bit,
// however it ended (R, the player quitting in a step with or without a
// record, the last life lost) and whatever world it is replayed in. And the
// replay follows its inputs and its seed: one pointer position changed, or
// another seed, and it goes elsewhere, from that very step.

#include "SkerrowHarness.hpp"

#include "Spawning.hpp"

#include <Korvex/DemoStream.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using Skerrow::Census;
using Skerrow::HeadlessSkerrow;
using Skerrow::Options;
using Skerrow::SkerrowState;

namespace {

constexpr int minute = 60 * 60;

enum class Ending { newGame, quitInAStepWithARecord, quitInAStepWithoutOne, lastLifeLost };

const char* nameOf(Ending ending)
{
    switch (ending) {
    case Ending::newGame:
        return "ended by R";
    case Ending::quitInAStepWithARecord:
        return "quit in a step with a record";
    case Ending::quitInAStepWithoutOne:
        return "quit in a step without a record";
    case Ending::lastLifeLost:
        return "ended by the last life lost";
    }
    return "?";
}

// What the game handed over when the recording stopped, and the world then.
struct Recording {
    std::string stream;
    std::uint64_t seed = 0;
    Census census;
    std::int64_t score = 0;
    std::int32_t lives = 0;
    int steps = 0;
};

// A player made of chance: keys pressed and released, fire held and let go,
// the pointer wandering, now and then leaping, sometimes out of the window.
class Player {
  public:
    explicit Player(unsigned seed) : random(seed) {}

    void play(Skerrow::Controls& controls)
    {
        if (chance(5))
            controls.across = axis();
        if (chance(5))
            controls.down = axis();
        if (chance(4))
            controls.fire = !controls.fire;
        if (chance(8)) {
            drift.x = static_cast<int>(random() % 21) - 10;
            drift.y = static_cast<int>(random() % 21) - 10;
        }
        if (chance(1))
            controls.pointer = {static_cast<int>(random() % 1480) - 100,
                                static_cast<int>(random() % 920) - 100};
        else
            controls.pointer += drift;
    }

    bool chance(int percent) { return static_cast<int>(random() % 100) < percent; }

  private:
    signed char axis() { return static_cast<signed char>(static_cast<int>(random() % 3) - 1); }

    std::mt19937 random;
    sf::Vector2i drift;
};

// Plays one session: the first move begins the game, `length` steps of
// chance follow unless the game ends first, then the ending. The game's seed
// is the session's, so that a failure can be played again.
Recording record(HeadlessSkerrow& game, unsigned seed, int length, Ending ending)
{
    Recording recorded;
    bool stopped = false;
    game.state().setOnRecordingStopped([&](const std::string& stream, std::uint64_t recordingSeed) {
        recorded.stream = stream;
        recorded.seed = recordingSeed;
        recorded.census = game.state().census();
        recorded.score = game.state().getScore();
        recorded.lives = game.state().getLives();
        stopped = true;
    });
    game.engine().getInputManager().setSeedSource([seed] { return 0x5eed0000ull + seed; });
    Player player(seed);
    game.controls.across = 1;
    game.step();
    EXPECT_EQ(game.state().getPhase(), SkerrowState::Phase::playing);
    for (; recorded.steps < length && !stopped; ++recorded.steps) {
        player.play(game.controls);
        game.step();
    }
    switch (ending) {
    case Ending::newGame:
        game.controls.newGame = true;
        game.step();
        game.controls.newGame = false;
        break;
    case Ending::quitInAStepWithARecord:
        game.controls.fire = !game.controls.fire;
        game.engine().running = false;
        game.step();
        EXPECT_TRUE(game.engine().getInputManager().wroteRecordInLastUpdate());
        break;
    case Ending::quitInAStepWithoutOne:
        game.engine().running = false;
        game.step();
        EXPECT_FALSE(game.engine().getInputManager().wroteRecordInLastUpdate());
        break;
    case Ending::lastLifeLost:
        break;
    }
    game.engine().running = true;
    EXPECT_TRUE(stopped) << "the recording never stopped";
    return recorded;
}

void expectSameWorld(const Census& replayed, const Recording& recorded)
{
    EXPECT_EQ(Skerrow::firstDifference(replayed, recorded.census), "");
    EXPECT_EQ(Skerrow::digestOf(replayed), Skerrow::digestOf(recorded.census));
}

// Sessions of a minute each, in the first four waves, some with a swarm;
// every third is replayed in the very game that recorded it (a world whose
// ids have moved on), the others in a fresh one.
void playMinuteSessions(Ending ending, unsigned firstSeed)
{
    // Sessions in which nothing is hit would prove little.
    std::int64_t scored = 0;
    int livesLost = 0;
    for (unsigned seed = firstSeed; seed < firstSeed + 7; ++seed) {
        Options options;
        options.firstWave = 1 + static_cast<int>(seed % 4);
        options.swarm = seed % 3 == 0 ? 150 : 0;
        options.lives = 1000; // the minute is played out
        SCOPED_TRACE(std::string(nameOf(ending)) + ", session " + std::to_string(seed) + ", wave " +
                     std::to_string(options.firstWave) + ", swarm " + std::to_string(options.swarm));
        HeadlessSkerrow game(options);
        const Recording recorded = record(game, seed, minute, ending);
        ASSERT_EQ(recorded.steps, minute) << "the session lasted a minute";
        scored += recorded.score;
        livesLost += options.lives - recorded.lives;

        std::unique_ptr<HeadlessSkerrow> fresh;
        HeadlessSkerrow* replayer = &game;
        if (seed % 3 != 1) {
            fresh = std::make_unique<HeadlessSkerrow>(options);
            replayer = fresh.get();
        }
        const Skerrow::ReplayOutcome outcome = replayer->replay(recorded.stream, recorded.seed);
        expectSameWorld(outcome.census, recorded);
        EXPECT_EQ(replayer->state().getPhase(), SkerrowState::Phase::replayOver);
    }
    EXPECT_GT(scored, 0);
    EXPECT_GT(livesLost, 0);
}

} // namespace

TEST(SkerrowReplay, MinuteSessionsEndedByRReplayBitForBit)
{
    playMinuteSessions(Ending::newGame, 100);
}

TEST(SkerrowReplay, MinuteSessionsTheirPlayerQuitInAStepWithARecordReplayBitForBit)
{
    playMinuteSessions(Ending::quitInAStepWithARecord, 200);
}

TEST(SkerrowReplay, MinuteSessionsTheirPlayerQuitInAStepWithoutARecordReplayBitForBit)
{
    playMinuteSessions(Ending::quitInAStepWithoutOne, 300);
}

TEST(SkerrowReplay, GamesLostToTheSwarmReplayBitForBit)
{
    for (unsigned seed = 400; seed < 404; ++seed) {
        Options options;
        options.swarm = 250;
        options.lives = 1 + static_cast<int>(seed % 2);
        SCOPED_TRACE("session " + std::to_string(seed));
        HeadlessSkerrow game(options);
        const Recording recorded = record(game, seed, 4 * minute, Ending::lastLifeLost);
        ASSERT_LT(recorded.steps, 4 * minute) << "the swarm did not win";
        EXPECT_EQ(game.state().getPhase(), SkerrowState::Phase::over);

        HeadlessSkerrow fresh(options);
        expectSameWorld(fresh.replay(recorded.stream, recorded.seed).census, recorded);
    }
}

// Two replays side by side, one of them with a pointer position changed in
// one record, or with another seed: they agree up to the step that differs
// and part there.
TEST(SkerrowReplay, AReplayPartsFromItsRecordingAtTheStepWhoseInputOrSeedDiffers)
{
    Options options;
    options.swarm = 120;
    options.lives = 1000;
    HeadlessSkerrow game(options);
    const Recording recorded = record(game, 7, 20 * 60, Ending::newGame);

    // The record nearest the middle of the stream that moves the pointer.
    const Korvex::DemoStream::Walk walk = Korvex::DemoStream::walk(recorded.stream);
    ASSERT_TRUE(walk.complete());
    ASSERT_TRUE(walk.mouse);
    std::optional<Korvex::DemoStream::Entry> changed;
    for (std::size_t i = walk.records.size() / 2; i < walk.records.size() && !changed; ++i)
        if (!walk.records[i].snapshot && walk.records[i].step > 0 && walk.records[i].changes.empty())
            changed = walk.records[i];
    ASSERT_TRUE(changed) << "no record carries the pointer alone";
    std::string moved = recorded.stream;
    const std::size_t x = static_cast<std::size_t>(changed->modeOffset) - 8;
    moved[x] = static_cast<char>(static_cast<unsigned char>(moved[x]) ^ 0x40); // 64 pixels aside

    struct Case {
        const char* name;
        std::string stream;
        std::uint64_t seed;
        std::int64_t partsAt;
    };
    const Case cases[] = {
        {"one pointer position moved", moved, recorded.seed, changed->step},
        {"another seed", recorded.stream, recorded.seed + 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessSkerrow original(options);
        HeadlessSkerrow other(options);
        original.state().playStream(recorded.stream, recorded.seed);
        other.state().playStream(c.stream, c.seed);
        // Step -1 begins the playbacks with the snapshot; step k applies the
        // records of frame k.
        std::int64_t partedAt = -2;
        for (std::int64_t step = -1;
             original.state().getPhase() == SkerrowState::Phase::replaying || step == -1; ++step) {
            original.step();
            other.step();
            if (original.state().census() != other.state().census()) {
                partedAt = step;
                break;
            }
        }
        EXPECT_EQ(partedAt, c.partsAt);
    }
}
