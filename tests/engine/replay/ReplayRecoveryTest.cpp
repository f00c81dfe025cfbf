#include "WalkerReplays.hpp"
#include "support/LogCapture.hpp"
#include "support/WorkingDirectory.hpp"

using namespace WalkerReplayTests;

namespace {

class ReplayRecovery : public WalkerReplays {};

} // namespace

// A leftover of an unfinished save: whole and unsaved, it becomes a replay;
// whole and saved already, it goes; garbage is kept aside; a journal whose
// recording was saved goes too.
TEST_F(ReplayRecovery, LeftoversOfSavesAreRecoveredRemovedOrMovedAside)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(30, 3);
    ASSERT_FALSE(walk.saved.empty());
    const std::string savedBytes = bytesOf(walk.saved);
    const std::string savedName = fs::path(walk.saved).filename().string();

    writeFile("replays/." + savedName + ".aaaa-0.partial", savedBytes);             // saved already
    writeFile("replays/walker-1.replay-journal", walk.journalHalfway);              // saved already
    writeFile("replays/.walker-x.replay.bbbb-1.partial", savedBytes.substr(0, 20)); // cut short
    writeFile("replays/walker-2.replay-journal", "");                               // nothing at all
    Korvex::Replay other = Korvex::ReplayFile::read(walk.saved);
    other.recordedAt += 1; // another recording
    writeFile("replays/.walker-y.replay.cccc-2.partial", Korvex::ReplayFile::encode(other));

    std::vector<std::string> messages;
    const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(
        "replays", [&](const Korvex::Recovery& result) { messages.push_back(result.message); });
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(messages.size(), 5u);
    using Outcome = Korvex::Recovery::Outcome;
    EXPECT_EQ(results[0].outcome, Outcome::alreadySaved) << results[0].message;
    EXPECT_EQ(results[0].replay, walk.saved);
    EXPECT_EQ(results[1].outcome, Outcome::movedAside) << results[1].message;
    EXPECT_EQ(bytesOf(results[1].replay), savedBytes.substr(0, 20));
    EXPECT_EQ(results[2].outcome, Outcome::recovered) << results[2].message;
    EXPECT_EQ(results[3].outcome, Outcome::alreadySaved) << results[3].message;
    EXPECT_EQ(results[4].outcome, Outcome::movedAside) << results[4].message;

    const Korvex::Replay recovered = Korvex::ReplayFile::read(results[2].replay);
    EXPECT_TRUE(recovered.recovered);
    EXPECT_EQ(recovered.digest, other.digest) << "a whole file keeps its digest";
    EXPECT_TRUE(filesIn("replays", ".partial").empty());
    EXPECT_TRUE(filesIn("replays", ".replay-journal").empty());
    EXPECT_EQ(filesIn("replays", ".unusable").size(), 2u);
    EXPECT_EQ(filesIn("replays", ".replay").size(), 2u);

    // Nothing is left to do a second time.
    EXPECT_TRUE(Korvex::ReplayService::recover("replays").empty());
}

// Another program's recording in the same directory: its journal is locked
// while it records, so recovery leaves it whole where it is, and the
// recording still saves a replay that verifies and removes its journal.
TEST_F(ReplayRecovery, ALiveJournalIsLeftToItsRecording)
{
    KorvexTest::ScopedWorkingDirectory directory;
    std::vector<Korvex::Recovery> duringRecording;
    std::vector<std::string> journalsAfterRecovery;
    std::string journalAfterRecovery;
    const JournaledWalk walk = journaledWalk(90, 7, [&] {
        duringRecording = Korvex::ReplayService::recover("replays");
        journalsAfterRecovery = filesIn("replays", ".replay-journal");
        if (journalsAfterRecovery.size() == 1)
            journalAfterRecovery = bytesOf(journalsAfterRecovery.front());
    });

    ASSERT_EQ(duringRecording.size(), 1u);
    EXPECT_EQ(duringRecording[0].outcome, Korvex::Recovery::Outcome::inUse) << duringRecording[0].message;
    EXPECT_TRUE(duringRecording[0].replay.empty());
    ASSERT_EQ(journalsAfterRecovery.size(), 1u);
    EXPECT_EQ(journalAfterRecovery, walk.journalHalfway);

    ASSERT_FALSE(walk.saved.empty());
    EXPECT_TRUE(walk.journalsAfterSave.empty());
    EXPECT_EQ(filesIn("replays", ".replay"), std::vector<std::string>{walk.saved});
    Korvex::ReplayService replays(walkerGame());
    const Korvex::Verification verified = replays.verifyFile(walk.saved);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_TRUE(Korvex::ReplayService::recover("replays").empty());
}

