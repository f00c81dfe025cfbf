/*
 * Drives a small walking game through recording, saving, playing back and verifying, and checks
 * what the replay service reports at each stage. Walks go into a "replays" directory under a
 * scoped working directory; the tests then read the files back, alter some of them in memory or on
 * disk, and verify them by running the steps again. Checkpoints fall on multiples of interval,
 * which is 10 here, and the step numbers expected throughout follow from that. The tests share the
 * variables held, which steers the walker, and skewPlaybackAt, which makes playback go wrong at a
 * chosen step; whoever sets one puts it back to 0. A service with no directory, or one that starts
 * watching after a recording began, saves nothing of that recording.
 */
#include "WalkerReplays.hpp"
#include "support/Errors.hpp"
#include "support/LogCapture.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/ReplayPlayer.hpp>
#include <Korvex/ReplayReport.hpp>

#include <sstream>

using namespace WalkerReplayTests;

namespace {

// Bears the same name as the service under test, so the tests spell the service
// Korvex::ReplayService; the bare name means this fixture.
class ReplayService : public WalkerReplays {};

} // namespace

// Takes one walk along the whole path: record, read back, play in a separate engine, then verify.
// Playback and verification are checked apart, because the first compares only the final state
// while the second also compares the checkpoints on the way.
TEST_F(ReplayService, ASecondGameSavesPlaysAndVerifiesItsReplays)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const std::string path = recordWalk(replays, 95, 1);
    ASSERT_FALSE(path.empty());

    const Korvex::Replay replay = replays.readToPlay(path);
    EXPECT_EQ(replay.version, Korvex::ReplayFile::version);
    EXPECT_EQ(replay.game, "Walker");
    EXPECT_EQ(replay.checkpointInterval, interval);
    // A walk of 95 runs steps 0 to 95, 96 in all. Checkpoints are at 10, 20 and so on to 90, so
    // the entry at index i belongs to step (i + 1) * interval, and step 0 has none.
    EXPECT_EQ(replay.checkpoints.size(), 9u) << "steps 10 to 90 of 96";
    EXPECT_EQ(replay.build, Korvex::BuildStamp::current("1"));
    EXPECT_NE(replay.recordedAt, 0u);

    // Played in an engine of its own, it walks to where the recording ended.
    Korvex::ReplayPlayer player(replays.getGame(), replay.stream, replay.seed);
    player.playToEnd();
    EXPECT_TRUE(player.hasEnded());
    EXPECT_EQ(replays.getGame().digest(player.state()), replay.digest);

    const Korvex::Verification verified = replays.verifyFile(path);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, 9u);
    // Names the last agreeing checkpoint, not the last step: the steps after 90 are covered by the
    // end digest alone.
    EXPECT_EQ(verified.agreesThroughStep, std::optional<std::uint64_t>(90));
    EXPECT_FALSE(verified.differsAtStep);
    EXPECT_TRUE(verified.buildDifferences.empty()) << verified.buildDifferences;
}

// A file to play is checked against the bindings the game states, on an
// input manager of their own: nothing of the game is made for it.
TEST_F(ReplayService, AFileToPlayIsCheckedAgainstTheBindingsTheGameStatesAlone)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService recorder(walkerGame());
    recorder.saveInto("replays");
    const std::string path = recordWalk(recorder, 40, 3);
    ASSERT_FALSE(path.empty());

    Korvex::ReplayGame game = walkerGame();
    // Stands in for the real start function and throws, so that a check which made the game's
    // state would fail the test instead of passing unnoticed.
    game.start = [](Korvex::Engine&) -> Korvex::State& {
        throw std::logic_error("the game's start state was made");
    };
    EXPECT_EQ(Korvex::ReplayService(game).readToPlay(path).stream, Korvex::ReplayFile::read(path).stream);

    // Bound without input 1, which every walk records.
    game.bind = [](Korvex::InputManager& input) { input.bind(0, 0, [] { return false; }); };
    const std::string message = KorvexTest::messageOf([&] { Korvex::ReplayService(game).readToPlay(path); });
    // Only the beginning of the message is compared. The byte offset that follows depends on where
    // the walk first records input 1, so the text stops just before it.
    const std::string refusal =
        path + ": its demo stream cannot be played by Walker: input 1 of mode 0 at byte ";
    EXPECT_EQ(message.rfind(refusal, 0), 0u) << message;

    game.bind = nullptr;
    // The braces matter: with parentheses this statement would declare a new variable called game
    // instead of constructing a service from the existing one, and the expected exception would
    // not be tested.
    EXPECT_THROW(Korvex::ReplayService{game}, std::invalid_argument) << "a game must state its bindings";
}

