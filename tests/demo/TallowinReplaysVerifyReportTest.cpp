// What tallowin --verify reports of what it was given: nothing found, what
// recordings left behind, and strings from the files, escaped in every form.

#include "GoldenSessions.hpp"
#include "TallowinReplaysTestSupport.hpp"
#include "support/JsonCheck.hpp"
#include "support/TerminalText.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

using TallowinTest::replayOf;
using TallowinTest::Verified;
using TallowinTest::verify;
using TallowinTest::writeBytes;

// A check that found nothing to check fails, and what recordings left
// behind in a directory it was given is named, with how to recover it.
TEST(TallowinReplays, VerifyOfNothingFailsAndNamesWhatRecordingsLeftBehind)
{
    // The paths below are all relative and the expected messages quote them as given, so this
    // comes before the first file is written.
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::RecordedSession recorded =
        TallowinTest::recordSession(TallowinTest::goldenSessions().front());
    fs::create_directories("empty");
    // The space in this name makes the suggested recover command quote it as 'journal only'; mixed
    // is printed bare.
    fs::create_directories("journal only");
    writeBytes("journal only/tallowin-1.replay-journal", "KVXJOURN");
    fs::create_directories("mixed");
    writeBytes("mixed/a.replay", Korvex::ReplayFile::encode(replayOf(recorded)));
    writeBytes("mixed/tallowin-2.replay-journal", "KVXJOURN");
    // Its leading dot sorts this file before tallowin-2, so it is named first on the standard
    // error, and leftovers[1] below is the journal.
    writeBytes("mixed/.tallowin-3.replay.abcd-0.partial", "KVXRPLAY");
    // No expected message names this file: it is neither a replay nor a leftover, and is passed
    // over silently.
    writeBytes("mixed/notes.txt", "neither");

    const std::string journalLine =
        "tallowin: journal only/tallowin-1.replay-journal: left by a recording that did "
        "not end, not verified; korvex-demo recover 'journal only' (or tallowin "
        "--save-replays with that directory) turns it into a replay\n";
    struct Case {
        std::vector<std::string> paths;
        int status;
        std::string error;
    };
    // Leftovers do not decide the status: without a replay it is 2, with or without a journal, and
    // mixed gets 0 from its one matching replay although two leftovers are named.
    const Case cases[] = {
        {{"empty"}, 2, "tallowin: no replay found in empty\n"},
        {{"empty", "journal only"}, 2, journalLine + "tallowin: no replay found in empty, journal only\n"},
        {{"mixed"},
         0,
         "tallowin: mixed/.tallowin-3.replay.abcd-0.partial: left by a recording that did not end, not "
         "verified; "
         "korvex-demo recover mixed (or tallowin --save-replays with that directory) turns it into a replay\n"
         "tallowin: mixed/tallowin-2.replay-journal: left by a recording that did not end, not verified; "
         "korvex-demo recover mixed (or tallowin --save-replays with that directory) turns it into a "
         "replay\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        const Verified text = verify(c.paths);
        EXPECT_EQ(text.status, c.status) << text.out;
        EXPECT_EQ(text.error, c.error);
        if (c.status == 2) {
            EXPECT_EQ(text.out, "");
        }

        // As JSON, the leftovers are in the document, and stay off the
        // standard error but for the one line of an error.
        const Verified json = verify(c.paths, true);
        EXPECT_EQ(json.status, c.status);
        ASSERT_EQ(KorvexTest::JsonCheck::errorIn(json.out), "") << json.out;
        const nlohmann::json document = KorvexTest::JsonCheck::parse(json.out);
        // Counts replays only, so mixed gives 1 in spite of its leftovers; the failing cases still
        // print a document, with 0.
        EXPECT_EQ(document["verified"], c.status == 2 ? 0 : 1);
        EXPECT_EQ(json.error.find("left by a recording"), std::string::npos) << json.error;
        if (c.paths.front() == "mixed") {
            // Must stop the test on a wrong size: indexing a const nlohmann::json array past its
            // end is undefined.
            ASSERT_EQ(document["leftovers"].size(), 2u);
            EXPECT_EQ(document["leftovers"][1]["file"], "mixed/tallowin-2.replay-journal");
            EXPECT_EQ(document["leftovers"][1]["directory"], "mixed");
            EXPECT_EQ(document["leftovers"][1]["command"], "korvex-demo recover mixed");
        }
    }
}

// Every string a file holds reaches the terminal escaped, in every form of
// the report: no control character, no ill-formed UTF-8 and no line of its
// own making.
TEST(TallowinReplays, NoStringFromAFileReachesTheTerminalRaw)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::RecordedSession recorded =
        TallowinTest::recordSession(TallowinTest::goldenSessions().front());
    // Between its newlines this is a whole summary line, so printed raw it would stand in the
    // report as a line of its own.
    const std::string forged = "\n1 verified: 1 match, 0 mismatch, 0 bad, 0 unchecked\n";
    // The zero byte is appended as a string of length one because a literal converted to
    // std::string would end at it.
    const std::string hostile =
        forged + "\x1b[2J\x1b]0;owned\x07\xc2\x9b\xff\xfe" + std::string(1, '\0') + "\r";
    Korvex::Replay replay = replayOf(recorded);
    replay.build = {hostile, hostile, hostile, hostile, hostile, hostile};
    replay.parts = {hostile, "ball"};
    // Copied after the build and parts were filled, so the second file carries those strings too;
    // its foreign game is what makes it the one bad file of the directory.
    Korvex::Replay otherGame = replay;
    otherGame.game = hostile;
    fs::create_directories("replays");
    // The names are hostile as well, since reports quote them. `hostile` itself cannot serve: a
    // file name cannot hold its zero byte.
    const std::string name = "replays/a" + forged + "\x1b[2J\xff.replay";
    writeBytes(name, Korvex::ReplayFile::encode(replay));
    writeBytes("replays/b" + forged + ".replay", Korvex::ReplayFile::encode(otherGame));
    writeBytes("replays/c" + forged + ".replay-journal", "KVXJOURN");

    // Counts lines equal to the forged one. The directory's genuine summary begins with 2, so it
    // is not mistaken for it.
    const auto forgedLines = [](const std::string& text) {
        std::istringstream lines(text);
        int found = 0;
        for (std::string line; std::getline(lines, line);)
            found += line == "1 verified: 1 match, 0 mismatch, 0 bad, 0 unchecked";
        return found;
    };
    struct Run {
        const char* what;
        Verified verified;
    };
    // All five runs are done here, before the first check; the lookups after the loop go by index,
    // so the order matters.
    const Run runs[] = {
        {"one file, whole", verify(name)},
        {"one file, JSON", verify(std::vector<std::string>{name}, true)},
        {"a directory, a line each", verify(std::vector<std::string>{"replays"})},
        {"a directory, JSON", verify(std::vector<std::string>{"replays"}, true)},
        {"another game's, whole", verify("replays/b" + forged + ".replay")},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const std::string said = run.verified.out + run.verified.error;
        EXPECT_EQ(KorvexTest::unsafeForTerminal(said), "") << said;
        EXPECT_EQ(forgedLines(said), 0) << said;
    }
    // Strange build strings cost only a warning: the stream still replays to its digest, so the
    // status is 0.
    EXPECT_EQ(runs[0].verified.status, 0) << runs[0].verified.error;
    EXPECT_NE(runs[0].verified.out.find("warning: recorded by another build: engine "), std::string::npos)
        << runs[0].verified.out;
    EXPECT_NE(runs[2].verified.out.find("\n2 verified: 1 match, 0 mismatch, 1 bad, 0 unchecked\n"),
              std::string::npos)
        << runs[2].verified.out;
    const nlohmann::json document = KorvexTest::JsonCheck::parse(runs[3].verified.out);
    EXPECT_EQ(document["replays"].size(), 2u);
    EXPECT_EQ(document["leftovers"].size(), 1u);
}
