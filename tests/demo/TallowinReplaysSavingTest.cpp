// Recordings saved as `tallowin --save-replays` saves them: read back and
// verified from anywhere, and a directory that cannot be made only warned of.

#include "GoldenSessions.hpp"
#include "TallowinReplaysTestSupport.hpp"
#include "support/LogCapture.hpp"
#include "support/WorkingDirectory.hpp"

#include "TallowinReplays.hpp"

#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

using TallowinTest::filesIn;
using TallowinTest::recordAndSave;
using TallowinTest::savedLines;
using TallowinTest::Verified;
using TallowinTest::verify;
using TallowinTest::writeBytes;

TEST(TallowinReplays, ASavedRecordingReadsBackAndVerifiesFromAnywhere)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::GoldenSession session = TallowinTest::goldenSessions().front();
    const TallowinTest::RecordedSession recorded = TallowinTest::recordSession(session);

    KorvexTest::LogCapture log;
    Korvex::ReplayService replays(Tallowin::replayGame());
    replays.saveInto("saved/replays");
    const std::string stream = recordAndSave(session, replays);
    const std::vector<std::string> files = filesIn("saved/replays");
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::string> saved = savedLines(log);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], "Saved replay to \"" + files[0] + "\"");

    const Korvex::Replay replay = Korvex::ReplayFile::read(files[0]);
    EXPECT_EQ(replay.game, "Tallowin");
    EXPECT_EQ(replay.stepsPerSecond, 60u);
    EXPECT_EQ(replay.stream, stream);
    EXPECT_EQ(replay.stream, recorded.stream) << "what the program saves is what the session recorded";
    ASSERT_TRUE(Tallowin::ballOfDigest(replay.digest));
    EXPECT_EQ(Tallowin::ballDigest(*Tallowin::ballOfDigest(replay.digest)),
              Tallowin::ballDigest(recorded.outcome.finalPosition))
        << "the digest is where the recording left the ball";

    const std::string absolute = fs::absolute(files[0]).string();
    for (const std::string& path : {files[0], absolute}) {
        SCOPED_TRACE(path);
        const Verified verified = verify(path);
        EXPECT_EQ(verified.status, 0) << verified.out << verified.error;
        EXPECT_NE(verified.out.find("steps: " + std::to_string(recorded.outcome.steps) + "\n"),
                  std::string::npos)
            << verified.out;
        EXPECT_NE(verified.out.find("matches"), std::string::npos) << verified.out;
    }
    // From another working directory the absolute path still verifies.
    KorvexTest::ScopedWorkingDirectory elsewhere;
    EXPECT_EQ(verify(absolute).status, 0);
}

// A directory that cannot be made or written is worth a warning, not the
// end of the demo.
TEST(TallowinReplays, ADirectoryThatCannotBeMadeOnlyWarns)
{
    KorvexTest::ScopedWorkingDirectory directory;
    writeBytes("occupied", "a file where the directory should be");
    KorvexTest::LogCapture log;
    Korvex::ReplayService replays(Tallowin::replayGame());
    replays.saveInto("occupied/replays");
    EXPECT_EQ(log.messages(el::Level::Warning).size(), 1u);
    recordAndSave(TallowinTest::goldenSessions().front(), replays);
    // The directory, then the save; the journal that could not be made
    // either is told between them when its thread met it before the save.
    const std::vector<std::string> warnings = log.messages(el::Level::Warning);
    ASSERT_GE(warnings.size(), 2u);
    ASSERT_LE(warnings.size(), 3u);
    const std::string& failed = warnings.back();
    EXPECT_EQ(failed.rfind("Failed to save the replay: ", 0), 0u) << failed;
    // With no journal either, nothing keeps the recording.
    const std::string lost = "; the recording is lost";
    EXPECT_EQ(failed.substr(failed.size() - std::min(failed.size(), lost.size())), lost) << failed;
    EXPECT_TRUE(savedLines(log).empty());
}
