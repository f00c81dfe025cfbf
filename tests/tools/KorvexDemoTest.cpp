/*
 * Runs the check, dump, diff and recover commands in process and compares status, output and error
 * text with fixed expectations, as plain text and as JSON. One overload of run serves files from a
 * map in memory through a reader given to DemoTool; the other lets the tool read the disk, and the
 * tests that use it first switch to a working directory of their own. Both end in runWith, which
 * gathers the results in a Ran. Inputs come from example, golden and replayFile and are then
 * edited by one byte or cut, so the expected offsets and steps follow from the byte layout and
 * move with it.
 */
#include "engine/input/InputManagerScenarios.hpp"
#include "engine/input/InputManagerTestHelpers.hpp"
#include "support/JsonCheck.hpp"
#include "support/TerminalText.hpp"
#include "support/WorkingDirectory.hpp"

#include <DemoTool.hpp>
#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Korvex::DemoTool;
using Korvex::Replay;
using Korvex::ReplayFile;
using KorvexTest::bytesOf;
using KorvexTest::JsonCheck;

namespace {

// The directory is fixed when the tests are compiled, through a macro, so golden finds its files
// even after a test has changed the working directory, provided the macro holds an absolute path.
const std::string dataDirectory = KORVEX_TEST_DATA_DIR;

// What one run of the tool leaves behind. The status starts at -1, so a Ran that was never filled
// matches none of the statuses of 0 or above.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Both overloads of run come through here. The tool writes to string streams instead of the
// console, which lets a test check that stderr stays empty, or that nothing was printed to stdout
// before an error.
Ran runWith(const DemoTool& tool, const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    Ran ran;
    ran.status = tool.run(arguments, out, err);
    ran.out = out.str();
    ran.err = err.str();
    return ran;
}

// Runs the tool on files held in memory.
Ran run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& files)
{
    // The map is captured by reference. That holds because the tool lives only inside this
    // function and runs before it returns; a tool kept for longer would need a copy of the map.
    const DemoTool tool([&files](const std::string& name) {
        const auto found = files.find(name);
        // A missing name is reported by exception, the way a reader tells the tool of a failure,
        // so a mistyped file name in a test shows up as an error text and not as an empty file.
        if (found == files.end())
            throw std::runtime_error(name + ": no such file");
        return found->second;
    });
    return runWith(tool, arguments);
}

// Runs the tool on the files on the disk.
Ran run(const std::vector<std::string>& arguments)
{
    // A DemoTool built without a reader opens the files itself, so names are taken relative to the
    // current working directory.
    return runWith(DemoTool(), arguments);
}

// The stream nearly all offsets in these tests refer to: 40 bytes, five records beginning at bytes
// 1, 13, 25, 31 and 37, and 11 steps. Input 0:0 is 127 from frame 3 until frame 6 sets it back to
// 0.
std::string example()
{
    return KorvexTest::recordAxisHeldInFramesThreeToFive();
}

// Reads a stored stream as raw bytes through ReplayFile, with the data directory put before the
// name, so callers pass the bare file name.
std::string golden(const std::string& name)
{
    return ReplayFile::readBytes(dataDirectory + "/" + name);
}

// Wraps a stream in a version 1 replay file. With the 8-byte digest below, the stream begins at
// byte 33 plus the length of the game name, so at 41 for the default name.
std::string replayFile(const std::string& stream, std::uint32_t rate = 60,
                       const std::string& game = "Tallowin")
{
    Replay replay;
    // Set by hand because a Replay whose version is left alone is written as version 3, which has
    // more fields and would move the offsets.
    replay.version = 1; // the layout the examples below count their bytes in
    replay.game = game;
    replay.stepsPerSecond = rate;
    replay.stream = stream;
    // The length is given because the bytes contain zeros: built from the literal alone, the
    // string would end at the first zero byte, here at once, and the digest would be empty.
    replay.digest = std::string("\x00\x00\xc8\x43\x00\x00\x96\x43", 8);
    return ReplayFile::encode(replay);
}

// Takes the bytes by value, so the caller's string stays as it was and one original can serve many
// edited copies.
std::string withByte(std::string bytes, std::size_t at, int value)
{
    // at() throws when the offset lies past the end, so a wrong offset fails the test instead of
    // writing outside the string. Values up to 0xff are accepted; 0x81 is stored as the byte that
    // the format reads as -127.
    bytes.at(at) = static_cast<char>(static_cast<unsigned char>(value));
    return bytes;
}

// Everything after the first `lines` lines.
std::string after(const std::string& text, int lines)
{
    // For "a\nb\nc" and 2 lines, the position moves to 2, then to 4, and "c" is returned. A text
    // with fewer line ends than asked for gives an empty string.
    std::size_t at = 0;
    for (int i = 0; i < lines && at != std::string::npos; ++i) {
        at = text.find('\n', at);
        if (at != std::string::npos)
            ++at;
    }
    return at == std::string::npos ? "" : text.substr(at);
}

} // namespace

