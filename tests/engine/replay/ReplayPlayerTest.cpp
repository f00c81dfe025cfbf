#include "WalkerReplays.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/ReplayPlayer.hpp>

using namespace WalkerReplayTests;

namespace {

class ReplayPlayer : public WalkerReplays {
  protected:
    // The walker's position after every step of a plain playback to the end.
    std::vector<std::int64_t> positionsOf(const Korvex::Replay& replay)
    {
        Korvex::ReplayPlayer player(walkerGame(), replay.stream, replay.seed);
        std::vector<std::int64_t> positions;
        player.playToEnd([&](std::uint64_t step) {
            EXPECT_EQ(step, positions.size()) << "steps follow one another from 0";
            positions.push_back(static_cast<Walker&>(player.state()).position);
        });
        return positions;
    }
};

} // namespace

// Saving, playing and verifying count checkpoints alike: a playback passes a
// checkpoint step exactly as often as the saved replay holds checkpoints,
// and at each the game's digest is the stored one.
TEST_F(ReplayPlayer, APlaybackPassesEveryCheckpointItsReplayHoldsAndNoMore)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    for (const std::uint32_t length : {0u, 1u, 8u, 9u, 10u, 11u, 59u, 60u, 61u}) {
        SCOPED_TRACE(testing::Message() << length << " steps recorded");
        const Korvex::Replay replay = Korvex::ReplayFile::read(recordWalk(replays, length, length + 1));
        const std::uint64_t streamSteps = Korvex::DemoStream::walk(replay.stream).steps;
        EXPECT_EQ(replay.checkpoints.size(), replay.reachableCheckpoints(streamSteps));

        Korvex::ReplayPlayer player(walkerGame(), replay.stream, replay.seed);
        std::vector<std::uint64_t> checkpointSteps;
        player.playToEnd([&](std::uint64_t step) {
            const std::optional<std::size_t> checkpoint = replay.checkpointAt(step);
            if (!checkpoint)
                return;
            ASSERT_EQ(*checkpoint, checkpointSteps.size());
            ASSERT_LT(*checkpoint, replay.checkpoints.size()) << "a checkpoint the replay does not hold";
            EXPECT_EQ(walkerGame().digest(player.state()), replay.checkpoints[*checkpoint]);
            checkpointSteps.push_back(step);
        });
        EXPECT_EQ(checkpointSteps.size(), replay.checkpoints.size());
        for (std::size_t i = 0; i < checkpointSteps.size(); ++i)
            EXPECT_EQ(checkpointSteps[i], replay.checkpointStep(i));
        EXPECT_TRUE(player.hasEnded());
        EXPECT_EQ(player.getSteps(), length + 1u) << "every step the recording ran";
        EXPECT_EQ(player.getSteps(), streamSteps) << "the steps the stream says it runs";
        EXPECT_EQ(walkerGame().digest(player.state()), replay.digest);
    }
}

