// What every korvex-demo command gives of a file: the fields of the later
// replay layouts, the refusal of a file that disagrees with itself, and the
// strings the file holds, escaped for the terminal and the JSON.

#include "KorvexDemoTestSupport.hpp"
#include "support/JsonCheck.hpp"
#include "support/TerminalText.hpp"

#include <DemoTool.hpp>
#include <Korvex/ReplayFile.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using Korvex::DemoTool;
using Korvex::Replay;
using Korvex::ReplayFile;
using KorvexDemoTest::example;
using KorvexDemoTest::golden;
using KorvexDemoTest::Ran;
using KorvexDemoTest::replayFile;
using KorvexDemoTest::run;
using KorvexTest::JsonCheck;

// Version 2 files: check and dump show the build stamp, the start time and
// the checkpoints; diff names the first checkpoint at which two replays of
// one game differ, beside the first step at which their inputs do.
TEST(KorvexDemo, Version2FieldsAreShownAndCheckpointsCompared)
{
    Replay replay;
    // Set by hand to get the older layout; a replay left at its default is written as version 3,
    // as the next test shows.
    replay.version = 2;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = golden("held-keys.demo");
    replay.build = {"0.1.0", "0.1.0", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"};
    // Milliseconds since the Unix epoch; the last three digits are the .744 in the expected text.
    replay.recordedAt = 1797478191744; // 2026-12-17 03:29:51.744 UTC
    replay.checkpointInterval = 20;
    // Checkpoint i, counted from 0, belongs to step (i + 1) * 20, so these three stand at steps
    // 20, 40 and 60 of the 68 the stream runs.
    replay.checkpoints = {"a", "b", "c"};
    Replay other = replay;
    other.recovered = true;
    other.recordedAt = 0;
    // Differs at the second entry and agrees again at the third, so only a search for the first
    // difference gives step 40. The extra fourth entry makes the lists unequal in length as well.
    other.checkpoints = {"a", "B", "c", "d"};
    Replay otherInterval = replay;
    otherInterval.checkpointInterval = 30;
    const std::map<std::string, std::string> files = {{"a.replay", ReplayFile::encode(replay)},
                                                      {"b.replay", ReplayFile::encode(other)},
                                                      {"c.replay", ReplayFile::encode(otherInterval)}};

    const Ran checked = run({"check", "a.replay"}, files);
    EXPECT_EQ(checked.status, DemoTool::success) << checked.err;
    // One search for the joined lines checks that they follow each other directly and in this
    // order.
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
    // A start time of 0 stands for an unknown one and must not be printed as a date in 1970.
    EXPECT_NE(recovered.out.find("recorded: not known\n"), std::string::npos) << recovered.out;

    const Ran json = run({"--json", "check", "a.replay"}, files);
    // ASSERT rather than EXPECT: parse() on the next line would throw on output that is not JSON,
    // and the message here shows that output.
    ASSERT_EQ(JsonCheck::errorIn(json.out), "") << json.out;
    const nlohmann::json object = JsonCheck::parse(json.out);
    EXPECT_EQ(object["version"], 2);
    EXPECT_EQ(object["build"]["compiler"], "GCC 12.2.0");
    EXPECT_EQ(object["recordedAt"], "2026-12-17 03:29:51.744 UTC");
    EXPECT_EQ(object["checkpointInterval"], 20);
    // The JSON gives the number of checkpoints, not their contents.
    EXPECT_EQ(object["checkpoints"], 3);
    const Ran dumpJson = run({"--json", "dump", "b.replay"}, files);
    ASSERT_EQ(JsonCheck::errorIn(dumpJson.out), "") << dumpJson.out;
    EXPECT_EQ(JsonCheck::parse(dumpJson.out)["recovered"], true);

    const Ran differ = run({"diff", "a.replay", "b.replay"}, files);
    // The status of diff follows the inputs alone: both files hold the same stream, so differing
    // checkpoints still leave it at success.
    EXPECT_EQ(differ.status, DemoTool::success) << "the inputs are the same: " << differ.out;
    EXPECT_NE(differ.out.find("the checkpoints differ first at step 40 (every 20 steps; they agree through step "
                              "20)\n"),
              std::string::npos)
        << differ.out;
    const Ran differJson = run({"--json", "diff", "a.replay", "b.replay"}, files);
    ASSERT_EQ(JsonCheck::errorIn(differJson.out), "") << differJson.out;
    const nlohmann::json compared = JsonCheck::parse(differJson.out)["checkpoints"];
    EXPECT_EQ(compared["interval"], 20);
    EXPECT_EQ(compared["agreeThroughStep"], 20);
    EXPECT_EQ(compared["differAtStep"], 40);

    // A file against itself agrees to its last checkpoint, 3 * 20 = 60, and not to the stream's
    // last step, 68.
    EXPECT_NE(run({"diff", "a.replay", "a.replay"}, files).out.find("the checkpoints agree through step 60 "),
              std::string::npos);
    EXPECT_EQ(run({"diff", "a.replay", "c.replay"}, files).out.find("checkpoints"), std::string::npos)
        << "checkpoints at other intervals are not compared";
}

// Version 3 files: the steps and checksum stored, the seed and the parts'
// names are shown; a file whose stream disagrees with them is no valid
// replay file, for any command.
TEST(KorvexDemo, Version3FieldsAreShownAndAFileThatDisagreesWithItselfIsRefused)
{
    Replay replay;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = golden("held-keys.demo");
    replay.seed = 1234567890123ull;
    Replay named = replay;
    // The line feed in the second name shows both treatments below: the text escapes it as \x0a,
    // and the JSON gives it back unchanged once decoded.
    named.parts = {"ball", "score\n"};
    const std::string bytes = ReplayFile::encode(replay);
    std::string flipped = bytes;
    // One flipped bit inside the stream. The length stays the same, and a CRC-32 detects every
    // single-bit error, so the stored checksum can no longer match.
    flipped[bytes.size() - 20] ^= 0x04;
    std::string stretched = bytes;
    // Counts back from the end of the file: the stream, 17 bytes of other fields, the 4 bytes of
    // the checksum and the 8 of the step count. A change to the fields in between moves this
    // offset.
    const std::size_t stepsAt = bytes.size() - replay.stream.size() - 8 - 1 - 8 - 4 - 8;
    // Makes sure the offset hits the step count before it is changed. The count is stored low byte
    // first, so its 68 sits in the first byte, and writing 69 there claims one step more than the
    // stream runs.
    ASSERT_EQ(static_cast<unsigned char>(stretched[stepsAt]), 68u);
    stretched[stepsAt] = static_cast<char>(69);
    const std::map<std::string, std::string> files = {{"plain.replay", bytes},
                                                      {"named.replay", ReplayFile::encode(named)},
                                                      {"flipped.replay", flipped},
                                                      {"stretched.replay", stretched}};

    // Expected as one block, so the order of the lines counts. The parts line is added to it below
    // for the file that names parts.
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
    // Each message names the byte of the field that disagrees: the step count at stepsAt, and the
    // checksum 8 bytes after it.
    const Case cases[] = {
        {"flipped.replay",
         "flipped.replay, byte " + std::to_string(stepsAt + 8) + ": the stream's CRC-32 is "},
        {"stretched.replay", "stretched.replay, byte " + std::to_string(stepsAt) +
                                 ": the stream runs 68 steps, but the file stores 69"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // diff gets the bad file first and a good one second, so the refusal must name the bad
        // one.
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"check", c.file}, {"dump", c.file}, {"diff", c.file, "plain.replay"}}) {
            SCOPED_TRACE(command[0]);
            const Ran ran = run(command, files);
            EXPECT_EQ(ran.status, DemoTool::error);
            // 13 is the length of "korvex-demo: ". Only the start is compared, since the checksum
            // message goes on with values this test leaves open.
            EXPECT_EQ(ran.err.substr(0, 13 + c.message.size()), "korvex-demo: " + c.message) << ran.err;
            // Refused before any report is printed, unlike a cut stream in an otherwise consistent
            // file, which check reports with the status different.
            EXPECT_EQ(ran.out, "");
        }
    }
}