// One expected listing serves the raw stream and the replay file, which shows that wrapping a
// stream changes only the line that describes the file.
TEST(KorvexDemo, DumpListsTheFortyByteExampleRecordByRecord)
{
    // A record's first byte counts the steps skipped since the record before: 2 at byte 25 gives
    // frame 0 + 2 + 1 = 3, and 3 at byte 37 gives 6 + 3 + 1 = 10. A record without changes, like
    // the last one, still makes the playback run up to its frame.
    const std::string records = "byte 1: frame 0, snapshot, mode 0, changes 0:0=0 0:1=0 0:2=0\n"
                                "byte 13: frame 0, mode 0, changes 0:0=0 0:1=0 0:2=0\n"
                                "byte 25: frame 3, mode 0, changes 0:0=127\n"
                                "byte 31: frame 6, mode 0, changes 0:0=0\n"
                                "byte 37: frame 10, mode 0, no changes\n"
                                "complete: 5 records, 11 steps, 40 bytes\n";
    const Ran raw = run({"dump", "example.demo"}, {{"example.demo", example()}});
    EXPECT_EQ(raw.status, DemoTool::success);
    EXPECT_EQ(raw.err, "");
    // A raw stream stores no step rate, so the first line says that 60 is assumed; the JSON below
    // says the same with "rateAssumed":true.
    EXPECT_EQ(raw.out, "example.demo: raw demo stream, no step rate: 60 assumed\n" + records);

    // In a replay file the offsets still count from the stream's start.
    const Ran replay = run({"dump", "example.replay"}, {{"example.replay", replayFile(example(), 30)}});
    EXPECT_EQ(replay.status, DemoTool::success);
    EXPECT_EQ(replay.out,
              "example.replay: replay file of Tallowin, 30 steps per second; the stream begins at "
              "file byte 41\n" +
                  records);

    // Shared by the snapshot and the record of frame 0, which list the same three zero values. It
    // closes the record as well as the list.
    const std::string zeros = R"("changes":[{"mode":0,"id":0,"value":0},{"mode":0,"id":1,"value":0},)"
                              R"({"mode":0,"id":2,"value":0}]})";
    const Ran json = run({"--json", "dump", "example.demo"}, {{"example.demo", example()}});
    EXPECT_EQ(json.status, DemoTool::success);
    // Compared as one exact string, line end included, so a renamed, moved or added field fails
    // here. The snapshot has a null step because it comes before step 0.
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

// Covers the two things the 40-byte example lacks: records that carry a mouse position, and frames
// at the top of the 32-bit range.
TEST(KorvexDemo, DumpShowsMousePositionsAndBreaksWhereTheFrameWouldPassTheLast)
{
    // In order: the mouse flag, frame distance 0, x as four bytes (0xfffffffe, read as -2), y as
    // four bytes (7), mode 2 and a change count of 0.
    const std::string start = bytesOf({1, 0, 0xfe, 0xff, 0xff, 0xff, 7, 0, 0, 0, 2, 0});
    // After the snapshot (mouse (-2, 7), mode 2): frame 0 with one change,
    // then the absolute frame 2^32-1, then a record that a wrapping frame
    // counter would reach 2^32 steps later: the stream breaks there.
    const std::string stream = start + bytesOf({0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 1, 4, 9, 0x81}) +
                               bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0}) +
                               bytesOf({5, 0, 0, 0, 6, 0, 0, 0, 3, 0});
    // The break is found from the frame alone, before the rest of the record is read. The three
    // good records are still listed, the byte total ends at 41, and the step total of 4294967297
    // needs more than 32 bits.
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
    EXPECT_NE(json.out.find(R"({"offset":26,"frame":4294967295,"step":4294967295,"snapshot":false,"mouse":[0,0],)"),
              std::string::npos)
        << json.out;
    // The offset of the break may be told in the "broken" part, but no entry of the record list
    // may carry it.
    EXPECT_EQ(json.out.find(R"("offset":41)"), std::string::npos) << "no record after the break: " << json.out;
}

