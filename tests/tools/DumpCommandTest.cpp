// korvex-demo dump: one line per record, the offsets counted from the
// stream's start, and where a stream breaks.

#include "KorvexDemoTestSupport.hpp"
#include "engine/input/InputManagerTestHelpers.hpp"
#include "support/JsonCheck.hpp"

#include <DemoTool.hpp>

#include <gtest/gtest.h>

#include <string>

using Korvex::DemoTool;
using KorvexDemoTest::after;
using KorvexDemoTest::example;
using KorvexDemoTest::Ran;
using KorvexDemoTest::replayFile;
using KorvexDemoTest::run;
using KorvexTest::bytesOf;
using KorvexTest::JsonCheck;

// The same listing is expected from the raw stream and from a replay file that wraps it; only the
// line above the records may differ.
TEST(KorvexDemo, DumpListsTheFortyByteExampleRecordByRecord)
{
    // The offsets add up from the record sizes: three bytes plus three for each change. The
    // snapshot at byte 1 has three changes, so 1 + 12 = 13; the record at 25 has one, so 25 + 6 =
    // 31. The last frame is 10 and steps count from 0, hence 11 steps.
    const std::string records = "byte 1: frame 0, snapshot, mode 0, changes 0:0=0 0:1=0 0:2=0\n"
                                "byte 13: frame 0, mode 0, changes 0:0=0 0:1=0 0:2=0\n"
                                "byte 25: frame 3, mode 0, changes 0:0=127\n"
                                "byte 31: frame 6, mode 0, changes 0:0=0\n"
                                "byte 37: frame 10, mode 0, no changes\n"
                                "complete: 5 records, 11 steps, 40 bytes\n";
    const Ran raw = run({"dump", "example.demo"}, {{"example.demo", example()}});
    EXPECT_EQ(raw.status, DemoTool::success);
    EXPECT_EQ(raw.err, "");
    EXPECT_EQ(raw.out, "example.demo: raw demo stream, no step rate: 60 assumed\n" + records);

    // In a replay file the offsets still count from the stream's start.
    const Ran replay = run({"dump", "example.replay"}, {{"example.replay", replayFile(example(), 30)}});
    EXPECT_EQ(replay.status, DemoTool::success);
    EXPECT_EQ(replay.out,
              "example.replay: replay file of Tallowin, 30 steps per second; the stream begins at "
              "file byte 41\n" +
                  records);

    // This piece ends with the bracket of the change list and the brace of the record, so the next
    // record can follow it with a comma.
    const std::string zeros = R"("changes":[{"mode":0,"id":0,"value":0},{"mode":0,"id":1,"value":0},)"
                              R"({"mode":0,"id":2,"value":0}]})";
    const Ran json = run({"--json", "dump", "example.demo"}, {{"example.demo", example()}});
    EXPECT_EQ(json.status, DemoTool::success);
    // The whole text is compared, so the order of the fields is fixed too. The snapshot and the
    // first record both have frame 0; the snapshot's null step tells them apart, as it holds the
    // state before step 0.
    EXPECT_EQ(
        json.out,
        R"({"command":"dump","file":"example.demo","kind":"raw","game":null,"stepsPerSecond":60,)"
        R"("rateAssumed":true,"streamOffset":0,"mouse":false,"complete":true,"broken":null,"steps":11,)"
        R"("bytes":40,"records":[)"
        R"({"offset":1,"frame":0,"step":null,"snapshot":true,"mouse":null,"mode":0,)" +
            zeros + R"(,{"offset":13,"frame":0,"step":0,"snapshot":false,"mouse":null,"mode":0,)" + zeros +
            R"(,{"offset":25,"frame":3,"step":3,"snapshot":false,"mouse":null,"mode":0,)"
            R"("changes":[{"mode":0,"id":0,"value":127}]})"
            R"(,{"offset":31,"frame":6,"step":6,"snapshot":false,"mouse":null,"mode":0,)"
            R"("changes":[{"mode":0,"id":0,"value":0}]})"
            R"(,{"offset":37,"frame":10,"step":10,"snapshot":false,"mouse":null,"mode":0,"changes":[]}]})"
            "\n");
    EXPECT_EQ(JsonCheck::errorIn(json.out), "");
}

TEST(KorvexDemo, DumpShowsMousePositionsAndBreaksWhereTheFrameWouldPassTheLast)
{
    // The first byte 1 marks a stream with mouse positions, which adds two four-byte signed
    // numbers, lowest byte first, after the frame: 0xfe, 0xff, 0xff, 0xff is -2. The snapshot
    // takes 1 + 8 + 2 = 11 bytes, so the next record begins at byte 12.
    const std::string start = bytesOf({1, 0, 0xfe, 0xff, 0xff, 0xff, 7, 0, 0, 0, 2, 0});
    // After the snapshot (mouse (-2, 7), mode 2): frame 0 with one change,
    // then the absolute frame 2^32-1, then a record that a wrapping frame
    // counter would reach 2^32 steps later: the stream breaks there.
    const std::string stream = start + bytesOf({0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 1, 4, 9, 0x81}) +
                               bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0}) +
                               bytesOf({5, 0, 0, 0, 6, 0, 0, 0, 3, 0});
    // The records take 11, 14 and 15 bytes after the header, which puts the break at byte 41. The
    // totals stop there, although ten more bytes follow. The step count, 2^32 + 1, does not fit in
    // 32 bits.
    const Ran ran = run({"dump", "m.demo"}, {{"m.demo", stream}});
    EXPECT_EQ(ran.status, DemoTool::different) << ran.out;
    EXPECT_EQ(after(ran.out, 1),
              "byte 1: frame 0, snapshot, mouse (-2, 7), mode 2, no changes\n"
              "byte 12: frame 0, mouse (1, 0), mode 3, changes 4:9=-127\n"
              "byte 26: frame 4294967295, mouse (0, 0), mode 3, no changes\n"
              "broken: the stream breaks at byte 41, where a record would carry the frame past 4294967295; "
              "3 records, 4294967297 steps, 41 bytes\n");
    const Ran json = run({"dump", "--json", "m.demo"}, {{"m.demo", stream}});
    EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
    // The highest frame must come out as a positive number in both fields, not wrapped to -1.
    EXPECT_NE(json.out.find(R"({"offset":26,"frame":4294967295,"step":4294967295,"snapshot":false,"mouse":[0,0],)"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find(R"("offset":41)"), std::string::npos) << "no record after the break: " << json.out;
}