// Every string a file holds, and a file's name, reaches the terminal
// escaped, whatever the command and the form: no control character, no
// ill-formed UTF-8 and no line of the file's making.
TEST(KorvexDemo, NoStringFromAFileReachesTheTerminalRaw)
{
    // Starts and ends with a line feed, so printed raw it would stand as a line of its own that
    // looks like the tool's.
    const std::string forged = "\nFORGED: the stream is fine\n";
    // Adds escape sequences that clear the screen and set the title, a C1 control in UTF-8, two
    // bytes that never occur in UTF-8, a carriage return and a backslash. The zero byte is
    // appended as a std::string because adding a literal would stop at it.
    const std::string hostile =
        forged + "\x1b[2J\x1b]0;owned\x07\xc2\x9b\xff\xfe" + std::string(1, '\0') + "\r\\";
    Replay replay;
    replay.game = hostile;
    replay.stepsPerSecond = 60;
    replay.stream = example();
    replay.build = {hostile, hostile, hostile, hostile, hostile, hostile};
    replay.parts = {hostile, hostile};
    // The file's name is hostile too, since reports and error messages repeat it.
    const std::string name = "evil" + forged + "\x1b[2J\xff\xc2\x9b.replay";
    const std::map<std::string, std::string> files = {{name, ReplayFile::encode(replay)},
                                                      {"plain.demo", example()}};
    // diff runs in both orders, so the hostile file is tried as the first and as the second.
    const std::vector<std::vector<std::string>> commands = {
        {"check", name}, {"dump", name}, {"diff", name, "plain.demo"}, {"diff", "plain.demo", name}};
    for (const std::vector<std::string>& command : commands) {
        for (const bool json : {false, true}) {
            std::vector<std::string> arguments = command;
            if (json)
                arguments.insert(arguments.begin(), "--json");
            SCOPED_TRACE(command[0] + (json ? " --json" : ""));
            const Ran ran = run(arguments, files);
            // Both streams are joined because either may end up on the terminal.
            const std::string said = ran.out + ran.err;
            EXPECT_EQ(KorvexTest::unsafeForTerminal(said), "") << said;
            std::istringstream lines(said);
            // unsafeForTerminal() lets line feeds through, as the report needs them, so forged
            // lines need this check of their own. The word may still appear inside a line, after
            // an escaped \x0a; it just must not begin one.
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(line.rfind("FORGED", 0), 0u) << said;
            if (json) {
                EXPECT_EQ(JsonCheck::errorIn(ran.out), "") << ran.out;
            }
        }
    }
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
    const std::string replacement = "\xef\xbf\xbd";
    // The text escapes byte by byte, the backslash included, so that a name holding the characters
    // \x0a cannot pass for an escaped line feed. The JSON replaces by sequence: in
    // "a\xff\xc3(\xe2\x9c" the bytes ff and c3 give one U+FFFD each, the bracket stays, and the
    // cut-off pair e2 9c gives a single one. The surrogate gives three, because a0 may not follow
    // ed and so no two of its bytes belong together.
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
        // Takes the first line only: a raw line feed in a name would cut it short and fail the
        // comparison. The offset grows with the name's bytes as stored, not as shown: 33 + 8 = 41
        // for Tallowin, and 33 for no name.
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
            // diff lists its two files under "files", while check and dump describe one file in
            // the object itself; wrapping that object in an array lets one loop serve all three.
            for (const nlohmann::json& file :
                 command[0] == "diff" ? value.at("files") : nlohmann::json::array({value}))
                EXPECT_EQ(file.at("game"), c.json) << json.out;
        }
    }
}
