// korvex-demo check: whether a stream ends on a record boundary, and its
// totals.

#include "KorvexDemoTestSupport.hpp"
#include "support/JsonCheck.hpp"

#include <DemoTool.hpp>

#include <gtest/gtest.h>

#include <string>

using Korvex::DemoTool;
using KorvexDemoTest::example;
using KorvexDemoTest::golden;
using KorvexDemoTest::Ran;
using KorvexDemoTest::replayFile;
using KorvexDemoTest::run;
using KorvexTest::JsonCheck;

// Runs check on whole, cut and foreign input and compares the full text, so a change to the
// wording, the order or the rounding of the report shows up here.
TEST(KorvexDemo, CheckSaysWhetherTheStreamEndsOnARecordBoundary)
{
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string out;
    };
    const std::string whole = example();
    // The rate is bytes * 60 * steps per second / steps: 40 * 3600 / 11 = 13090.9 for the example
    // at 60, and half that at 30. A cut stream counts the steps of its whole records but all of
    // its bytes, so the cut at 30 gives 30 * 3600 / 4 = 27000.0. With no steps there is nothing to
    // divide by, and the report says so. A cut exactly between records passes as complete:
    // dropping the last 3 bytes only lowers the totals. A header with no record after it does not
    // pass.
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
        // The second argument maps file names to contents. Even a broken stream is reported on
        // standard output, with nothing on the error stream; only the status tells it apart.
        const Ran text = run({"check", "f"}, {{"f", c.bytes}});
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.out, c.out);
        EXPECT_EQ(text.err, "");
        // dump agrees on the status; both give one JSON object.
        EXPECT_EQ(run({"dump", "f"}, {{"f", c.bytes}}).status, c.status);
        // Here --json follows the command, while the run after the loop puts it first: both places
        // must work.
        for (const char* command : {"check", "dump"}) {
            const Ran json = run({command, "--json", "f"}, {{"f", c.bytes}});
            EXPECT_EQ(json.status, c.status) << command;
            EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
        }
    }

    // Cut and wrapped at 30 steps per second, so that the object carries the broken part and the
    // replay fields together.
    const Ran json = run({"--json", "check", "f"}, {{"f", replayFile(whole.substr(0, 30), 30)}});
    // Compared as text, which pins the order of the keys and the number format too. partStart and
    // end count from the start of the stream, not of the file: with streamOffset 41, the broken
    // record starts at file byte 41 + 25 = 66. The 4 whole steps last 4 / 30 = 0.133333 s, and 30
    // bytes in that time make 13500.0 a minute.
    EXPECT_EQ(json.out,
              R"({"command":"check","file":"f","kind":"replay","game":"Tallowin","stepsPerSecond":30,)"
              R"("rateAssumed":false,"streamOffset":41,"mouse":false,"complete":false,)"
              R"("broken":{"part":"a frame record","partStart":25,"end":30,"reason":"the stream ends )"
              R"(at byte 30 inside a frame record starting at byte 25"},"steps":4,"bytes":30,)"
              R"("records":2,"seconds":0.133333,"bytesPerMinute":13500.0,"digest":"0000c84300009643"})"
              "\n");
}
