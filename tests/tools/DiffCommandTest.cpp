// korvex-demo diff: the first step at which two streams' inputs differ, in
// memory and on the disk, across pauses and ends of either stream.

#include "KorvexDemoTestSupport.hpp"
#include "engine/input/InputManagerScenarios.hpp"
#include "engine/input/InputManagerTestHelpers.hpp"
#include "support/JsonCheck.hpp"
#include "support/WorkingDirectory.hpp"

#include <DemoTool.hpp>
#include <Korvex/ReplayFile.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

using Korvex::DemoTool;
using Korvex::Replay;
using Korvex::ReplayFile;
using KorvexDemoTest::after;
using KorvexDemoTest::example;
using KorvexDemoTest::golden;
using KorvexDemoTest::Ran;
using KorvexDemoTest::replayFile;
using KorvexDemoTest::run;
using KorvexDemoTest::withByte;
using KorvexTest::bytesOf;
using KorvexTest::JsonCheck;

// Each case states the difference as a byte edit or a cut of one 40-byte stream, so the expected
// step and input follow from the record layout.
TEST(KorvexDemo, DiffNamesTheFirstStepAtWhichTheInputsDiffer)
{
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        int status;
        std::string out; // after the two lines that name the files
    };
    // Byte 0 is the header; records start at bytes 1, 13, 25, 31 and 37. A record here is one byte
    // for the frame distance, one for the mode, one for the number of changes, then three per
    // change: mode, id, value. The record at 25 thus has its only value at byte 30.
    const std::string whole = example();
    const std::string idle = "A: mode 0, 0:0=0 0:1=0 0:2=0\n";
    // The frame byte counts the steps skipped since the record before, so setting byte 25 to 1
    // moves that record from frame 3 to 0 + 1 + 1 = 2. A cut at 37 leaves frame 6 as the last,
    // hence 7 steps, and the difference is found at step 7, where B has no step, not at A's next
    // record. The appended bytes 0, 0, 0 are an empty record on frame 11, one step past A's end. A
    // cut at 33 keeps the frame byte of the record at 31, so step 6 still counts, with the state
    // carried over from step 3.
    const Case cases[] = {
        {"the same stream", whole, whole, DemoTool::success,
         "the inputs never differ: the start and 11 steps\n"},
        {"a value at step 3", whole, withByte(whole, 30, 0x81), DemoTool::different,
         "the inputs differ at step 3, in 0:0\n"
         "A: mode 0, 0:0=127 0:1=0 0:2=0\n"
         "B: mode 0, 0:0=-127 0:1=0 0:2=0\n"},
        {"a value of the snapshot", whole, withByte(whole, 6, 0x7f), DemoTool::different,
         "the inputs differ at the start (the snapshots), in 0:0\n" + idle +
             "B: mode 0, 0:0=127 0:1=0 0:2=0\n"},
        {"a value at step 0", whole, withByte(whole, 21, 0x7f), DemoTool::different,
         "the inputs differ at step 0, in 0:1\n" + idle + "B: mode 0, 0:0=0 0:1=127 0:2=0\n"},
        {"a record moved a step earlier", whole, withByte(whole, 25, 1), DemoTool::different,
         "the inputs differ at step 2, in 0:0\n" + idle + "B: mode 0, 0:0=127 0:1=0 0:2=0\n"},
        {"another input set at step 6", whole, withByte(whole, 34, 1), DemoTool::different,
         "the inputs differ at step 6, in 0:0 1:0\n" + idle + "B: mode 0, 0:0=127 0:1=0 0:2=0 1:0=0\n"},
        {"the mode of the closing record", whole, withByte(whole, 38, 2), DemoTool::different,
         "the inputs differ at step 10, in mode\n" + idle + "B: mode 2, 0:0=0 0:1=0 0:2=0\n"},
        {"B ends before A", whole, whole.substr(0, 37), DemoTool::different,
         "the inputs differ at step 7: B has ended (its playback ran 7 steps), A plays on\n" + idle +
             "B: ended, after its last step: mode 0, 0:0=0 0:1=0 0:2=0\n"},
        {"A ends before B", whole, whole + bytesOf({0, 0, 0}), DemoTool::different,
         "the inputs differ at step 11: A has ended (its playback ran 11 steps), B plays on\n"
         "A: ended, after its last step: mode 0, 0:0=0 0:1=0 0:2=0\n"
         "B: mode 0, 0:0=0 0:1=0 0:2=0\n"},
        {"B plays on into a step with a record of its own", whole, whole + bytesOf({0, 0, 1, 0, 2, 0x7f}),
         DemoTool::different,
         "the inputs differ at step 11: A has ended (its playback ran 11 steps), B plays on; they differ in "
         "0:2\n"
         "A: ended, after its last step: mode 0, 0:0=0 0:1=0 0:2=0\n"
         "B: mode 0, 0:0=0 0:1=0 0:2=127\n"},
        {"B broken inside the record of step 6", whole, whole.substr(0, 33), DemoTool::different,
         "the inputs differ at step 6, in 0:0\n" + idle +
             "B: mode 0, 0:0=127 0:1=0 0:2=0\n"
             "note: B is broken: the stream ends at byte 33 inside a frame record starting at byte 31; "
             "compared as far as it goes\n"},
        {"a broken stream against itself", whole.substr(0, 33), whole.substr(0, 33), DemoTool::success,
         "the inputs never differ: the start and 7 steps\n"
         "note: A is broken: the stream ends at byte 33 inside a frame record starting at byte 31; compared "
         "as far as it goes\n"
         "note: B is broken: the stream ends at byte 33 inside a frame record starting at byte 31; compared "
         "as far as it goes\n"},
        {"B without a snapshot", whole, whole.substr(0, 1), DemoTool::different,
         "the inputs differ at the start (the snapshots): B breaks off before its snapshot\n" + idle +
             "B: no state: the stream breaks off before its snapshot\n"
             "note: B is broken: the stream ends at byte 1 where a frame record is due; compared as far as "
             "it "
             "goes\n"},
        {"neither with a snapshot", "\x01", whole.substr(0, 1), DemoTool::success,
         "the inputs never differ: neither stream reaches its snapshot\n"
         "note: A is broken: the stream ends at byte 1 where a frame record is due; compared as far as it "
         "goes\n"
         "note: B is broken: the stream ends at byte 1 where a frame record is due; compared as far as it "
         "goes\n"},
        {"the same stream in a replay file", whole, replayFile(whole), DemoTool::success,
         "the inputs never differ: the start and 11 steps\n"},
        {"the same stream at another rate", whole, replayFile(whole, 30), DemoTool::success,
         "the inputs never differ: the start and 11 steps\n"
         "note: the step rates differ: A 60, B 30 steps per second\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, std::string> files = {{"a", c.a}, {"b", c.b}};
        const Ran text = run({"diff", "a", "b"}, files);
        EXPECT_EQ(text.status, c.status);
        // The first two lines name the files and differ between raw streams and replay files;
        // skipping them lets the cases state only the comparison.
        EXPECT_EQ(after(text.out, 2), c.out);
        EXPECT_EQ(text.err, "");
        const Ran json = run({"diff", "a", "b", "--json"}, files);
        EXPECT_EQ(json.status, c.status);
        EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
        // The expected "same" follows from the status, so a broken stream against itself, or one
        // stream at two rates, must read as the same here too.
        EXPECT_NE(json.out.find(c.status == DemoTool::success ? R"("same":true)" : R"("same":false)"),
                  std::string::npos)
            << json.out;
    }
}