// The status depends only on where the stream ends: success on a record boundary, different inside
// a record or before the snapshot. The figures printed below it are given in both cases.
TEST(KorvexDemo, CheckSaysWhetherTheStreamEndsOnARecordBoundary)
{
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string out;
    };
    const std::string whole = example();
    // Duration is steps divided by rate, and bytes per minute follow from it: 40 bytes in 11 steps
    // at 60 a second give 40 * 3600 / 11 = 13090.9, and half of that at 30. A cut at byte 37
    // passes as complete, since it cannot be told from a recording that stopped there. A cut at
    // byte 30 leaves two whole records yet counts 4 steps, because the frame byte of the record at
    // 25 already reached step 3. With no steps there is nothing to divide by, so the rate reads
    // "none".
    const Case cases[] = {
        {"the worked example", whole, DemoTool::success,
         "f: raw demo stream, no step rate: 60 assumed\n"
         "complete: the stream ends on a record boundary\n"
         "records: 5\nsteps: 11\nduration: 0.183 s at 60 steps per second\nbytes: 40\n"
         "bytes per minute: 13090.9\n"},
        {"the worked example in a replay file at 30 steps per second", replayFile(whole, 30),
         DemoTool::success,
         "f: replay file of Tallowin, 30 steps per second; the stream begins at file byte 41\n"
         "complete: the stream ends on a record boundary\n"
         "records: 5\nsteps: 11\nduration: 0.367 s at 30 steps per second\nbytes: 40\n"
         "bytes per minute: 6545.5\ndigest: 8 bytes\n"},
        {"a golden stream", golden("held-keys.demo"), DemoTool::success,
         "f: raw demo stream, no step rate: 60 assumed\n"
         "complete: the stream ends on a record boundary\n"
         "records: 6\nsteps: 68\nduration: 1.133 s at 60 steps per second\nbytes: 58\n"
         "bytes per minute: 3070.6\n"},
        {"cut before the closing record, on a boundary", whole.substr(0, 37), DemoTool::success,
         "f: raw demo stream, no step rate: 60 assumed\n"
         "complete: the stream ends on a record boundary\n"
         "records: 4\nsteps: 7\nduration: 0.117 s at 60 steps per second\nbytes: 37\n"
         "bytes per minute: 19028.6\n"},
        {"cut inside the record of frame 3", whole.substr(0, 30), DemoTool::different,
         "f: raw demo stream, no step rate: 60 assumed\n"
         "broken: the stream ends at byte 30 inside a frame record starting at byte 25\n"
         "records: 2\nsteps: 4\nduration: 0.067 s at 60 steps per second\nbytes: 30\n"
         "bytes per minute: 27000.0\n"},
        {"the header alone", whole.substr(0, 1), DemoTool::different,
         "f: raw demo stream, no step rate: 60 assumed\n"
         "broken: the stream ends at byte 1 where a frame record is due\n"
         "records: 0\nsteps: 0\nduration: 0.000 s at 60 steps per second\nbytes: 1\n"
         "bytes per minute: none (no steps)\n"},
        {"text, read as a raw stream", "hello, world\n", DemoTool::different,
         "f: raw demo stream, no step rate: 60 assumed\n"
         "broken: the stream ends at byte 13 inside a frame record starting at byte 1\n"
         "records: 0\nsteps: 0\nduration: 0.000 s at 60 steps per second\nbytes: 13\n"
         "bytes per minute: none (no steps)\n"},
        {"a replay file whose stream is cut", replayFile(whole.substr(0, 30)), DemoTool::different,
         "f: replay file of Tallowin, 60 steps per second; the stream begins at file byte 41\n"
         "broken: the stream ends at byte 30 inside a frame record starting at byte 25\n"
         "records: 2\nsteps: 4\nduration: 0.067 s at 60 steps per second\nbytes: 30\n"
         "bytes per minute: 27000.0\ndigest: 8 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is always called f, which keeps the first line of each expected text the same
        // apart from the kind of file.
        const Ran text = run({"check", "f"}, {{"f", c.bytes}});
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.out, c.out);
        EXPECT_EQ(text.err, "");
        // dump agrees on the status; both give one JSON object.
        EXPECT_EQ(run({"dump", "f"}, {{"f", c.bytes}}).status, c.status);
        // The option stands between command and file here and in front of the command further
        // down; both orders must be understood.
        for (const char* command : {"check", "dump"}) {
            const Ran json = run({command, "--json", "f"}, {{"f", c.bytes}});
            EXPECT_EQ(json.status, c.status) << command;
            EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
        }
    }

    // The one exact JSON text for check, taken from a broken replay at 30 steps per second: 4
    // steps last 0.133333 s and 30 * 1800 / 4 = 13500 bytes per minute. "streamOffset" counts from
    // the start of the file, while "partStart" and "end" count from the start of the stream. The
    // digest is its eight bytes in hex.
    const Ran json = run({"--json", "check", "f"}, {{"f", replayFile(whole.substr(0, 30), 30)}});
    EXPECT_EQ(json.out,
              R"({"command":"check","file":"f","kind":"replay","game":"Tallowin","stepsPerSecond":30,)"
              R"("rateAssumed":false,"streamOffset":41,"mouse":false,"complete":false,)"
              R"("broken":{"part":"a frame record","partStart":25,"end":30,"reason":"the stream ends )"
              R"(at byte 30 inside a frame record starting at byte 25"},"steps":4,"bytes":30,)"
              R"("records":2,"seconds":0.133333,"bytesPerMinute":13500.0,"digest":"0000c84300009643"})"
              "\n");
}

// Compares states step by step: a difference in bytes matters only if it changes the mode, a
// value, the set of inputs or the number of steps.
TEST(KorvexDemo, DiffNamesTheFirstStepAtWhichTheInputsDiffer)
{
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        int status;
        std::string out; // after the two lines that name the files
    };
    // Offsets used below: 6 is the first value of the snapshot, 21 the second value of the record
    // at 13, 30 the only value of the record at 25, 34 the mode of the change in the record at 31,
    // and 38 the mode of the closing record.
    const std::string whole = example();
    const std::string idle = "A: mode 0, 0:0=0 0:1=0 0:2=0\n";
    // In the step 6 case the edited change names input 1:0 instead of 0:0. So 0:0 is never set
    // back and stays 127, and 1:0 appears in B alone: two inputs differ after one byte. Appending
    // 0, 0, 1, 0, 2, 0x7f adds frame 11 with 0:2=127, so the report names both A's end and the
    // input that changed. A broken side adds a note but does not decide the status, and neither
    // does another step rate: both streams broken at the same place count as the same.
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
        // Drops the lines that introduce A and B, whose wording depends on the kind of each file.
        EXPECT_EQ(after(text.out, 2), c.out);
        EXPECT_EQ(text.err, "");
        const Ran json = run({"diff", "a", "b", "--json"}, files);
        EXPECT_EQ(json.status, c.status);
        EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
        // Guards against the exit status and the JSON field disagreeing, for broken streams and
        // differing rates as well.
        EXPECT_NE(json.out.find(c.status == DemoTool::success ? R"("same":true)" : R"("same":false)"),
                  std::string::npos)
            << json.out;
    }
}

