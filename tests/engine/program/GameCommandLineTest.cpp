/*
 * Runs a table of argument lists through Korvex::parseGameCommandLine and checks either the fields
 * it returns or the text of the UsageError it throws. Each row becomes a fresh command line, and
 * the row's error string decides which outcome passes: empty means the parse must return, anything
 * else means it must throw exactly that message. Rows share no state, so they can be added or
 * reordered freely.
 */
#include "support/CommandLine.hpp"

#include <Korvex/GameCommandLine.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(GameCommandLine, ReadsTheEngineSwitchesAndLeavesTheLoggingOnesAlone)
{
    struct Case {
        std::vector<const char*> arguments;
        // The paths are flattened into one string so that a row can state their number and order
        // at once: "a b " is two paths, "" is none.
        std::string saveReplays, play, verify; // verify: the paths, each followed by a blank
        bool help;
        // When this is set the parse throws and no fields are compared, so such rows leave the
        // other values empty or false even where paths came before the mistake.
        std::string error; // empty: accepted
        bool json = false;
        bool showInputs = false;
    };
    // Neighbouring rows mark limits. Paths may follow another switch, and in "--verify --max-steps
    // 5 a" the 5 is taken as the number, leaving only "a ". A second --verify adds paths, while a
    // second --play is refused.
    const Case cases[] = {
        {{}, "", "", "", false, ""},
        {{"--save-replays", "out"}, "out", "", "", false, ""},
        {{"--save-replays=out", "--play", "a.replay"}, "out", "a.replay", "", false, ""},
        {{"--verify", "a.replay"}, "", "", "a.replay ", false, ""},
        {{"--verify", "a.replay", "b.replay", "dir", "--json"},
         "",
         "",
         "a.replay b.replay dir ",
         false,
         "",
         true},
        {{"--json", "--verify", "dir"}, "", "", "dir ", false, "", true},
        {{"--verify", "--json", "a", "b"}, "", "", "a b ", false, "", true},
        {{"--verify", "--max-steps", "5", "a"}, "", "", "a ", false, ""},
        {{"--verify=a", "b"}, "", "", "a b ", false, ""},
        {{"--json"}, "", "", "", false, "--json goes with --verify"},
        {{"--verify"}, "", "", "", false, "--verify needs an argument"},
        {{"--verify", "a", "", "b"}, "", "", "", false, "--verify needs an argument"},
        {{"--verify", "a", "--verify", "b"}, "", "", "a b ", false, ""},
        {{"--verbose", "--v=2", "-vmodule=World=2", "--default-log-file=x.log", "--play", "p", "-v"},
         "",
         "p",
         "",
         false,
         ""},
        {{"--help"}, "", "", "", true, ""},
        {{"--play", "p", "--show-inputs"}, "", "p", "", false, "", false, true},
        {{"-V", "--VERBOSE", "-VMODULE=World=2", "--V=1", "--logging-flags=3", "-h"}, "", "", "", true, ""},
        {{"--fullscreen"}, "", "", "", false, "unknown switch \"--fullscreen\""},
        {{"extra"}, "", "", "", false, "unknown switch \"extra\""},
        {{"--play"}, "", "", "", false, "--play needs an argument"},
        {{"--save-replays="}, "", "", "", false, "--save-replays needs an argument"},
        {{"--play", ""}, "", "", "", false, "--play needs an argument"},
        {{"--ver", "a.replay"}, "", "", "", false, "unknown switch \"--ver\""},
        {{"--play", "a", "--play", "b"}, "", "", "", false, "--play given twice"},
        {{"--verify", "a", "--max-steps", "100"}, "", "", "a ", false, ""},
        {{"--verify", "a", "--max-steps", "1e9"},
         "",
         "",
         "",
         false,
         "--max-steps takes a number of steps, not \"1e9\""},
        {{"--verify", "a", "--max-steps", "0"},
         "",
         "",
         "",
         false,
         "--max-steps takes 1 step or more, not \"0\""},
        {{"--verify", "a", "--max-steps=000"},
         "",
         "",
         "",
         false,
         "--max-steps takes 1 step or more, not \"000\""},
        {{"--max-steps=100"}, "", "", "", false, "--max-steps goes with --verify"},
        {{"--verify", "a", "--max-steps", "1", "--max-steps=2"},
         "",
         "",
         "",
         false,
         "--max-steps given twice"},
        {{"--verify", "a", "--play", "b"},
         "",
         "",
         "",
         false,
         "--verify runs without a window and goes alone"},
    };
    for (const Case& c : cases) {
        // Built outside the try block so that the arguments outlive the parse and the trace can
        // name the row in either outcome.
        const KorvexTest::CommandLine command("game", c.arguments);
        SCOPED_TRACE(command.text());
        try {
            const Korvex::GameCommandLine line = Korvex::parseGameCommandLine(command.argc(), command.data());
            // Reached only if nothing was thrown, so a row that expects an error fails here.
            EXPECT_EQ(c.error, "") << "accepted";
            EXPECT_EQ(line.saveReplays, c.saveReplays);
            EXPECT_EQ(line.play, c.play);
            std::string verified;
            for (const std::string& path : line.verify)
                verified += path + " ";
            EXPECT_EQ(verified, c.verify);
            EXPECT_EQ(line.help, c.help);
            EXPECT_EQ(line.json, c.json);
            EXPECT_EQ(line.showInputs, c.showInputs);
        } catch (const Korvex::UsageError& error) {
            // A row that should have been accepted fails here too, since its expected text is
            // empty; the failure then shows the message that was thrown.
            EXPECT_EQ(error.what(), c.error);
        }
    }
}
