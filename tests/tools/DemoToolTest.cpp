// korvex-demo's command line: the usage text and the errors of every line it
// cannot run, and the files it cannot read, each named on one line.

#include "KorvexDemoTestSupport.hpp"
#include "support/JsonCheck.hpp"
#include "support/WorkingDirectory.hpp"

#include <DemoTool.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using Korvex::DemoTool;
using KorvexDemoTest::example;
using KorvexDemoTest::Ran;
using KorvexDemoTest::replayFile;
using KorvexDemoTest::run;
using KorvexDemoTest::withByte;
using KorvexTest::JsonCheck;

// Each unreadable file goes through check, dump and either side of diff, as text and as JSON, and
// must give the same status and the same single line on stderr each time.
TEST(KorvexDemo, FilesThatCannotBeReadAreNamedOnOneLineWithStatusTwo)
{
    // Stands before the first file is made, because the relative names below are both created and
    // read in whatever directory is current.
    KorvexTest::ScopedWorkingDirectory directory;
    boost::filesystem::create_directory("folder.demo");
    // The stream objects in these lines are temporaries that die at the end of their statement, so
    // each file is flushed and closed before the tool opens it.
    std::ofstream("empty.demo").close();
    std::ofstream("good.demo", std::ios::binary) << example();
    const std::string good = replayFile(example());
    // The whole file has 81 bytes, a stream of 40 that begins at byte 41. Without its last byte it
    // ends at 80, the offset the message gives.
    std::ofstream("cut.replay", std::ios::binary) << good.substr(0, good.size() - 1);
    // Byte 8 holds the format version, so this one byte turns a readable file into one of version
    // 4, just above the highest version the message says is read.
    std::ofstream("newer.replay", std::ios::binary) << withByte(good, 8, 4);

    struct Case {
        const char* file;
        std::string message;
    };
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
        // good.demo can be read, so in both orders of diff the error can only come from the file
        // under test.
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

            std::vector<std::string> withJson = command;
            withJson.push_back("--json");
            const Ran json = run(withJson);
            EXPECT_EQ(json.status, DemoTool::error);
            EXPECT_EQ(json.err, "korvex-demo: " + c.message + "\n");
            EXPECT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
            // rfind with start position 0 can match only at the very beginning, so this is a
            // prefix test: the error object stands in place of a result, not after one.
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
        // The file f exists and holds a good stream, so a failure here comes from the command line
        // and not from reading.
        const Ran ran = run(c.arguments, {{"f", example()}});
        if (c.message.empty()) {
            EXPECT_EQ(ran.status, DemoTool::success);
            EXPECT_EQ(ran.out, DemoTool::usage());
            EXPECT_EQ(ran.err, "");
        } else {
            EXPECT_EQ(ran.status, DemoTool::error);
            EXPECT_EQ(ran.err, "korvex-demo: " + c.message + "\n" + DemoTool::usage());
        }
    }
    // The expected text spans a line break, so rewrapping the usage text fails this check even if
    // the words stay the same.
    EXPECT_NE(DemoTool::usage().find("Any other file is read as a raw demo\nstream"), std::string::npos)
        << "the usage text says how garbage is read";

    // After "--" every argument is a file, even one named like an option.
    const Ran dashed = run({"check", "--", "--json"}, {{"--json", example()}});
    EXPECT_EQ(dashed.status, DemoTool::success);
    // A plain text line that starts with the name shows that the second --json was opened as a
    // file and did not switch the output to JSON.
    EXPECT_EQ(dashed.out.rfind("--json: raw demo stream", 0), 0u) << dashed.out;
}