// Wherever the game goes wrong, the first checkpoint at or after that step
// is the one that differs, and the one before it the last that agrees.
TEST_F(ReplayService, VerifySaysWhereAReplayWentWrong)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const std::uint32_t steps = 300;
    const std::string path = recordWalk(replays, steps, 7);
    const Korvex::Replay replay = Korvex::ReplayFile::read(path);
    ASSERT_EQ(replay.checkpoints.size(), 30u);

    // The fixed seed gives the same 60 steps on every run, so a failure named by the trace can be
    // repeated.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 60; ++trial) {
        // Lies between 1 and 300. The last checkpoint is at step 300, so there is a checkpoint at
        // or after whichever step is chosen.
        const std::uint64_t k = 1 + random() % steps;
        SCOPED_TRACE(testing::Message() << "goes wrong at step " << k);
        skewPlaybackAt = k;
        Korvex::ReplayService skewed(walkerGame());
        const Korvex::Verification result = skewed.verify(replay);
        // Put back before the checks, since the ASSERT below leaves the function when it fails and
        // would leave the skew set behind it.
        skewPlaybackAt = 0;
        EXPECT_EQ(result.status, Korvex::Verification::Status::mismatch);
        // Rounds k up to a multiple of interval: 35 gives 44 / 10 * 10 = 40, and 40 gives 49 / 10
        // * 10 = 40, so a step that is itself a checkpoint is caught there.
        const std::uint64_t first = (k + interval - 1) / interval * interval;
        ASSERT_TRUE(result.differsAtStep);
        EXPECT_EQ(*result.differsAtStep, first);
        // For k from 1 to 10 the first checkpoint already differs and this expects an optional
        // holding 0, not an empty one: agreement up to the start is still stated.
        EXPECT_EQ(result.agreesThroughStep, std::optional<std::uint64_t>(first - interval));
        EXPECT_FALSE(result.endMatches);
    }
}

// A game that names the parts of its state has each checkpoint hold a digest
// of each part, and a replay that goes wrong says which part did; a replay
// whose parts the game does not name is not one it can check.
TEST_F(ReplayService, AReplayOfPartsSaysWhichPartWentWrong)
{
    KorvexTest::ScopedWorkingDirectory directory;
    // The walker's position, and whether it is even: a step that goes a
    // thousand off its path changes the first part alone.
    Korvex::ReplayGame parted = walkerGame();
    parted.parts = {"position", "parity"};
    // Returns one digest for each name in parts, in the same order. A skew of a thousand is even,
    // so it moves the position and keeps the parity. Comparing the remainder with 0 also works
    // left of the origin, where an odd position gives -1.
    parted.partDigests = [](Korvex::State& state) {
        const std::int64_t position = static_cast<Walker&>(state).position;
        return std::vector<std::string>{std::to_string(position), position % 2 == 0 ? "even" : "odd"};
    };
    Korvex::ReplayService replays(parted);
    replays.saveInto("replays");
    const std::string path = recordWalk(replays, 100, 11);
    const Korvex::Replay replay = Korvex::ReplayFile::read(path);
    EXPECT_EQ(replay.parts, parted.parts);
    ASSERT_EQ(replay.checkpoints.size(), 10u);
    // Both part digests are packed into one checkpoint string; splitParts needs the number of
    // parts to take it apart.
    EXPECT_EQ(Korvex::ReplayFile::splitParts(replay.checkpoints[0], 2)->size(), 2u);
    EXPECT_EQ(replays.verify(replay).status, Korvex::Verification::Status::match);

    // Stays set until after verifyReplays below, which plays the file again by itself and has to
    // go wrong at the same step. The next checkpoint after 35 is 40, and the one before it is 30.
    skewPlaybackAt = 35;
    Korvex::ReplayGame skewedGame = walkerGame();
    skewedGame.parts = parted.parts;
    skewedGame.partDigests = parted.partDigests;
    const Korvex::Verification skewed = Korvex::ReplayService(skewedGame).verify(replay, path);
    EXPECT_EQ(skewed.status, Korvex::Verification::Status::mismatch);
    EXPECT_EQ(skewed.differsAtStep, std::optional<std::uint64_t>(40));
    EXPECT_EQ(skewed.differsIn, std::vector<std::string>{"position"});
    EXPECT_NE(Korvex::ReplayService::json(skewed).find(R"("differsAtStep":40,"differsIn":["position"])"),
              std::string::npos)
        << Korvex::ReplayService::json(skewed);

    Korvex::VerifyRequest request;
    request.paths = {path};
    request.program = "walker";
    request.digestLabel = "walker";
    std::ostringstream out;
    std::ostringstream error;
    // Returns 1, the exit status for a mismatch. The times in the report count 60 steps to a
    // second: step 30 is 0.500 s, and step 40 is 0.6667 s, which is cut to 0.666 and not rounded
    // up.
    EXPECT_EQ(Korvex::verifyReplays(skewedGame, request, out, error), 1);
    EXPECT_NE(out.str().find("checkpoints: agrees through step 30 (0:00.500); differs at step 40 (0:00.666) "
                             "in position\n"),
              std::string::npos)
        << out.str();
    skewPlaybackAt = 0;

    // The whole digest no longer tells, nor do other names.
    for (const std::vector<std::string>& named : {std::vector<std::string>{}, std::vector<std::string>{"position"}}) {
        // The digest function still returns two values while the names are none or just one. The
        // refusal rests on the names, and its status is bad rather than mismatch because no state
        // was compared.
        Korvex::ReplayGame other = walkerGame();
        other.parts = named;
        other.partDigests = parted.partDigests;
        const Korvex::Verification refused = Korvex::ReplayService(other).verify(replay, path);
        EXPECT_EQ(refused.status, Korvex::Verification::Status::bad);
        EXPECT_NE(refused.message.find("its checkpoints hold the parts position, parity; Walker names " +
                                       std::string(named.empty() ? "none" : "position")),
                  std::string::npos)
            << refused.message;
    }
}

