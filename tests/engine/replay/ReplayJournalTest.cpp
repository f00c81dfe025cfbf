#include "WalkerReplays.hpp"
#include "support/LogCapture.hpp"
#include "support/WorkingDirectory.hpp"

using namespace WalkerReplayTests;

namespace {

class ReplayJournal : public WalkerReplays {};

} // namespace

// What the journal holds halfway becomes a replay that verifies; a recording
// that stops normally leaves no journal behind.
TEST_F(ReplayJournal, HalfARecordingIsRecoveredAndVerifies)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(120, 11);
    ASSERT_FALSE(walk.saved.empty());
    EXPECT_TRUE(walk.journalsAfterSave.empty()) << walk.journalsAfterSave.front();
    ASSERT_FALSE(walk.journalHalfway.empty());

    fs::create_directories("crashed");
    writeFile("crashed/walker-1.replay-journal", walk.journalHalfway);
    const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover("crashed");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;
    EXPECT_FALSE(fs::exists("crashed/walker-1.replay-journal"));

    const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
    EXPECT_TRUE(recovered.recovered);
    EXPECT_TRUE(recovered.digest.empty());
    EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
    // Frames 0 to 59 ran before the journal was taken: a playback runs them
    // and the one that ends it.
    EXPECT_EQ(Korvex::DemoStream::walk(recovered.stream).steps, 61u);
    EXPECT_EQ(recovered.checkpoints.size(), 6u) << "steps 10 to 60";
    EXPECT_EQ(recovered.recordedAt, Korvex::ReplayFile::read(walk.saved).recordedAt);
    EXPECT_NE(recovered.seed, 0u);
    EXPECT_EQ(recovered.seed, Korvex::ReplayFile::read(walk.saved).seed);

    Korvex::ReplayService replays(walkerGame());
    const Korvex::Verification verified = replays.verifyFile(results[0].replay);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, recovered.checkpoints.size());
}

// A journal cut at any byte keeps every whole record before the cut: the
// replay it gives is a prefix of the recording that grows with the cut, or
// the leftover is moved aside when not even the start survived.
TEST_F(ReplayJournal, AJournalCutAtEveryByteKeepsEveryWholeRecordBeforeTheCut)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(24, 5);
    const std::string& journal = walk.journalHalfway;
    ASSERT_FALSE(journal.empty());
    Korvex::ReplayService replays(walkerGame());

    std::size_t longest = 0;
    std::size_t recoveredCount = 0;
    for (std::size_t cut = 0; cut <= journal.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at byte " << cut << " of " << journal.size());
        const std::string dir = "cut" + std::to_string(cut);
        fs::create_directories(dir);
        writeFile(dir + "/walker-1.replay-journal", journal.substr(0, cut));
        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(dir);
        ASSERT_EQ(results.size(), 1u);
        if (results[0].outcome == Korvex::Recovery::Outcome::movedAside) {
            EXPECT_EQ(recoveredCount, 0u) << "a longer cut lost what a shorter one kept";
            EXPECT_EQ(bytesOf(results[0].replay), journal.substr(0, cut));
            fs::remove_all(dir);
            continue;
        }
        ASSERT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;
        ++recoveredCount;
        const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
        EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
        EXPECT_TRUE(Korvex::DemoStream::walk(recovered.stream).complete());
        EXPECT_GE(recovered.stream.size(), longest);
        longest = recovered.stream.size();
        if (cut % 16 == 0 || cut == journal.size()) {
            // Without a checkpoint nothing can be compared; with one, it must agree.
            const Korvex::Verification verified = replays.verify(recovered);
            EXPECT_EQ(verified.status, recovered.checkpoints.empty() ? Korvex::Verification::Status::unchecked
                                                                     : Korvex::Verification::Status::match)
                << verified.message;
        }
        fs::remove_all(dir);
    }
    EXPECT_GT(recoveredCount, 0u);
    // Uncut, it holds every record the recording wrote up to that moment.
    EXPECT_GT(longest, 2u);
}

// The stream holds changes only; a journal also says how far the recording
// has run, so that a program killed while a key is held, or while nothing
// moves, loses no more than the steps since the last hand-over.
TEST_F(ReplayJournal, ARecordingKilledWhileNothingChangesIsRecoveredToWhereItRan)
{
    struct Case {
        const char* what;
        Script script;
    };
    const Case cases[] = {
        {"a key held all along", [](std::uint32_t) { return static_cast<signed char>(1); }},
        {"standing still all along", [](std::uint32_t) { return static_cast<signed char>(0); }},
        {"moving, then holding a key",
         [](std::uint32_t step) {
             return static_cast<signed char>(step < 40 ? static_cast<int>(step % 3) - 1 : -1);
         }},
    };
    const std::uint32_t steps = 300;
    const std::uint32_t taken = steps / 2; // the frame the journal has reached when taken
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KorvexTest::ScopedWorkingDirectory directory;
        const JournaledWalk walk = journaledWalk(steps, 0, {}, c.script);
        ASSERT_FALSE(walk.journalHalfway.empty());
        fs::create_directories("killed");
        writeFile("killed/walker-1.replay-journal", walk.journalHalfway);
        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover("killed");
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;

        const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
        EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
        EXPECT_EQ(Korvex::DemoStream::walk(recovered.stream).steps, taken + 1u);
        EXPECT_EQ(recovered.checkpoints.size(), taken / interval) << "every checkpoint the journal holds";
        std::vector<std::string> savedCheckpoints = Korvex::ReplayFile::read(walk.saved).checkpoints;
        savedCheckpoints.resize(taken / interval);
        EXPECT_EQ(recovered.checkpoints, savedCheckpoints);
        Korvex::ReplayService replays(walkerGame());
        const Korvex::Verification verified = replays.verifyFile(results[0].replay);
        EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
        EXPECT_EQ(verified.checkpointsAgreeing, taken / interval);
        EXPECT_EQ(verified.steps, taken + 1u) << "the step that begins the playback and the recording's";
    }
}

// A journal written before journals told how far the recording ran: its
// checkpoints say so instead, and it recovers into the current layout.
TEST_F(ReplayJournal, AJournalOfTheOlderLayoutRecoversAsFarAsItsCheckpointsGo)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk =
        journaledWalk(200, 0, {}, [](std::uint32_t) { return static_cast<signed char>(1); });
    std::string header;
    std::vector<JournalEntry> entries = journalEntries(walk.journalHalfway, header);
    Korvex::Replay older = Korvex::ReplayFile::decode(header, "header");
    older.version = 2;
    const auto frames = std::remove_if(entries.begin(), entries.end(),
                                       [](const JournalEntry& entry) { return entry.kind == 'F'; });
    ASSERT_NE(frames, entries.end()) << "the journal tells the frames it reached";
    entries.erase(frames, entries.end());
    ASSERT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const JournalEntry& entry) { return entry.kind == 'C'; }),
              10);

    fs::create_directories("old");
    writeFile("old/walker-1.replay-journal", journalOf(Korvex::ReplayFile::encode(older), entries));
    const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover("old");
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;
    const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
    EXPECT_EQ(recovered.version, Korvex::ReplayFile::version);
    EXPECT_EQ(recovered.seed, 0u) << "the older layout holds no seed";
    EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
    EXPECT_EQ(Korvex::DemoStream::walk(recovered.stream).steps, 101u) << "to the last checkpoint's step, 100";
    EXPECT_EQ(recovered.checkpoints.size(), 10u);
    Korvex::ReplayService replays(walkerGame());
    const Korvex::Verification verified = replays.verifyFile(results[0].replay);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, 10u);
}