#ifndef _WIN32
// A save in progress is locked; so is a file just created and not yet named.
// Recovery takes neither. An empty file left under a creation name goes once
// unlocked and a minute old, and not before; one with bytes in it stays.
TEST_F(ReplayRecovery, LockedAndFreshFilesAreLeftAlone)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(30, 3);
    ASSERT_FALSE(walk.saved.empty());
    Korvex::Replay other = Korvex::ReplayFile::read(walk.saved);
    other.recordedAt += 1; // a recording the directory has no replay of
    const std::string replayBytes = Korvex::ReplayFile::encode(other);
    const std::string partial = ".walker-y.replay.cccc-2.partial";
    const std::string creation = ".walker-9.replay-journal.abcd1234.creating";

    using Outcome = Korvex::Recovery::Outcome;
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        bool locked;
        int ageSeconds;
        std::optional<Outcome> told; // nothing: not reported at all
        bool kept;
    };
    const Case cases[] = {
        {"a save in progress", partial, replayBytes, true, 0, Outcome::inUse, true},
        {"the same save, cut off", partial, replayBytes, false, 0, Outcome::recovered, false},
        {"a file being created", creation, "", true, 120, std::nullopt, true},
        {"left empty by a kill", creation, "", false, 120, std::nullopt, false},
        {"left empty moments ago", creation, "", false, 5, std::nullopt, true},
        {"old but not empty", creation, "x", false, 120, std::nullopt, true},
    };
    int n = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::string dir = "case" + std::to_string(n++);
        fs::create_directories(dir);
        const std::string path = dir + "/" + each.name;
        writeFile(path, each.bytes);
        fs::last_write_time(path, std::time(nullptr) - each.ageSeconds);
        std::optional<HeldLock> lock;
        if (each.locked)
            lock.emplace(path);

        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(dir);
        if (each.told) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].outcome, *each.told) << results[0].message;
        } else {
            EXPECT_TRUE(results.empty());
        }
        EXPECT_EQ(fs::exists(path), each.kept);
        if (each.kept) {
            EXPECT_EQ(bytesOf(path), each.bytes);
        }
        EXPECT_EQ(filesIn(dir, ".replay").size(), each.told == Outcome::recovered ? 1u : 0u);
    }
}
#endif

// A replay beside a journal of the same recording counts as holding it only
// when it reads whole and holds all the journal holds; otherwise removing the
// journal would leave nothing but a replay that does not verify.
TEST_F(ReplayRecovery, AJournalIsSavedAlreadyOnlyWhereAWholeReplayHoldsAllOfIt)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(120, 4);
    ASSERT_FALSE(walk.saved.empty());
    const Korvex::Replay saved = Korvex::ReplayFile::read(walk.saved);
    const std::string savedBytes = bytesOf(walk.saved);
    fs::remove(walk.saved);

    Korvex::Replay checkpointChanged = saved;
    checkpointChanged.checkpoints[2][0] ^= 1;
    std::string streamFlipped = savedBytes;
    streamFlipped[streamFlipped.size() - 10] ^= 0x40;
    Korvex::Replay fewerCheckpoints = saved;
    fewerCheckpoints.checkpoints.resize(3);
    Korvex::Replay otherStart = saved;
    otherStart.recordedAt += 1;
    Korvex::Replay digestChanged = saved;
    digestChanged.digest[0] ^= 1;
    using Outcome = Korvex::Recovery::Outcome;
    struct Case {
        const char* what;
        std::string replay;
        Outcome outcome;
    };
    const Case cases[] = {
        {"the replay of the whole recording", savedBytes, Outcome::alreadySaved},
        {"a checkpoint changed", Korvex::ReplayFile::encode(checkpointChanged), Outcome::recovered},
        {"a bit of the stream flipped", streamFlipped, Outcome::recovered},
        {"cut short", savedBytes.substr(0, savedBytes.size() - 1), Outcome::recovered},
        {"fewer checkpoints than the journal", Korvex::ReplayFile::encode(fewerCheckpoints),
         Outcome::recovered},
        {"another recording's", Korvex::ReplayFile::encode(otherStart), Outcome::recovered},
        // The journal holds no end digest: a damaged one is for --verify to
        // find, and nothing of the journal is lost with it.
        {"its end digest changed", Korvex::ReplayFile::encode(digestChanged), Outcome::alreadySaved},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = "case" + std::to_string(n++);
        fs::create_directories(dir);
        writeFile(dir + "/walker-20261217-000000-000.replay", c.replay);
        writeFile(dir + "/walker-1.replay-journal", walk.journalHalfway);
        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(dir);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, c.outcome) << results[0].message;
        EXPECT_FALSE(fs::exists(dir + "/walker-1.replay-journal"));
        EXPECT_EQ(bytesOf(dir + "/walker-20261217-000000-000.replay"), c.replay)
            << "the replay there is untouched";
        const std::vector<std::string> replays = filesIn(dir, ".replay");
        EXPECT_EQ(replays.size(), c.outcome == Outcome::recovered ? 2u : 1u);
        if (c.outcome == Outcome::recovered) {
            EXPECT_TRUE(Korvex::ReplayFile::read(results[0].replay).recovered);
        }
    }
}