// The proof the issue asks for: a replay and a copy of it with one byte
// changed, on the disk, through the program's own file reading.
TEST(KorvexDemo, DiffOfAReplayAndACopyWithOneChangeNamesTheStep)
{
    // Must come before the writes below, which use bare file names.
    KorvexTest::ScopedWorkingDirectory directory;
    // The digest is left unset, which is why the stream begins 8 bytes earlier than in a replay
    // made with an 8-byte digest: 33 instead of 41 for this game name.
    Replay replay;
    replay.version = 1;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = golden("held-keys.demo");
    // Written before the stream is edited, because the same Replay object is changed and written
    // again as the copy.
    ReplayFile::write("held-keys.replay", replay);
    // The record of frame 49 turns axis 1 to -127; the copy has it at 127.
    replay.stream = withByte(replay.stream, 39, 0x7f);
    ReplayFile::write("changed.replay", replay);

    // No digest: the stream begins at byte 25 + 8.
    const Ran ran = run({"diff", "held-keys.replay", "changed.replay"});
    EXPECT_EQ(ran.status, DemoTool::different);
    EXPECT_EQ(ran.out,
              "A: held-keys.replay: replay file of Tallowin, 60 steps per second; the stream begins "
              "at file byte 33\n"
              "B: changed.replay: replay file of Tallowin, 60 steps per second; the stream begins at "
              "file byte 33\n"
              "the inputs differ at step 49, in 0:1\n"
              "A: mode 0, 0:0=0 0:1=-127 0:2=0\n"
              "B: mode 0, 0:0=0 0:1=127 0:2=0\n");
    EXPECT_EQ(ran.err, "");

    const Ran json = run({"--json", "diff", "held-keys.replay", "changed.replay"});
    EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
    // "ended" is null because both streams still play at step 49; the step alone tells where they
    // part.
    EXPECT_NE(json.out.find(R"("difference":{"start":false,"step":49,"ended":null,"in":["0:1"]})"),
              std::string::npos)
        << json.out;
    // The file against itself shows that the difference above comes from the changed byte and not
    // from reading replays off the disk.
    EXPECT_EQ(run({"diff", "held-keys.replay", "held-keys.replay"}).status, DemoTool::success);
}