// The proof the issue asks for: a replay and a copy of it with one byte
// changed, on the disk, through the program's own file reading.
TEST(KorvexDemo, DiffOfAReplayAndACopyWithOneChangeNamesTheStep)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Replay replay;
    replay.version = 1;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = golden("held-keys.demo");
    // The first file must be on the disk before the next lines change replay.stream, or both files
    // would hold the edited stream.
    ReplayFile::write("held-keys.replay", replay);
    // The record of frame 49 turns axis 1 to -127; the copy has it at 127.
    replay.stream = withByte(replay.stream, 39, 0x7f);
    ReplayFile::write("changed.replay", replay);

    // No digest: the stream begins at byte 25 + 8.
    const Ran ran = run({"diff", "held-keys.replay", "changed.replay"});
    EXPECT_EQ(ran.status, DemoTool::different);
    // The whole output is compared, the two opening lines included, since the disk route is what
    // is tested here. The step is 49 because a record's frame number is the step at which its
    // values take effect.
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
    EXPECT_NE(json.out.find(R"("difference":{"start":false,"step":49,"ended":null,"in":["0:1"]})"),
              std::string::npos)
        << json.out;
    // Without this, a diff that always reports a difference would still pass the checks above.
    EXPECT_EQ(run({"diff", "held-keys.replay", "held-keys.replay"}).status, DemoTool::success);
}