// Gives verifyFiles a directory and a missing file together. The directory's .replay files come
// first, sorted by name, then the missing path, which still gets a result of its own. Each of the
// two damaged files shows a different failure, and the good one after them must still be verified.
TEST_F(ReplayService, ManyFilesAreVerifiedInNameOrderAndABrokenOneStopsNothing)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const std::string good = recordWalk(replays, 40, 3);
    Korvex::Replay changed = Korvex::ReplayFile::read(good);
    // Index 2 is the checkpoint of step 30, so the mismatch is expected at 30 and agreement
    // through 20. Only the stored value is changed; the stream still plays as recorded.
    changed.checkpoints[2] = std::string(8, '\x7f'); // a position no 40-step walk reaches
    Korvex::ReplayFile::write("replays/b-changed.replay", changed);
    const std::string bytes = Korvex::ReplayFile::encode(changed);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before verifyFiles reads it.
    std::ofstream("replays/a-cut.replay", std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    std::ofstream("replays/c-ignored.txt") << "not a replay, not named as one";

    const std::vector<Korvex::Verification> results = replays.verifyFiles({"replays", "absent.replay"});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].file, "replays/a-cut.replay");
    EXPECT_EQ(results[0].status, Korvex::Verification::Status::bad);
    EXPECT_NE(results[0].message.find("cut short"), std::string::npos) << results[0].message;
    EXPECT_EQ(results[1].file, "replays/b-changed.replay");
    EXPECT_EQ(results[1].status, Korvex::Verification::Status::mismatch);
    EXPECT_EQ(results[1].differsAtStep, std::optional<std::uint64_t>(30));
    EXPECT_EQ(results[1].agreesThroughStep, std::optional<std::uint64_t>(20));
    EXPECT_EQ(results[2].file, good);
    EXPECT_EQ(results[2].status, Korvex::Verification::Status::match);
    EXPECT_EQ(results[3].status, Korvex::Verification::Status::bad);

    const Korvex::VerificationTotals totals = Korvex::ReplayService::totals(results);
    EXPECT_EQ(totals.all(), 4u);
    EXPECT_EQ(totals.match, 1u);
    EXPECT_EQ(totals.mismatch, 1u);
    EXPECT_EQ(totals.bad, 2u);
    // One file mismatches and two are bad; the status is 2 because bad outranks mismatch.
    EXPECT_EQ(totals.exitStatus(), 2);
}