// Played to a step, the game stands where plain playback has it at that step,
// however the way there is cut up; past the end, where the playback ended.
TEST_F(ReplayPlayer, PlayingToAStepStopsThereAsPlainPlaybackPassesIt)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const Korvex::Replay replay = Korvex::ReplayFile::read(recordWalk(replays, 120, 4));
    const std::vector<std::int64_t> plain = positionsOf(replay);
    ASSERT_EQ(plain.size(), 121u);

    struct Case {
        const char* what;
        std::vector<std::uint64_t> stops;
    };
    const Case cases[] = {
        {"to the start", {0}},
        {"straight to a step", {77}},
        {"by stages", {5, 5, 40, 77}},
        {"to the last step", {120}},
        {"backwards asks for nothing", {60, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Korvex::ReplayPlayer player(walkerGame(), replay.stream, replay.seed);
        std::uint64_t reached = 0;
        for (const std::uint64_t stop : c.stops) {
            EXPECT_TRUE(player.playTo(stop));
            reached = std::max(reached, stop);
            EXPECT_EQ(player.engine().getInputManager().getFrame(), reached);
            EXPECT_EQ(player.getSteps(), reached + 1);
            EXPECT_EQ(static_cast<Walker&>(player.state()).position, plain[reached]);
        }
    }

    Korvex::ReplayPlayer past(walkerGame(), replay.stream, replay.seed);
    EXPECT_FALSE(past.playTo(500));
    EXPECT_TRUE(past.hasEnded());
    EXPECT_FALSE(past.engine().getInputManager().isPlaying());
    EXPECT_EQ(walkerGame().digest(past.state()), replay.digest);
}

// In an engine it borrows, the player plays the game's state as it stands,
// from its next step, or one made afresh; either way the game does what it
// does in an engine of the player's own, and the engine keeps its focus rule.
TEST_F(ReplayPlayer, ABorrowedEngineKeepsItsFocusRuleAndPlaysAsAnOwnOne)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const Korvex::Replay replay = Korvex::ReplayFile::read(recordWalk(replays, 45, 6));
    const std::vector<std::int64_t> plain = positionsOf(replay);

    for (const auto start : {Korvex::ReplayPlayer::Start::asItStands, Korvex::ReplayPlayer::Start::afresh}) {
        SCOPED_TRACE(start == Korvex::ReplayPlayer::Start::afresh ? "afresh" : "as it stands");
        Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
        Walker& before = static_cast<Walker&>(walkerGame().start(engine));
        engine.begin();
        for (int step = 0; step < 7; ++step)
            engine.simulateStep();
        before.position = 1234; // where an earlier game left it
        ASSERT_TRUE(engine.getInputManager().getRequireFocus());
        {
            Korvex::ReplayPlayer player(engine, start, walkerGame(), replay.stream, replay.seed);
            if (start == Korvex::ReplayPlayer::Start::asItStands) {
                EXPECT_EQ(&player.state(), &before);
            }
            std::vector<std::int64_t> positions;
            player.playToEnd(
                [&](std::uint64_t) { positions.push_back(static_cast<Walker&>(player.state()).position); });
            EXPECT_EQ(positions, plain);
            EXPECT_EQ(walkerGame().digest(player.state()), replay.digest);
            EXPECT_FALSE(engine.getInputManager().getRequireFocus()) << "no focus rule while it plays";
        }
        EXPECT_TRUE(engine.getInputManager().getRequireFocus()) << "given back";
    }
}

// A game that does not begin the playback in the first step after it is told
// to play is not waited for: nothing is played.
TEST_F(ReplayPlayer, APlaybackTheGameNeverBeginsHasEnded)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const Korvex::Replay replay = Korvex::ReplayFile::read(recordWalk(replays, 30, 8));
    Korvex::ReplayGame deaf = walkerGame();
    deaf.play = [](Korvex::State&, const std::string&, std::uint64_t) {};

    Korvex::ReplayPlayer player(deaf, replay.stream, replay.seed);
    int told = 0;
    EXPECT_FALSE(player.playTo(10, [&](std::uint64_t) { ++told; }));
    EXPECT_TRUE(player.hasEnded());
    EXPECT_EQ(player.getSteps(), 0u);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(player.engine().getStepCount(), 1u) << "no step after the first one after play";
}

// A game that plays its stream again in the very step where it ends never
// stops playing; verifying it still ends, after the steps the stream runs.
TEST_F(ReplayPlayer, VerifyingAGameThatReplaysForEverEndsAfterTheStreamsSteps)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const Korvex::Replay replay = Korvex::ReplayFile::read(recordWalk(replays, 30, 7));

    Korvex::ReplayGame looping = walkerGame();
    looping.play = [play = looping.play](Korvex::State& state, const std::string& stream, std::uint64_t seed) {
        static_cast<Walker&>(state).replayForEver = true;
        play(state, stream, seed);
    };
    const Korvex::Verification verified = Korvex::ReplayService(looping).verify(replay);
    EXPECT_NE(verified.status, Korvex::Verification::Status::bad) << verified.message;
    EXPECT_LE(verified.steps, Korvex::DemoStream::walk(replay.stream).steps + 2);
    EXPECT_EQ(verified.checkpointsAgreeing, replay.checkpoints.size()) << "the first pass is the recording's";
}