// Version 2 files: check and dump show the build stamp, the start time and
// the checkpoints; diff names the first checkpoint at which two replays of
// one game differ, beside the first step at which their inputs do.
TEST(KorvexDemo, Version2FieldsAreShownAndCheckpointsCompared)
{
    // Three replays share one stream, so whatever diff says about them beyond their inputs comes
    // from the checkpoints.
    Replay replay;
    replay.version = 2;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = golden("held-keys.demo");
    // The order of the six strings matters: check prints them as engine, game, compiler, build
    // type, system and processor.
    replay.build = {"0.1.0", "0.1.0", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"};
    // Milliseconds since the start of 1970 in UTC; the last three digits, 744, are the fraction
    // shown in the output.
    replay.recordedAt = 1797478191744; // 2026-12-17 03:29:51.744 UTC
    replay.checkpointInterval = 20;
    // One entry for every 20 steps, so these stand for steps 20, 40 and 60 of a stream that runs
    // 68 steps.
    replay.checkpoints = {"a", "b", "c"};
    // Copied only after the shared fields are filled in, so each copy differs from the first
    // replay just in what is set on it afterwards.
    Replay other = replay;
    other.recovered = true;
    // Zero means that no start time is known, and it is printed as "not known" rather than as a
    // date in 1970.
    other.recordedAt = 0;
    // The second entry differs, so the answer is step 2 * 20 = 40 with agreement through step 20.
    // That the third entry matches again, and that there is a fourth, must not change the answer.
    other.checkpoints = {"a", "B", "c", "d"};
    Replay otherInterval = replay;
    otherInterval.checkpointInterval = 30;
    const std::map<std::string, std::string> files = {{"a.replay", ReplayFile::encode(replay)},
                                                      {"b.replay", ReplayFile::encode(other)},
                                                      {"c.replay", ReplayFile::encode(otherInterval)}};

    const Ran checked = run({"check", "a.replay"}, files);
    EXPECT_EQ(checked.status, DemoTool::success) << checked.err;
    // One unbroken block, so the order of the lines is checked too. The build line follows the
    // version directly, which shows that a replay not marked as recovered gets no "recovered"
    // line.
    EXPECT_NE(checked.out.find("digest: 0 bytes\n"
                               "version: 2\n"
                               "build: engine 0.1.0; game 0.1.0; compiler GCC 12.2.0; build type Release; system "
                               "Linux 6.1.0; processor x86_64\n"
                               "recorded: 2026-12-17 03:29:51.744 UTC\n"
                               "checkpoints: 3, every 20 steps\n"),
              std::string::npos)
        << checked.out;
    const Ran recovered = run({"dump", "b.replay"}, files);
    EXPECT_NE(recovered.out.find("version: 2\nrecovered: yes, from what a recording left behind\n"),
              std::string::npos)
        << recovered.out;
    EXPECT_NE(recovered.out.find("recorded: not known\n"), std::string::npos) << recovered.out;

    const Ran json = run({"--json", "check", "a.replay"}, files);
    // ASSERT and not EXPECT: the text is parsed on the next line, which makes sense only if it is
    // valid JSON.
    ASSERT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
    const nlohmann::json object = JsonCheck::parse(json.out);
    EXPECT_EQ(object["version"], 2);
    EXPECT_EQ(object["build"]["compiler"], "GCC 12.2.0");
    EXPECT_EQ(object["recordedAt"], "2026-12-17 03:29:51.744 UTC");
    EXPECT_EQ(object["checkpointInterval"], 20);
    EXPECT_EQ(object["checkpoints"], 3);
    const Ran dumpJson = run({"--json", "dump", "b.replay"}, files);
    ASSERT_EQ(JsonCheck::errorIn(dumpJson.out), "") << dumpJson.out;
    EXPECT_EQ(JsonCheck::parse(dumpJson.out)["recovered"], true);

    const Ran differ = run({"diff", "a.replay", "b.replay"}, files);
    // The status speaks for the inputs alone. Checkpoints that differ while the inputs agree are
    // reported in the text, yet the run still counts as a success.
    EXPECT_EQ(differ.status, DemoTool::success) << "the inputs are the same: " << differ.out;
    EXPECT_NE(differ.out.find("the checkpoints differ first at step 40 (every 20 steps; they agree through step "
                              "20)\n"),
              std::string::npos)
        << differ.out;
    const Ran differJson = run({"--json", "diff", "a.replay", "b.replay"}, files);
    ASSERT_EQ(JsonCheck::errorIn(differJson.out), "") << differJson.out;
    // In diff, "checkpoints" is an object with the result of the comparison; in check it is the
    // plain number of them.
    const nlohmann::json compared = JsonCheck::parse(differJson.out)["checkpoints"];
    EXPECT_EQ(compared["interval"], 20);
    EXPECT_EQ(compared["agreeThroughStep"], 20);
    EXPECT_EQ(compared["differAtStep"], 40);

    EXPECT_NE(run({"diff", "a.replay", "a.replay"}, files).out.find("the checkpoints agree through step 60 "),
              std::string::npos);
    // With intervals of 20 and 30 the entries at one index belong to different steps, so diff must
    // not mention checkpoints.
    EXPECT_EQ(run({"diff", "a.replay", "c.replay"}, files).out.find("checkpoints"), std::string::npos)
        << "checkpoints at other intervals are not compared";
}

// Version 3 files: the steps and checksum stored, the seed and the parts'
// names are shown; a file whose stream disagrees with them is no valid
// replay file, for any command.
TEST(KorvexDemo, Version3FieldsAreShownAndAFileThatDisagreesWithItselfIsRefused)
{
    // The version is left at its default, so this test also pins that new replays are written as
    // version 3.
    Replay replay;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = golden("held-keys.demo");
    // Larger than 32 bits can hold, so a seed cut short on its way through the file or the output
    // would be noticed.
    replay.seed = 1234567890123ull;
    Replay named = replay;
    // The line break in the second name must come out as \x0a in the text, but as a real line
    // break once the JSON is decoded.
    named.parts = {"ball", "score\n"};
    const std::string bytes = ReplayFile::encode(replay);
    std::string flipped = bytes;
    // The stream is the last 58 bytes of the file, so this is its byte 38, the id of the change
    // whose value stands at byte 39. The flipped bit turns id 1 into 5: the records still parse
    // and the step count stays 68, which leaves the checksum as the one thing that disagrees.
    flipped[bytes.size() - 20] ^= 0x04;
    std::string stretched = bytes;
    // Counts back from the end of the file, over the stream and the fields before it, to the
    // stored step count. The count is 8 bytes wide, and the checksum follows it, which is why the
    // checksum error below is expected at stepsAt + 8.
    const std::size_t stepsAt = bytes.size() - replay.stream.size() - 8 - 1 - 8 - 4 - 8;
    // Makes sure the offset really points at the low byte of the step count, 68, before it is
    // overwritten. If the layout changes, the test stops here instead of damaging some other
    // field.
    ASSERT_EQ(static_cast<unsigned char>(stretched[stepsAt]), 68u);
    // Only the stored count changes and the stream does not, so the checksum still matches and the
    // error must come from comparing 68 steps with 69.
    stretched[stepsAt] = static_cast<char>(69);
    const std::map<std::string, std::string> files = {{"plain.replay", bytes},
                                                      {"named.replay", ReplayFile::encode(named)},
                                                      {"flipped.replay", flipped},
                                                      {"stretched.replay", stretched}};

    // A block of neighbouring lines, found as a whole in both commands; the parts line, when there
    // is one, comes right after it.
    const std::string fields = "checkpoints: none\nsteps stored: 68\nchecksum: ok\nseed: 1234567890123\n";
    for (const char* command : {"check", "dump"}) {
        SCOPED_TRACE(command);
        const Ran plain = run({command, "plain.replay"}, files);
        EXPECT_EQ(plain.status, DemoTool::success) << plain.err;
        EXPECT_NE(plain.out.find("\nversion: 3\n"), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.find(fields), std::string::npos) << plain.out;
        EXPECT_EQ(plain.out.find("parts:"), std::string::npos) << "none named: " << plain.out;
        const Ran withParts = run({command, "named.replay"}, files);
        EXPECT_NE(withParts.out.find(fields + "parts: ball, score\\x0a\n"), std::string::npos)
            << withParts.out;

        const Ran json = run({"--json", command, "named.replay"}, files);
        ASSERT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
        const nlohmann::json object = JsonCheck::parse(json.out);
        EXPECT_EQ(object["version"], 3);
        EXPECT_EQ(object["stepsStored"], 68);
        EXPECT_EQ(object["checksum"], "ok");
        EXPECT_EQ(object["seed"], 1234567890123ull);
        EXPECT_EQ(object["parts"], nlohmann::json::array({"ball", "score\n"}));
    }

    struct Case {
        const char* file;
        std::string message;
    };
    // The checksum message stops before the numbers, so the test does not depend on the computed
    // values; the step message is complete as far as it goes.
    const Case cases[] = {
        {"flipped.replay",
         "flipped.replay, byte " + std::to_string(stepsAt + 8) + ": the stream's CRC-32 is "},
        {"stretched.replay", "stretched.replay, byte " + std::to_string(stepsAt) +
                                 ": the stream runs 68 steps, but the file stores 69"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"check", c.file}, {"dump", c.file}, {"diff", c.file, "plain.replay"}}) {
            SCOPED_TRACE(command[0]);
            const Ran ran = run(command, files);
            EXPECT_EQ(ran.status, DemoTool::error);
            // 13 is the length of "korvex-demo: ", so this compares the start of the error text up
            // to the end of the expected message and ignores what follows.
            EXPECT_EQ(ran.err.substr(0, 13 + c.message.size()), "korvex-demo: " + c.message) << ran.err;
            // The disagreement is found before anything is printed, so no half report of a refused
            // file appears.
            EXPECT_EQ(ran.out, "");
        }
    }
}

