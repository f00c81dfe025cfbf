// Demo streams recorded once and kept (tests/data): replaying them must give
// what their recordings did, in every build and after every change that is
// not meant to change the demo's behaviour.
#include "GoldenSessions.hpp"

#include "HeadlessDemo.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using TallowinTest::readFile;

const std::string dataDirectory = KORVEX_TEST_DATA_DIR;

struct Golden {
    std::string file;
    std::string expected;
};

std::vector<Golden> goldenReplays()
{
    std::vector<Golden> golden;
    std::istringstream lines(readFile(dataDirectory + "/golden-replays.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            ADD_FAILURE() << "malformed line: " << line;
            continue;
        }
        golden.push_back({line.substr(0, colon), line.substr(colon + 2)});
    }
    return golden;
}

TEST(TallowinGoldenReplay, EachStreamReplaysAsItWasRecorded)
{
    const std::vector<Golden> golden = goldenReplays();
    ASSERT_EQ(golden.size(), TallowinTest::goldenSessions().size());
    for (const Golden& replay : golden) {
        SCOPED_TRACE(replay.file);
        const std::string stream = readFile(dataDirectory + "/" + replay.file);
        ASSERT_FALSE(stream.empty());
        Tallowin::HeadlessDemo demo;
        EXPECT_EQ(TallowinTest::describe(demo.replay(stream)), replay.expected);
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
