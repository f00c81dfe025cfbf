// Demo streams recorded once and kept (tests/data): replaying them must give
// what their recordings did, in every build and after every change that is
// not meant to change the demo's behaviour.
#include "GoldenSessions.hpp"

#include "HeadlessDemo.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using TallowinTest::readFile;

const std::string dataDirectory = KORVEX_TEST_DATA_DIR;

TEST(TallowinGoldenReplay, EachStreamReplaysAsItWasRecorded)
{
    const std::map<std::string, std::string> golden =
        KorvexTest::readGoldenList(dataDirectory + "/golden-replays.txt");
    ASSERT_EQ(golden.size(), TallowinTest::goldenSessions().size());
    for (const auto& [file, expected] : golden) {
        SCOPED_TRACE(file);
        const std::string stream = readFile(dataDirectory + "/" + file);
        ASSERT_FALSE(stream.empty());
        Tallowin::HeadlessDemo demo;
        EXPECT_EQ(TallowinTest::describe(demo.replay(stream)), expected);
        EXPECT_EQ(demo.state().getPhase(), 3) << "the playback ran out by itself";
    }
}

// The other half: the scripted sessions still record exactly these bytes.
TEST(TallowinGoldenReplay, TheScriptedSessionsStillRecordTheseStreams)
{
    for (const TallowinTest::GoldenSession& session : TallowinTest::goldenSessions()) {
        SCOPED_TRACE(session.name);
        const TallowinTest::RecordedSession recorded = TallowinTest::recordSession(session);
        EXPECT_TRUE(recorded.stream == readFile(dataDirectory + "/" + session.name + ".demo"))
            << "the recorder writes other bytes for this session";
    }
}

} // namespace
