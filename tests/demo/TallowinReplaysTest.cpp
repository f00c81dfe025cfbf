/*
 * Checks saved replays from recording to verification, and the parsing of the command line.
 * Scripted sessions run in a headless demo whose stop callback hands the stream to a replay
 * service; the tests then read the saved file, verify it, and verify altered copies of a replay
 * built in memory. Verification is judged by its status and by the text on its two output streams.
 * The service needs its directory and the demo needs its callback before the session's last step,
 * because that step triggers the save. The command line test is a table comparing either the
 * parsed fields or the error text.
 */
#include "GoldenSessions.hpp"
#include "support/LogCapture.hpp"
#include "support/WorkingDirectory.hpp"

#include "CommandLine.hpp"
#include "HeadlessDemo.hpp"
#include "TallowinReplays.hpp"

#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Plays a scripted session into a headless demo whose stopped recordings
// the service keeps, as the program does with --save-replays.
std::string recordAndSave(const TallowinTest::GoldenSession& session, Korvex::ReplayService& replays)
{
    Tallowin::HeadlessDemo demo;
    replays.watch(demo.engine());
    // Set before the loop, since the last scripted step stops the recording and fires this. The
    // references stay valid because the callback runs inside demo.step(), while both objects are
    // alive. The ball position passed in is ignored: the service gets the whole state instead.
    demo.state().setOnRecordingStopped(
        [&replays, &demo](const std::string& stream, sf::Vector2f) { replays.save(stream, demo.state()); });
    for (const Tallowin::DemoKeys& keys : session.steps) {
        demo.keys = keys;
        demo.step();
    }
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_EQ(demo.state().getPhase(), 2);
    return demo.state().getRecordingBytes();
}

// As the cases below expect, the status is 0 for a match, 1 for a digest that differs or is
// absent, and 2 for a file that cannot be replayed as Tallowin's. The explanation is looked for in
// error for 2 and in out otherwise.
struct Verified {
    int status;
    std::string out;
    std::string error;
};

Verified verify(const std::vector<std::string>& paths, bool json = false)
{
    std::ostringstream out, error;
    Tallowin::VerifyRequest request;
    request.paths = paths;
    request.json = json;
    const int status = Tallowin::verifyReplays(request, out, error);
    return {status, out.str(), error.str()};
}

Verified verify(const std::string& path)
{
    return verify(std::vector<std::string>{path});
}


std::vector<std::string> savedLines(const KorvexTest::LogCapture& log)
{
    std::vector<std::string> saved;
    for (const std::string& line : log.messages(el::Level::Info))
        if (line.rfind("Saved replay", 0) == 0)
            saved.push_back(line);
    return saved;
}

// The names include the directory as it was passed in, so a relative argument gives paths that
// hold only while the working directory stays the same. The iterator promises no order and throws
// when the directory does not exist.
std::vector<std::string> filesIn(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().string());
    return names;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller opens the file. Binary mode keeps newline bytes as they are.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(TallowinReplays, ASavedRecordingReadsBackAndVerifiesFromAnywhere)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::GoldenSession session = TallowinTest::goldenSessions().front();
    const TallowinTest::RecordedSession recorded = TallowinTest::recordSession(session);

    // The capture has to exist before the save, or the line about the saved replay would be
    // missed.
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
    // Fatal on failure, because the next check dereferences the result.
    ASSERT_TRUE(Tallowin::ballOfDigest(replay.digest));
    EXPECT_EQ(Tallowin::ballDigest(*Tallowin::ballOfDigest(replay.digest)),
              Tallowin::ballDigest(recorded.outcome.finalPosition))
        << "the digest is where the recording left the ball";

    // Taken while the first directory is still current; after the change of directory below, the
    // same relative name would resolve somewhere else.
    const std::string absolute = fs::absolute(files[0]).string();
    for (const std::string& path : {files[0], absolute}) {
        SCOPED_TRACE(path);
        const Verified verified = verify(path);
        EXPECT_EQ(verified.status, 0) << verified.out << verified.error;
        // For held-keys this looks for "steps: 68"; the newline keeps a count such as 680 from
        // passing.
        EXPECT_NE(verified.out.find("steps: " + std::to_string(recorded.outcome.steps) + "\n"),
                  std::string::npos)
            << verified.out;
        EXPECT_NE(verified.out.find("matches"), std::string::npos) << verified.out;
    }
    // From another working directory the absolute path still verifies.
    KorvexTest::ScopedWorkingDirectory elsewhere;
    EXPECT_EQ(verify(absolute).status, 0);
}

