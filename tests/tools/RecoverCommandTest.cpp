// korvex-demo recover: replays from what games left behind in a directory.

#include "KorvexDemoTestSupport.hpp"
#include "support/WorkingDirectory.hpp"

#include <DemoTool.hpp>
#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using Korvex::DemoTool;
using KorvexDemoTest::example;
using KorvexDemoTest::Ran;
using KorvexDemoTest::run;

// recover turns what a game left behind into replays, one line each, and
// check then shows a recovered replay as such; from memory it never runs.
TEST(KorvexDemo, RecoverTurnsLeftoversIntoReplaysThatCheckShowsAsRecovered)
{
    // The directory names below are relative, so the leftovers and the recovered replay are
    // created under the working directory that this object sets up.
    KorvexTest::ScopedWorkingDirectory directory;
    boost::filesystem::create_directories("saved");
    Korvex::Replay replay;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.recordedAt = 1234;
    replay.stream = example();
    const std::string bytes = Korvex::ReplayFile::encode(replay);
    // The stream is a temporary destroyed at the semicolon, so the bytes are flushed and the file
    // is closed before the rename moves it.
    std::ofstream(".tallowin-x.replay.abcd-0.partial", std::ios::binary) << bytes;
    boost::filesystem::rename(".tallowin-x.replay.abcd-0.partial", "saved/.tallowin-x.replay.abcd-0.partial");
    // Four bytes and no records: this is the leftover that holds nothing usable, beside one that
    // holds a whole encoded replay.
    std::ofstream("saved/tallowin-1.replay-journal", std::ios::binary) << "KVXJ";

    const Ran ran = run({"recover", "saved"});
    // One unusable leftover is enough for this status, even though the other was recovered in the
    // same run.
    EXPECT_EQ(ran.status, DemoTool::different) << "one leftover held nothing usable";
    EXPECT_NE(ran.out.find("Recovered replay \"saved/tallowin-"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("holds nothing usable"), std::string::npos) << ran.out;
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 2) << ran.out;

    std::vector<std::string> replays;
    // The recovered file's full name is not known beforehand, so it is found by extension. Only
    // the last suffix counts, so a .replay-journal or .partial file does not match.
    for (boost::filesystem::directory_iterator entry("saved"), end; entry != end; ++entry)
        if (entry->path().extension() == ".replay")
            replays.push_back(entry->path().string());
    // This must be an ASSERT: the next line indexes replays[0], which an empty list does not have.
    ASSERT_EQ(replays.size(), 1u);
    const Ran checked = run({"check", replays[0]});
    EXPECT_EQ(checked.status, DemoTool::success);
    EXPECT_NE(checked.out.find("\nrecovered: "), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("\ndigest: 0 bytes\n"), std::string::npos) << checked.out;

    // The first run dealt with both leftovers, and the replay it wrote must not count as a new
    // one.
    const Ran again = run({"recover", "saved"});
    EXPECT_EQ(again.status, DemoTool::success);
    EXPECT_EQ(again.out, "saved: nothing left behind to recover\n");

    const Ran inMemory = run({"recover", "saved"}, {});
    EXPECT_EQ(inMemory.status, DemoTool::error);
}