// Changes the build stamp of a replay in memory and leaves its stream and digests as recorded. The
// status depends on the steps and digests alone; the differing stamp is told separately in
// buildDifferences.
TEST_F(ReplayService, AnotherBuildIsAWarningNotAFailure)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    Korvex::Replay replay = Korvex::ReplayFile::read(recordWalk(replays, 30, 5));
    replay.build.engine = "0.0.9";
    replay.build.compiler = "Clang 3.4";
    const Korvex::Verification result = replays.verify(replay);
    EXPECT_EQ(result.status, Korvex::Verification::Status::match);
    const Korvex::BuildStamp here = Korvex::BuildStamp::current("1");
    // Lists just the fields that differ, each with the recorded value first and this build's in
    // brackets, joined by semicolons.
    EXPECT_EQ(result.buildDifferences,
              "engine 0.0.9 (here " + here.engine + "); compiler Clang 3.4 (here " + here.compiler + ")");
}

// A program that ends right after stopping a recording still has it: the
// service finishes the saves its thread was given before it goes, and logs
// each of them.
TEST_F(ReplayService, AServiceThatGoesFinishesItsSavesFirst)
{
    KorvexTest::ScopedWorkingDirectory directory;
    // Declared before the services so that it is still capturing while each of them is destroyed
    // and logs its save.
    KorvexTest::LogCapture log;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // Declared inside the loop so that its destructor runs at the end of every turn. When the
        // directory is listed below, all three services are gone, and a save they had not finished
        // would be missing.
        Korvex::ReplayService replays(walkerGame());
        replays.saveInto("replays");
        recordWalk(replays, 40 * seed, seed, false);
    }
    const std::vector<std::string> saved = filesIn("replays", ".replay");
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(filesIn("replays", ".replay-journal").empty());
    Korvex::ReplayService replays(walkerGame());
    for (const std::string& path : saved)
        EXPECT_EQ(replays.verifyFile(path).status, Korvex::Verification::Status::match) << path;
    std::size_t logged = 0;
    // Adds 1 for a message that starts with this text and 0 otherwise, as the comparison gives a
    // bool.
    for (const std::string& message : log.messages(el::Level::Info))
        logged += message.rfind("Saved replay to \"", 0) == 0;
    EXPECT_EQ(logged, 3u);
}