TEST(TallowinReplays, VerifyTellsAMismatchFromABadFile)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::RecordedSession recorded =
        TallowinTest::recordSession(TallowinTest::goldenSessions().back());
    // Each altered replay below copies this one and changes a single thing, so a case can fail
    // verification only for the reason it names.
    Korvex::Replay good;
    good.game = "Tallowin";
    good.stepsPerSecond = 60;
    good.stream = recorded.stream;
    good.digest = Tallowin::ballDigest(recorded.outcome.finalPosition);
    const std::string goodBytes = Korvex::ReplayFile::encode(good);

    Korvex::Replay moved = good;
    // Only the stored digest moves, by 0.001 in y; the stream still replays to the recorded
    // position, which makes this a mismatch and not a bad file.
    moved.digest = Tallowin::ballDigest(recorded.outcome.finalPosition + sf::Vector2f(0.0f, 0.001f));
    Korvex::Replay undigested = good;
    undigested.digest.clear();
    Korvex::Replay otherGame = good;
    otherGame.game = "Marrowfen";
    Korvex::Replay otherRate = good;
    otherRate.stepsPerSecond = 30;
    Korvex::Replay brokenStream = good;
    // The byte is dropped before encoding, so the file itself is whole and the error must come
    // from reading the stream. The "cut short" case removes bytes after encoding instead.
    brokenStream.stream.pop_back();
    Korvex::Replay oddDigest = good;
    oddDigest.digest = "abc";
    std::string newer = goodBytes;
    // Patches the encoded bytes directly; the expected message shows that the reader takes this
    // byte as the version.
    newer[8] = 3;

    struct Case {
        const char* what;
        std::string bytes; // empty: no file at all
        int status;
        std::string says; // on standard output for 0 and 1, on standard error for 2
    };
    // "matches" does not occur within "does not match", so the first two texts cannot be mistaken
    // for each other.
    const Case cases[] = {
        {"the saved replay", goodBytes, 0, "matches"},
        {"a digest one step off", Korvex::ReplayFile::encode(moved), 1, "does not match"},
        {"no digest", Korvex::ReplayFile::encode(undigested), 1, "none stored"},
        {"cut short", goodBytes.substr(0, goodBytes.size() - 5), 2, "cut short"},
        {"a newer version", newer, 2, "version 3 is newer"},
        {"not a replay", recorded.stream, 2, "not a replay file"},
        {"no file", "", 2, "cannot be opened"},
        {"another game's", Korvex::ReplayFile::encode(otherGame), 2, "not of Tallowin"},
        {"another step rate", Korvex::ReplayFile::encode(otherRate), 2, "30 steps per second"},
        {"a broken stream inside", Korvex::ReplayFile::encode(brokenStream), 2, "demo stream ends at byte"},
        {"a digest the demo does not write", Korvex::ReplayFile::encode(oddDigest), 2, "a digest of 3 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The descriptions are distinct, so each case has its own file and "no file" finds nothing
        // left by another.
        const std::string path = std::string(c.what) + ".replay";
        if (!c.bytes.empty())
            writeBytes(path, c.bytes);
        const Verified verified = verify(path);
        EXPECT_EQ(verified.status, c.status) << verified.out << verified.error;
        const std::string& said = c.status == 2 ? verified.error : verified.out;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.status == 2) {
            EXPECT_NE(verified.error.find(path), std::string::npos) << "names the file: " << verified.error;
        }
    }
}