// Every string a file holds, and a file's name, reaches the terminal
// escaped, whatever the command and the form: no control character, no
// ill-formed UTF-8 and no line of the file's making.
TEST(KorvexDemo, NoStringFromAFileReachesTheTerminalRaw)
{
    // Starts with a line break, so if it were printed as it is, "FORGED" would open a line that
    // looks like the tool's own.
    const std::string forged = "\nFORGED: the stream is fine\n";
    // Adds terminal sequences that clear the screen and set the window title, the control
    // character U+009B in its UTF-8 form, two bytes that are never valid UTF-8, a zero byte, a
    // carriage return and a backslash. The zero byte is built separately, as inside the literal it
    // would end the string.
    const std::string hostile =
        forged + "\x1b[2J\x1b]0;owned\x07\xc2\x9b\xff\xfe" + std::string(1, '\0') + "\r\\";
    Replay replay;
    replay.game = hostile;
    replay.stepsPerSecond = 60;
    replay.stream = example();
    replay.build = {hostile, hostile, hostile, hostile, hostile, hostile};
    replay.parts = {hostile, hostile};
    // The file's name is treated the same way, because it is printed in front of every report. It
    // serves as the map key too, so the tool finds the file under exactly these bytes.
    const std::string name = "evil" + forged + "\x1b[2J\xff\xc2\x9b.replay";
    const std::map<std::string, std::string> files = {{name, ReplayFile::encode(replay)},
                                                      {"plain.demo", example()}};
    // The odd name is tried as both A and B, since diff prints and describes each side on its own.
    const std::vector<std::vector<std::string>> commands = {
        {"check", name}, {"dump", name}, {"diff", name, "plain.demo"}, {"diff", "plain.demo", name}};
    for (const std::vector<std::string>& command : commands) {
        for (const bool json : {false, true}) {
            std::vector<std::string> arguments = command;
            if (json)
                arguments.insert(arguments.begin(), "--json");
            SCOPED_TRACE(command[0] + (json ? " --json" : ""));
            const Ran ran = run(arguments, files);
            // Output and errors are checked together, as both may end up on the same terminal.
            const std::string said = ran.out + ran.err;
            EXPECT_EQ(KorvexTest::unsafeForTerminal(said), "") << said;
            // Splits at real line breaks only; an escaped one stays inside its line, where the
            // word "FORGED" may appear but not at the front.
            std::istringstream lines(said);
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(line.rfind("FORGED", 0), 0u) << said;
            if (json) {
                EXPECT_EQ(JsonCheck::errorIn(ran.out), "") << ran.out;
            }
        }
    }
}

// States change only where records stand: a pause of a billion steps costs
// nothing, and the step named is the one playback would reach.
TEST(KorvexDemo, DiffCrossesPausesOfBillionsOfStepsAtOnce)
{
    // Four bytes: a header without mouse positions and an empty snapshot. Inputs are therefore
    // unknown until a record sets them, and the states below list just 0:0.
    const std::string start = bytesOf({0, 0, 0, 0});
    // 0xff announces an absolute frame instead of a distance, here 0x40000000. This is how a
    // single record can cross a pause that one byte could not count.
    const std::string far = start + bytesOf({0xff, 0, 0, 0, 0x40, 0, 1, 0, 0, 5});
    // Differs from the stream above in its last byte alone, the value of 0:0.
    const std::string farOther = start + bytesOf({0xff, 0, 0, 0, 0x40, 0, 1, 0, 0, 6});
    const std::string farLonger = far + bytesOf({0xff, 0, 0, 0, 0x50, 0, 0});

    Ran ran = run({"diff", "a", "b"}, {{"a", far}, {"b", farOther}});
    EXPECT_EQ(ran.status, DemoTool::different);
    EXPECT_EQ(after(ran.out, 2), "the inputs differ at step 1073741824, in 0:0\n"
                                 "A: mode 0, 0:0=5\n"
                                 "B: mode 0, 0:0=6\n");

    // The steps go from 0 to 1073741824 in A, so step 1073741825 is the first that only B has. The
    // difference is the end itself, found although B's next record comes some 268 million steps
    // later.
    ran = run({"diff", "a", "b"}, {{"a", far}, {"b", farLonger}});
    EXPECT_EQ(ran.status, DemoTool::different);
    EXPECT_EQ(
        after(ran.out, 2),
        "the inputs differ at step 1073741825: A has ended (its playback ran 1073741825 steps), B plays on\n"
        "A: ended, after its last step: mode 0, 0:0=5\n"
        "B: mode 0, 0:0=5\n");

    ran = run({"diff", "a", "b"}, {{"a", farLonger}, {"b", farLonger}});
    EXPECT_EQ(ran.status, DemoTool::success);
    EXPECT_EQ(after(ran.out, 2), "the inputs never differ: the start and 1342177281 steps\n");
}

TEST(KorvexDemo, DiffTellsMouseAndModeApart)
{
    // Flipping one bit of the byte makes sure that the copy differs, whatever position the session
    // recorded. Both streams stay the same length and hold the same modes and values, so "mouse"
    // must be the only thing named.
    const std::string withMouse = KorvexTest::recordRandomSession(2, 100, true);
    // Byte 2 is the low byte of the snapshot's mouse x.
    const Ran mouse =
        run({"diff", "a", "b"}, {{"a", withMouse}, {"b", withByte(withMouse, 2, withMouse[2] ^ 1)}});
    EXPECT_EQ(mouse.status, DemoTool::different);
    EXPECT_NE(mouse.out.find("the inputs differ at the start (the snapshots), in mouse\n"), std::string::npos)
        << mouse.out;
    // A stream with mouse positions against the same records without: the
    // positions are part of the one state only.
    EXPECT_EQ(run({"diff", "a", "a"}, {{"a", withMouse}}).status, DemoTool::success);
}

