/*
 * Checks the text from Korvex::usageText against a made-up game with two switches of its own. The
 * text is split into lines; the first two must be the exact usage lines, and each switch is then
 * looked up by its name and its description compared from a fixed column. The same switches also
 * go through parseGameCommandLine, so the help and the parser can't drift apart on the ones listed
 * here.
 */
#include "support/CommandLine.hpp"

#include <Korvex/GameCommandLine.hpp>
#include <Korvex/GameProgram.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Newlines are dropped and blank lines kept as empty strings; a newline at the very end adds no
// extra line, so "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Korvex::GameProgram gameWithALevel()
{
    Korvex::GameProgram program;
    program.name = "game";
    // The last value says whether the switch goes with --verify: speed has true and appears in
    // both usage lines, level has false and appears only in the first. The line break in level's
    // description tests that its second line is indented to the column as well.
    program.switches = {{"level", "NAME", "start on the level NAME\nof the game's", false},
                        {"speed", "N", "play at speed N", true}};
    program.usage.saveReplays = "save every game";
    program.usage.verify = "check each replay\nand say how";
    program.usage.notes = "Keys: arrows.\n";
    return program;
}

} // namespace

// The usage text names every switch the command line takes, the engine's and
// the game's own, each at the start of its line with what it does in a
// column of its own, and the game's own words where they belong.
TEST(GameUsage, NamesEverySwitchTheCommandLineTakesWithWhatItDoes)
{
    const Korvex::GameProgram program = gameWithALevel();
    const std::vector<std::string> lines = linesOf(Korvex::usageText(program));
    // Stops the test before the fixed indexes below could run past the end.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "usage: game [--level NAME] [--speed N] [--save-replays DIR] [--play FILE] [--show-inputs]");
    EXPECT_EQ(lines[1], "       game --verify [--json] [--max-steps N] [--speed N] FILE|DIR...")
        << "only the game's switches that go with --verify";

    struct Case {
        std::vector<const char*> arguments; // accepted by the command line
        std::string shown;                  // how the text lists the switch
        // Only the lines given here are compared, so a row may stop before its description does,
        // as the --max-steps one does.
        std::vector<std::string> says;      // its lines, from the column on
    };
    const Case cases[] = {
        {{"--level", "a"}, "--level NAME", {"start on the level NAME", "of the game's"}},
        {{"--speed", "2"}, "--speed N", {"play at speed N"}},
        {{"--save-replays", "d"}, "--save-replays DIR", {"save every game"}},
        {{"--play", "f"}, "--play FILE", {"start by playing the replay FILE, then go on as usual"}},
        {{"--show-inputs"}, "--show-inputs", {"show the inputs and their values from the start (F1 toggles)"}},
        {{"--verify", "f"}, "--verify FILE|DIR...", {"", "check each replay", "and say how"}},
        {{"--verify", "f", "--json"}, "--json", {"with --verify: one JSON document instead of lines"}},
        {{"--verify", "f", "--max-steps", "9"},
         "--max-steps N",
         {"with --verify: refuse, before replaying, a replay that would"}},
        {{"--help"}, "--help", {"this text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const KorvexTest::CommandLine command("game", c.arguments);
        // The game's own switch names have to be passed in, as the parser refuses names it doesn't
        // know.
        EXPECT_NO_THROW(Korvex::parseGameCommandLine(command.argc(), command.data(), {"level", "speed"}));
        std::size_t at = 0;
        // Searching backwards from position 0 can match only there, which makes this a test for
        // how the line starts.
        while (at < lines.size() && lines[at].rfind("  " + c.shown, 0) != 0)
            ++at;
        ASSERT_LT(at, lines.size()) << "not listed";
        for (std::size_t i = 0; i < c.says.size(); ++i) {
            ASSERT_LT(at + i, lines.size());
            const std::string& line = lines[at + i];
            // With its indent of 2, "--verify FILE|DIR..." takes 22 characters and already reaches
            // the description column, so its description begins on the next line.
            if (i == 0 && c.says[i].empty()) {
                EXPECT_EQ(line, "  " + c.shown) << "a long name stands alone on its line";
                continue;
            }
            // substr(22) throws on a shorter line, so the length is checked first.
            ASSERT_GE(line.size(), 22u) << line;
            EXPECT_EQ(line.substr(22), c.says[i]);
            // On the first line the search starts just past the name, on later ones at 0: for
            // "--speed N" it runs from 11 and must find only blanks before 22.
            EXPECT_EQ(line.find_first_not_of(' ', i == 0 ? 2 + c.shown.size() : 0), 22u) << line;
        }
    }
    const std::size_t notes = Korvex::usageText(program).find("\n\nKeys: arrows.\nThe logging switches ");
    EXPECT_NE(notes, std::string::npos) << "the game's notes after the switches, before the logging ones";
}