// A directory that cannot be made or written is worth a warning, not the
// end of the demo.
TEST(TallowinReplays, ADirectoryThatCannotBeMadeOnlyWarns)
{
    KorvexTest::ScopedWorkingDirectory directory;
    // A regular file holds the name of the parent, so occupied/replays cannot be created beneath
    // it.
    writeBytes("occupied", "a file where the directory should be");
    KorvexTest::LogCapture log;
    Korvex::ReplayService replays(Tallowin::replayGame());
    replays.saveInto("occupied/replays");
    // The first warning comes from choosing the directory, before anything is recorded; the failed
    // save adds the second.
    EXPECT_EQ(log.messages(el::Level::Warning).size(), 1u);
    recordAndSave(TallowinTest::goldenSessions().front(), replays);
    const std::vector<std::string> warnings = log.messages(el::Level::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1].rfind("Failed to save the replay: ", 0), 0u) << warnings[1];
    EXPECT_TRUE(savedLines(log).empty());
}

TEST(TallowinCommandLine, ReadsItsSwitchesAndLeavesTheLoggingOnesAlone)
{
    struct Case {
        std::vector<const char*> arguments;
        std::string saveReplays, play, verify;
        bool help;
        std::string error; // empty: accepted
    };
    // Both spellings of a value are covered, "--play p" and "--save-replays=out", and an empty
    // value is refused like a missing one. Logging switches pass without touching any field, while
    // a shortened "--ver" is refused rather than completed to "--verify".
    const Case cases[] = {
        {{}, "", "", "", false, ""},
        {{"--save-replays", "out"}, "out", "", "", false, ""},
        {{"--save-replays=out", "--play", "a.replay"}, "out", "a.replay", "", false, ""},
        {{"--verify", "a.replay"}, "", "", "a.replay", false, ""},
        {{"--verbose", "--v=2", "-vmodule=World=2", "--default-log-file=x.log", "--play", "p", "-v"},
         "",
         "p",
         "",
         false,
         ""},
        {{"--help"}, "", "", "", true, ""},
        {{"-V", "--VERBOSE", "-VMODULE=World=2", "--V=1", "--logging-flags=3", "-h"}, "", "", "", true, ""},
        {{"--fullscreen"}, "", "", "", false, "unknown switch \"--fullscreen\""},
        {{"extra"}, "", "", "", false, "unknown switch \"extra\""},
        {{"--play"}, "", "", "", false, "--play needs an argument"},
        {{"--save-replays="}, "", "", "", false, "--save-replays needs an argument"},
        {{"--play", ""}, "", "", "", false, "--play needs an argument"},
        {{"--ver", "a.replay"}, "", "", "", false, "unknown switch \"--ver\""},
        {{"--play", "a", "--play", "b"}, "", "", "", false, "--play given twice"},
        {{"--verify", "a", "--play", "b"},
         "",
         "",
         "",
         false,
         "--verify runs without a window and goes alone"},
    };
    for (const Case& c : cases) {
        // The parser expects the program's name first, so the case without arguments passes a
        // count of 1 and {"--play", "a", "--play", "b"} a count of 5.
        std::vector<const char*> argv{"tallowin"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const char* argument : c.arguments)
            shown += std::string(argument) + " ";
        SCOPED_TRACE(shown);
        try {
            const Tallowin::CommandLine line =
                Tallowin::parseCommandLine(static_cast<int>(argv.size()), argv.data());
            // Reached only when the parser did not throw, so a case that expects an error fails
            // here. In the handler the reverse holds: an unexpected error is compared with the
            // empty text and fails.
            EXPECT_EQ(c.error, "") << "accepted";
            EXPECT_EQ(line.saveReplays, c.saveReplays);
            EXPECT_EQ(line.play, c.play);
            EXPECT_EQ(line.verify, c.verify);
            EXPECT_EQ(line.help, c.help);
        } catch (const Tallowin::UsageError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}