TEST(KorvexDemo, FilesThatCannotBeReadAreNamedOnOneLineWithStatusTwo)
{
    KorvexTest::ScopedWorkingDirectory directory;
    boost::filesystem::create_directory("folder.demo");
    std::ofstream("empty.demo").close();
    // Serves as the good side of each diff below, so the error is always about the other file.
    std::ofstream("good.demo", std::ios::binary) << example();
    const std::string good = replayFile(example());
    std::ofstream("cut.replay", std::ios::binary) << good.substr(0, good.size() - 1);
    // Only the version byte is changed, so the rest is a sound version 1 file; the tool must stop
    // at the version and not try to read on.
    std::ofstream("newer.replay", std::ios::binary) << withByte(good, 8, 4);

    struct Case {
        const char* file;
        std::string message;
    };
    // Where the message has an offset, it counts from the start of the file, not of the stream: 80
    // is the full 81 bytes less one. Files that are missing or empty have no offset to name.
    const Case cases[] = {
        {"absent.demo", "absent.demo: no such file"},
        {"folder.demo", "folder.demo, byte 0: is a directory, not a file"},
        {"empty.demo", "empty.demo: the file is empty: neither a replay file nor a demo stream"},
        // Linux refuses to read a process's memory at address 0.
        {"/proc/self/mem", "/proc/self/mem, byte 0: cannot be read"},
        {"cut.replay", "cut.replay, byte 80: cut short: the stream takes 40 bytes from byte 41, but the file "
                       "ends at byte 80"},
        {"newer.replay",
         "newer.replay, byte 8: replay format version 4 is newer than this program reads (version 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::vector<std::string>> commands = {{"check", c.file},
                                                                {"dump", c.file},
                                                                {"diff", c.file, "good.demo"},
                                                                {"diff", "good.demo", c.file}};
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command[0]);
            const Ran text = run(command);
            EXPECT_EQ(text.status, DemoTool::error);
            EXPECT_EQ(text.err, "korvex-demo: " + c.message + "\n");
            EXPECT_EQ(text.out, "");

            // The option comes last here, after the file names, and must still take effect when
            // reading the file fails.
            std::vector<std::string> withJson = command;
            withJson.push_back("--json");
            const Ran json = run(withJson);
            EXPECT_EQ(json.status, DemoTool::error);
            // The line on stderr stays the same in JSON form; the error object on stdout comes on
            // top of it.
            EXPECT_EQ(json.err, "korvex-demo: " + c.message + "\n");
            EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
            EXPECT_EQ(json.out.rfind("{\"error\":\"", 0), 0u) << json.out;
        }
    }
}

TEST(KorvexDemo, UsageTextForHelpAndForEveryCommandLineItCannotRun)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string message; // "" for --help
    };
    // --help wins even beside a complete command, and gives success. The numbers in the messages
    // count files only: options are not included, as "--json" alone still means that no command
    // was given.
    const Case cases[] = {
        {{"--help"}, ""},
        {{"check", "f", "--help"}, ""},
        {{}, "no command given"},
        {{"--json"}, "no command given"},
        {{"list", "f"}, "unknown command list"},
        {{"check"}, "check takes one file, not 0"},
        {{"dump", "f", "f"}, "dump takes one file, not 2"},
        {{"diff", "f"}, "diff takes two files, not 1"},
        {{"diff", "f", "f", "f"}, "diff takes two files, not 3"},
        {{"check", "--verbose", "f"}, "unknown option --verbose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // A readable f is supplied in each case, so a missing file can never be the cause of an
        // error.
        const Ran ran = run(c.arguments, {{"f", example()}});
        if (c.message.empty()) {
            EXPECT_EQ(ran.status, DemoTool::success);
            EXPECT_EQ(ran.out, DemoTool::usage());
            EXPECT_EQ(ran.err, "");
        } else {
            EXPECT_EQ(ran.status, DemoTool::error);
            // The reason comes first and the usage text after it, both on stderr, whereas --help
            // prints the same usage text to stdout.
            EXPECT_EQ(ran.err, "korvex-demo: " + c.message + "\n" + DemoTool::usage());
        }
    }
    EXPECT_NE(DemoTool::usage().find("Any other file is read as a raw demo\nstream"), std::string::npos)
        << "the usage text says how garbage is read";

    // After "--" every argument is a file, even one named like an option.
    const Ran dashed = run({"check", "--", "--json"}, {{"--json", example()}});
    EXPECT_EQ(dashed.status, DemoTool::success);
    // Had --json been taken as the option, the output would begin with a brace.
    EXPECT_EQ(dashed.out.rfind("--json: raw demo stream", 0), 0u) << dashed.out;
}

