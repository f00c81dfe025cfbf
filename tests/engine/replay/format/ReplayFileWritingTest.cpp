// Replay files written whole or not at all: never over another file, never
// half under the replay's name, whenever the writer is killed, and saved
// under names that sort by time.

#include "ReplayFileExamples.hpp"
#include "support/Errors.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using Korvex::Replay;
using Korvex::ReplayFile;
using KorvexTest::messageOf;
using ReplayFileTest::example;
using ReplayFileTest::same;
using ReplayFileTest::writeBytes;

namespace fs = boost::filesystem;

namespace {

std::vector<std::string> filesIn(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ReplayFile, WritingNeverReplacesAFileAndLeavesNothingElseBehind)
{
    KorvexTest::ScopedWorkingDirectory directory;
    ReplayFile::write("first.replay", example());
    EXPECT_TRUE(same(ReplayFile::read("first.replay"), example()));

    Replay other = example();
    other.game = "Other";
    EXPECT_EQ(messageOf([&] { ReplayFile::write("first.replay", other); }),
              "Will not replace first.replay, which exists");
    EXPECT_TRUE(same(ReplayFile::read("first.replay"), example())) << "the first file is untouched";

    EXPECT_NE(messageOf([&] { ReplayFile::write("missing/dir/x.replay", other); }), "(nothing thrown)");
    EXPECT_EQ(filesIn("."), std::vector<std::string>{"first.replay"}) << "no temporary file is left";

    EXPECT_EQ(messageOf([] { ReplayFile::read("absent.replay"); }),
              "absent.replay, byte 0: cannot be opened for reading");
}

// A kill can land at any moment of a write; wherever it lands, the replay's
// name names nothing or the whole file. The kills are spread over the time a
// whole write takes here, so some land while the bytes go out; on a busy
// machine a write can take longer than the one timed, and the kills go on
// later until one lets a write finish, or can all miss the bytes going out,
// and the kills are spread over it again until one lands there.
TEST(ReplayFile, AKillMidWriteNeverLeavesAHalfFileUnderTheName)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Replay big = example();
    big.stream = std::string(8 << 20, '\x01');

    const auto started = std::chrono::steady_clock::now();
    ReplayFile::write("timed.replay", big);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    fs::remove("timed.replay");

    int killedWhileWriting = 0;
    int finished = 0;
    for (int attempt = 0; attempt <= 12 || ((finished == 0 || killedWhileWriting == 0) && attempt <= 400);
         ++attempt) {
        const int eighth = finished == 0 ? attempt : attempt % 13;
        const auto delay = whole * eighth / 8;
        SCOPED_TRACE(testing::Message() << "killed after " << delay.count() << " us of " << whole.count());
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            try {
                ReplayFile::write("big.replay", big);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        std::this_thread::sleep_for(delay);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        if (fs::exists("big.replay")) {
            ASSERT_TRUE(same(ReplayFile::read("big.replay"), big)) << "a half-written file under the name";
            ++finished;
            fs::remove("big.replay");
        }
        // A kill before the temporary file has its name leaves it empty
        // under the name it was created with.
        for (const std::string& name : filesIn(".")) {
            ++killedWhileWriting;
            const bool partial = name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0;
            const bool creating = name.size() > 9 && name.compare(name.size() - 9, 9, ".creating") == 0;
            EXPECT_TRUE(partial || (creating && fs::file_size(name) == 0)) << name;
            fs::remove(name);
        }
    }
    EXPECT_GT(killedWhileWriting, 0) << "no kill landed while the file was being written";
    EXPECT_GT(finished, 0) << "no write was let finish";
}

TEST(ReplayFile, SavedNamesSortByTimeAndNeverCollide)
{
    KorvexTest::ScopedWorkingDirectory directory;
    std::vector<std::string> saved;
    for (int i = 0; i < 5; ++i) {
        Replay replay = example();
        replay.digest = std::to_string(i);
        saved.push_back(ReplayFile::save("replays/new", "tallowin", replay));
    }
    std::vector<std::string> names = filesIn("replays/new");
    ASSERT_EQ(names.size(), 5u) << "five saves, five files: none replaced another";
    const std::regex pattern(R"(tallowin-\d{8}-\d{6}-\d{3}(_\d+)?\.replay)");
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(std::regex_match(names[i], pattern)) << names[i];
        // In name order, the files hold the saves in the order they were made.
        EXPECT_EQ(ReplayFile::read("replays/new/" + names[i]).digest, std::to_string(i)) << names[i];
        EXPECT_EQ(fs::path(saved[i]).filename().string(), names[i]);
    }

    writeBytes("in-the-way", "a file, not a directory");
    EXPECT_NE(messageOf([] { ReplayFile::save("in-the-way", "tallowin", example()); }), "(nothing thrown)");
}
