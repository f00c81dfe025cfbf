// Skerrow's streams recorded once and kept (tests/data): replayed from their
// seeds they must give what their recordings did, step by step and to the
// last object, in every build and after every change that is not meant to
// change the game; and the scripted sessions must record them again, byte
// for byte.
#include "SkerrowGoldenSessions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const std::string dataDirectory = KORVEX_TEST_DATA_DIR;

// Each stream's line of skerrow-golden-replays.txt, by file name.
std::map<std::string, std::string> goldenLines()
{
    return KorvexTest::readGoldenList(dataDirectory + "/skerrow-golden-replays.txt");
}

} // namespace

TEST(SkerrowGoldenReplays, ReplayFromTheirSeedsAsTheyWereRecorded)
{
    const std::map<std::string, std::string> golden = goldenLines();
    ASSERT_EQ(golden.size(), SkerrowTest::goldenSessions().size());
    for (const SkerrowTest::GoldenSession& session : SkerrowTest::goldenSessions()) {
        const std::string file = session.name + ".demo";
        SCOPED_TRACE(file);
        const auto expected = golden.find(file);
        ASSERT_NE(expected, golden.end()) << "no line for it";
        const std::string stream = SkerrowTest::readFile(dataDirectory + "/" + file);
        const SkerrowTest::GoldenOutcome replayed =
            SkerrowTest::replayStream(stream, session.seed, session.options);
        EXPECT_EQ(SkerrowTest::describe(replayed), expected->second);
    }
}

TEST(SkerrowGoldenReplays, TheScriptedSessionsRecordThemAgainByteForByte)
{
    const std::map<std::string, std::string> golden = goldenLines();
    for (const SkerrowTest::GoldenSession& session : SkerrowTest::goldenSessions()) {
        const std::string file = session.name + ".demo";
        SCOPED_TRACE(file);
        const SkerrowTest::GoldenOutcome recorded = SkerrowTest::recordSession(session);
        EXPECT_TRUE(recorded.stream == SkerrowTest::readFile(dataDirectory + "/" + file))
            << "the session no longer records the stream kept";
        EXPECT_EQ(SkerrowTest::describe(recorded), golden.count(file) ? golden.at(file) : "");
    }
}