// States change only where records stand: a pause of a billion steps costs
// nothing, and the step named is the one playback would reach.
TEST(KorvexDemo, DiffCrossesPausesOfBillionsOfStepsAtOnce)
{
    // A header without mouse positions, then a snapshot at distance 0 in mode 0 with no changes:
    // the shortest start a record can follow.
    const std::string start = bytesOf({0, 0, 0, 0});
    // A first byte of 0xff means that an absolute frame follows in four bytes, lowest first: 0, 0,
    // 0, 0x40 is 0x40000000 = 1073741824. The rest is mode 0 and one change, 0:0=5.
    const std::string far = start + bytesOf({0xff, 0, 0, 0, 0x40, 0, 1, 0, 0, 5});
    const std::string farOther = start + bytesOf({0xff, 0, 0, 0, 0x40, 0, 1, 0, 0, 6});
    // The added record stands on frame 0x50000000 = 1342177280 and changes nothing, so it only
    // makes the playback longer.
    const std::string farLonger = far + bytesOf({0xff, 0, 0, 0, 0x50, 0, 0});

    Ran ran = run({"diff", "a", "b"}, {{"a", far}, {"b", farOther}});
    EXPECT_EQ(ran.status, DemoTool::different);
    EXPECT_EQ(after(ran.out, 2), "the inputs differ at step 1073741824, in 0:0\n"
                                 "A: mode 0, 0:0=5\n"
                                 "B: mode 0, 0:0=6\n");

    // A's last record is on step 1073741824, so A runs one step more than that number, and B is
    // alone from step 1073741825. B's next record is far off, so its state there is still 0:0=5.
    ran = run({"diff", "a", "b"}, {{"a", far}, {"b", farLonger}});
    EXPECT_EQ(ran.status, DemoTool::different);
    EXPECT_EQ(
        after(ran.out, 2),
        "the inputs differ at step 1073741825: A has ended (its playback ran 1073741825 steps), B plays on\n"
        "A: ended, after its last step: mode 0, 0:0=5\n"
        "B: mode 0, 0:0=5\n");

    // Steps count from 0, so a last frame of 1342177280 makes 1342177281 steps.
    ran = run({"diff", "a", "b"}, {{"a", farLonger}, {"b", farLonger}});
    EXPECT_EQ(ran.status, DemoTool::success);
    EXPECT_EQ(after(ran.out, 2), "the inputs never differ: the start and 1342177281 steps\n");
}

TEST(KorvexDemo, DiffTellsMouseAndModeApart)
{
    // The recorded values are not known here, so the copy is made by flipping the lowest bit of a
    // byte: whatever it holds, the result differs from it.
    const std::string withMouse = KorvexTest::recordRandomSession(2, 100, true);
    // Byte 2 is the low byte of the snapshot's mouse x.
    const Ran mouse =
        run({"diff", "a", "b"}, {{"a", withMouse}, {"b", withByte(withMouse, 2, withMouse[2] ^ 1)}});
    EXPECT_EQ(mouse.status, DemoTool::different);
    // Only this line is looked for, since the states printed below it depend on the random
    // session.
    EXPECT_NE(mouse.out.find("the inputs differ at the start (the snapshots), in mouse\n"), std::string::npos)
        << mouse.out;
    // A stream with mouse positions against the same records without: the
    // positions are part of the one state only.
    EXPECT_EQ(run({"diff", "a", "a"}, {{"a", withMouse}}).status, DemoTool::success);
}