// Game names come from the files: whatever bytes they hold, the text output
// keeps to one line and the JSON output parses, with every ill-formed UTF-8
// sequence read as one U+FFFD (as Unicode recommends, and Python decodes).
TEST(KorvexDemo, GameNamesFromTheFilesCannotBreakTheOutput)
{
    struct Case {
        const char* what;
        std::string game;
        std::string shown;
        std::string json; // the name the JSON gives, decoded
    };
    // U+FFFD written as its three UTF-8 bytes.
    const std::string replacement = "\xef\xbf\xbd";
    // The text form escapes byte by byte, the JSON form replaces sequence by sequence. So 0xe2
    // 0x9c at the end, the start of a character cut short, gives two escapes but one replacement,
    // while 0xc0 0xaf and the surrogate bytes, none of which can start a valid character there,
    // give one replacement each. A backslash is escaped as \x5c in the text, so a name that
    // contains "\x0a" as plain characters cannot be confused with an escaped line break.
    const Case cases[] = {
        {"plain", "Tallowin", "Tallowin", "Tallowin"},
        {"quotes and backslashes", "a \"b\" \\c", "a \"b\" \\x5cc", "a \"b\" \\c"},
        {"line breaks and control characters", "a\nb\r\x01\x7f", "a\\x0ab\\x0d\\x01\\x7f", "a\nb\r\x01\x7f"},
        {"UTF-8", "Tall\xc3\xb6win \xe2\x9c\x93", "Tall\xc3\xb6win \xe2\x9c\x93",
         "Tall\xc3\xb6win \xe2\x9c\x93"},
        {"bytes that are not UTF-8", "a\xff\xc3(\xe2\x9c", "a\\xff\\xc3(\\xe2\\x9c",
         "a" + replacement + replacement + "(" + replacement},
        {"an overlong encoding", "\xc0\xaf", "\\xc0\\xaf", replacement + replacement},
        {"a surrogate half", "x\xed\xa0\x80", "x\\xed\\xa0\\x80",
         "x" + replacement + replacement + replacement},
        {"no name", "", "an unnamed game", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, std::string> files = {{"f", replayFile(example(), 60, c.game)}};
        const Ran text = run({"check", "f"}, files);
        // Only the first line is compared. The offset grows with the bytes stored, not with the
        // text shown: the name with a line break has 6 bytes, so the stream begins at 39, although
        // its escaped form is longer.
        EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
                  "f: replay file of " + c.shown + ", 60 steps per second; the stream begins at file byte " +
                      std::to_string(33 + c.game.size()));
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"check", "f"}, {"dump", "f"}, {"diff", "f", "f"}}) {
            std::vector<std::string> withJson = command;
            withJson.insert(withJson.begin(), "--json");
            const Ran json = run(withJson, files);
            ASSERT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
            const nlohmann::json value = JsonCheck::parse(json.out);
            // diff lists its two files under "files", whereas check and dump put the name in the
            // top object. Wrapping that object in an array of one lets the same loop serve the
            // three commands.
            for (const nlohmann::json& file :
                 command[0] == "diff" ? value.at("files") : nlohmann::json::array({value}))
                EXPECT_EQ(file.at("game"), c.json) << json.out;
        }
    }
}

// recover turns what a game left behind into replays, one line each, and
// check then shows a recovered replay as such; from memory it never runs.
TEST(KorvexDemo, RecoverTurnsLeftoversIntoReplaysThatCheckShowsAsRecovered)
{
    // recover works on real directories, so this test needs the disk and a place of its own for
    // the files it makes.
    KorvexTest::ScopedWorkingDirectory directory;
    boost::filesystem::create_directories("saved");
    Korvex::Replay replay;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.recordedAt = 1234;
    replay.stream = example();
    const std::string bytes = Korvex::ReplayFile::encode(replay);
    // A complete replay under a temporary name: the leftover that can be recovered. It is written
    // in the current directory first and then moved into saved by the rename.
    std::ofstream(".tallowin-x.replay.abcd-0.partial", std::ios::binary) << bytes;
    boost::filesystem::rename(".tallowin-x.replay.abcd-0.partial", "saved/.tallowin-x.replay.abcd-0.partial");
    // Four bytes and nothing more: the leftover from which no replay can be made.
    std::ofstream("saved/tallowin-1.replay-journal", std::ios::binary) << "KVXJ";

    const Ran ran = run({"recover", "saved"});
    // One usable and one unusable leftover together give "different", not an error: the good one
    // is still recovered.
    EXPECT_EQ(ran.status, DemoTool::different) << "one leftover held nothing usable";
    EXPECT_NE(ran.out.find("Recovered replay \"saved/tallowin-"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("holds nothing usable"), std::string::npos) << ran.out;
    // Two line ends for two leftovers, so each gets exactly one line and nothing is added to them.
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 2) << ran.out;

    std::vector<std::string> replays;
    // extension() looks at the last dot only, so names ending in ".partial" or ".replay-journal"
    // do not count, and what remains is the replay that recover made.
    for (boost::filesystem::directory_iterator entry("saved"), end; entry != end; ++entry)
        if (entry->path().extension() == ".replay")
            replays.push_back(entry->path().string());
    // Must hold before replays[0] is used below; with an empty list that access would be
    // undefined.
    ASSERT_EQ(replays.size(), 1u);
    const Ran checked = run({"check", replays[0]});
    EXPECT_EQ(checked.status, DemoTool::success);
    EXPECT_NE(checked.out.find("\nrecovered: "), std::string::npos) << checked.out;
    // No digest was set on the replay above, and the recovered file must not make one up.
    EXPECT_NE(checked.out.find("\ndigest: 0 bytes\n"), std::string::npos) << checked.out;

    // A second run over the same directory must find nothing, neither the leftover already
    // recovered nor the unusable one, and must not take the new replay for a leftover.
    const Ran again = run({"recover", "saved"});
    EXPECT_EQ(again.status, DemoTool::success);
    EXPECT_EQ(again.out, "saved: nothing left behind to recover\n");

    // The empty map picks the overload with a reader of its own. The directory still exists on the
    // disk, so the error shows that recover refuses to work without the tool's own file access.
    const Ran inMemory = run({"recover", "saved"}, {});
    EXPECT_EQ(inMemory.status, DemoTool::error);
}