// A game that ends in the middle of a recording (Escape, the close button,
// a stop signal) still has all of it: the service closes the stream as a
// stop would, saves it with the game's digest, and it plays back to where
// the game ended. Ends on a step that wrote a record and on one that did not.
TEST_F(ReplayService, ARecordingInProgressIsSavedWholeWhenTheGameEnds)
{
    struct Case {
        std::uint32_t steps;
        unsigned seed;
        bool lastStepChanges; // the last step's input differs from the one before
    };
    // The lengths also cover the checkpoints: 95 gives nine, while 7 and 0 give none and can match
    // by the end digest alone. With 0 the recording is a single step, which has no step before it
    // to compare with.
    const Case cases[] = {{95, 1, true}, {95, 2, false}, {7, 3, true}, {0, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps, seed " << c.seed);
        // A new directory for each case, so that exactly one replay is found in it.
        KorvexTest::ScopedWorkingDirectory directory;
        KorvexTest::LogCapture log;
        Korvex::ReplayService replays(walkerGame());
        replays.saveInto("replays");
        Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
        engine.getInputManager().setRequireFocus(false);
        auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
        // Watching starts before the game is told to record, so the service sees the stream from
        // its first byte.
        replays.watch(engine);
        engine.begin();
        walker.recordNow = true;
        std::mt19937 random(c.seed);
        signed char before = 0;
        for (std::uint32_t step = 0; step <= c.steps; ++step) {
            // The remainder is made an int before 1 is taken off; in unsigned arithmetic 0 - 1
            // would wrap round. The results are -1, 0 and 1.
            held = static_cast<signed char>(static_cast<int>(random() % 3) - 1);
            // Overrides the random input on the last step only. For a change, 1 turns into -1 and
            // both 0 and -1 turn into 1, so the input is sure to differ from the one before.
            if (step == c.steps && step > 0)
                held = c.lastStepChanges ? static_cast<signed char>(before == 1 ? -1 : 1) : before;
            before = held;
            engine.simulateStep();
        }
        held = 0;
        // Taken before the save, to show further down that neither saving nor verifying moved the
        // live walker.
        const std::int64_t endedAt = walker.position;

        ASSERT_TRUE(replays.saveRecordingInProgress(engine));
        EXPECT_FALSE(engine.getInputManager().isRecording());
        const std::vector<std::string> saved = filesIn("replays", ".replay");
        ASSERT_EQ(saved.size(), 1u) << "on the disk when the call returns";
        EXPECT_TRUE(filesIn("replays", ".replay-journal").empty());
        const Korvex::Replay replay = Korvex::ReplayFile::read(saved.front());
        EXPECT_EQ(replay.stream, walker.recorded.str())
            << "the stream as the game's own copy holds it, closed";
        EXPECT_FALSE(replay.recovered);
        // Whole division: 95 / 10 is 9, and 7 / 10 and 0 / 10 are 0.
        EXPECT_EQ(replay.checkpoints.size(), c.steps / interval);

        const Korvex::Verification verified = replays.verifyFile(saved.front());
        EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
        EXPECT_EQ(verified.steps, c.steps + 1u) << "every step the recording ran";
        EXPECT_EQ(replays.getGame().digest(walker), replay.digest);
        EXPECT_EQ(walker.position, endedAt);
        const std::vector<std::string> infos = log.messages(el::Level::Info);
        const auto saving = std::find(infos.begin(), infos.end(), "Saving the recording in progress");
        ASSERT_NE(saving, infos.end());
        // Searches from the first message onwards, so the order is checked too: the save is
        // announced before it is reported done.
        EXPECT_NE(std::find(saving, infos.end(), "Saved replay to \"" + saved.front() + "\""), infos.end());
        replays.unwatch(engine);
    }
}

// Nothing to save, nowhere to save it, or a stream the service did not see
// from its start: nothing is saved, and a recording it cannot save goes on.
TEST_F(ReplayService, ARecordingInProgressIsSavedOnlyWhenThereIsAWholeOneAndADirectory)
{
    KorvexTest::ScopedWorkingDirectory directory;
    // Plays one game with three switches and returns whether it was saved, whether recording goes
    // on, and the warnings logged. The first step starts the recording, so watching after it makes
    // the service miss the beginning of the stream.
    const auto run = [this](bool directorySet, bool record, bool watchFirst) {
        KorvexTest::LogCapture log;
        Korvex::ReplayService replays(walkerGame());
        if (directorySet)
            replays.saveInto("replays");
        Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
        engine.getInputManager().setRequireFocus(false);
        auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
        if (watchFirst)
            replays.watch(engine);
        engine.begin();
        walker.recordNow = record;
        engine.simulateStep();
        if (!watchFirst)
            replays.watch(engine);
        for (int step = 0; step < 20; ++step)
            engine.simulateStep();
        const bool saved = replays.saveRecordingInProgress(engine);
        const bool recordingGoesOn = engine.getInputManager().isRecording();
        replays.unwatch(engine);
        return std::make_tuple(saved, recordingGoesOn, log.messages(el::Level::Warning));
    };

    const auto [savedWithout, onWithout, warningsWithout] = run(false, true, true);
    EXPECT_FALSE(savedWithout);
    EXPECT_TRUE(onWithout) << "without a directory the recording is left alone";
    EXPECT_TRUE(warningsWithout.empty());

    const auto [savedIdle, onIdle, warningsIdle] = run(true, false, true);
    EXPECT_FALSE(savedIdle);
    // No recording was ever started in this run, so false here does not mean that one was stopped.
    EXPECT_FALSE(onIdle);
    EXPECT_TRUE(warningsIdle.empty());

    const auto [savedLate, onLate, warningsLate] = run(true, true, false);
    EXPECT_FALSE(savedLate);
    EXPECT_TRUE(onLate) << "a recording it cannot save is left alone";
    EXPECT_EQ(warningsLate,
              std::vector<std::string>{"Cannot save the recording in progress: it began before the "
                                       "replay service watched it"});
    // The three runs share the directory, so this covers them all at once.
    EXPECT_TRUE(filesIn("replays", ".replay").empty());
}

// Nothing compared is no match: a recovered replay holds no end digest, and
// one that holds no checkpoint either is unchecked, which no check passes.
TEST_F(ReplayService, AReplayWithNothingToCompareIsUnchecked)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const Korvex::Replay saved = Korvex::ReplayFile::read(recordWalk(replays, 50, 9));
    Korvex::Replay recovered = saved;
    recovered.recovered = true;
    recovered.digest.clear();
    Korvex::Replay bare = recovered;
    bare.checkpoints.clear();
    // Unlike the two above, this one is not marked recovered. The missing digest therefore counts
    // as a mismatch, although there is nothing to compare here either.
    Korvex::Replay undigested = saved;
    undigested.digest.clear();
    undigested.checkpoints.clear();

    using Status = Korvex::Verification::Status;
    struct Case {
        const char* what;
        const Korvex::Replay* replay;
        Status status;
        const char* message;
    };
    const Case cases[] = {
        {"saved whole", &saved, Status::match, "matches"},
        {"recovered with its checkpoints", &recovered, Status::match, "matches"},
        {"recovered without a checkpoint", &bare, Status::unchecked, "nothing to compare"},
        {"saved without a digest", &undigested, Status::mismatch, "no digest stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Korvex::Verification result = replays.verify(*c.replay, "x.replay");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        // A walk of 50 runs 51 steps. All of them are played even for the replay that has nothing
        // to compare.
        EXPECT_EQ(result.steps, 51u);
    }
    const Korvex::Verification unchecked = replays.verify(bare, "bare.replay");
    EXPECT_NE(Korvex::ReplayService::json(unchecked).find(R"("status":"unchecked")"), std::string::npos);

    // Unchecked fails a check, though less than a mismatch or a bad file.
    const Korvex::Verification match = replays.verify(saved);
    const Korvex::Verification mismatch = replays.verify(undigested);
    // Left as constructed: a result that nobody has filled in counts as bad, which the last row
    // below relies on.
    Korvex::Verification bad;
    struct Totals {
        std::vector<Korvex::Verification> results;
        int exitStatus;
    };
    // The numbers are not in order of severity: bad (2) outranks mismatch (1), which outranks
    // unchecked (3). So unchecked, mismatch and match together give 1, not 3.
    const Totals totals[] = {
        {{match, match}, 0},
        {{match, unchecked}, 3},
        {{unchecked, mismatch, match}, 1},
        {{unchecked, bad, mismatch}, 2},
    };
    for (const Totals& t : totals) {
        const Korvex::VerificationTotals counted = Korvex::ReplayService::totals(t.results);
        EXPECT_EQ(counted.exitStatus(), t.exitStatus) << t.results.size() << " results";
        EXPECT_EQ(counted.all(), t.results.size());
    }
    const std::string document = Korvex::ReplayService::json({match, unchecked, unchecked});
    EXPECT_NE(document.find(R"("verified":3,"match":1,"mismatch":0,"bad":0,"unchecked":2)"),
              std::string::npos)
        << document;
}

// What verifying many files keeps of each: the fields its report needs, not
// its stream or checkpoints, so that a directory of long replays takes the
// memory of its longest.
TEST_F(ReplayService, VerifiedFilesKeepNeitherTheirStreamsNorTheirCheckpoints)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    // Walks of 40, 80 and 120 hold 4, 8 and 12 checkpoints, so a count taken from the wrong file
    // would show.
    for (unsigned seed = 1; seed <= 3; ++seed)
        recordWalk(replays, 40 * seed, seed);
    const std::vector<Korvex::Verification> results = replays.verifyFiles({"replays"});
    ASSERT_EQ(results.size(), 3u);
    for (const Korvex::Verification& result : results) {
        SCOPED_TRACE(result.file);
        // Read again from the disk, because the result keeps only the sizes and these need the
        // real stream and checkpoints to be compared with.
        const Korvex::Replay replay = Korvex::ReplayFile::read(result.file);
        EXPECT_EQ(result.status, Korvex::Verification::Status::match) << result.message;
        EXPECT_TRUE(result.replay.stream.empty());
        EXPECT_TRUE(result.replay.checkpoints.empty());
        EXPECT_EQ(result.streamBytes, replay.stream.size());
        EXPECT_EQ(result.checkpoints, replay.checkpoints.size());
        EXPECT_EQ(result.replay.game, "Walker");
        EXPECT_EQ(result.replay.recordedAt, replay.recordedAt);
    }
}
