// Replay files read from the disk: the fixed part alone, and the files that
// cannot be read or are no replay, each refused with its reason.

#include "ReplayFileExamples.hpp"
#include "support/Errors.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <sys/stat.h>

using Korvex::Replay;
using Korvex::ReplayFile;
using KorvexTest::messageOf;
using ReplayFileTest::example;
using ReplayFileTest::exampleVersion3;
using ReplayFileTest::partsDigest;
using ReplayFileTest::same;
using ReplayFileTest::writeBytes;

namespace fs = boost::filesystem;

// The fixed part alone: what recovery reads of every replay in a directory.
TEST(ReplayFile, ReadingTheHeadLeavesTheStreamUnread)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Replay big = exampleVersion3();
    big.stream = std::string(1, '\0') + std::string(6 << 20, '\x01');
    // Many checkpoints make a fixed part of several reads.
    big.checkpoints.assign(5000, partsDigest({std::string(100, 'a'), "b"}));
    ReplayFile::write("big.replay", big);
    const std::string bytes = ReplayFile::readBytes("big.replay");

    const auto bytesRead = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value)
            if (key == "rchar:")
                return value;
        return std::uint64_t{0};
    };
    const std::uint64_t before = bytesRead();
    const Korvex::ReplayHead head = ReplayFile::readHead("big.replay");
    const std::uint64_t read = bytesRead() - before;
    EXPECT_TRUE(head.replay.stream.empty());
    EXPECT_EQ(head.streamLength, big.stream.size());
    EXPECT_EQ(head.streamOffset, bytes.size() - big.stream.size());
    Replay withoutStream = big;
    withoutStream.stream.clear();
    EXPECT_TRUE(same(head.replay, withoutStream));
    EXPECT_EQ(head.replay.statedSteps, ReplayFile::decode(bytes, "big.replay").statedSteps);
    EXPECT_LT(read, 2u << 20) << "the head of a file of " << bytes.size() << " bytes";

    // A damaged stream is no concern of the head; cut, bad and foreign files
    // are refused as read() refuses them.
    std::string damaged = bytes;
    damaged.back() ^= 1;
    writeBytes("damaged.replay", damaged);
    EXPECT_EQ(ReplayFile::readHead("damaged.replay").streamLength, big.stream.size());
    EXPECT_NE(messageOf([] { ReplayFile::read("damaged.replay"); }).find("CRC-32"), std::string::npos);
    writeBytes("cut.replay", bytes.substr(0, head.streamOffset - 3));
    writeBytes("text.replay", "hello, world\n");
    for (const char* path : {"cut.replay", "text.replay", "absent.replay"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(messageOf([&] { ReplayFile::readHead(path); }), messageOf([&] { ReplayFile::read(path); }));
    }
}

// A directory, and a file whose reads fail, read as nothing through a stream
// buffer; they must not pass for files that are empty or not replays.
TEST(ReplayFile, ReadingTellsWhatCannotBeReadFromWhatIsNoReplay)
{
    KorvexTest::ScopedWorkingDirectory directory;
    fs::create_directory("folder.replay");
    writeBytes("empty.replay", "");
    writeBytes("whole.replay", ReplayFile::encode(example()));

    struct Case {
        const char* path;
        std::string bytesError;
        std::string readError;
    };
    const std::string notAReplay =
        ", byte 0: not a replay file (it does not begin with the replay magic number)";
    const Case cases[] = {
        {"folder.replay", "folder.replay, byte 0: is a directory, not a file",
         "folder.replay, byte 0: is a directory, not a file"},
        // Linux refuses to read a process's memory at address 0.
        {"/proc/self/mem", "/proc/self/mem, byte 0: cannot be read",
         "/proc/self/mem, byte 0: cannot be read"},
        {"absent.replay", "absent.replay, byte 0: cannot be opened for reading",
         "absent.replay, byte 0: cannot be opened for reading"},
        {"empty.replay", "(nothing thrown)", "empty.replay" + notAReplay},
        {"whole.replay", "(nothing thrown)", "(nothing thrown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(messageOf([&] { ReplayFile::readBytes(c.path); }), c.bytesError);
        EXPECT_EQ(messageOf([&] { ReplayFile::read(c.path); }), c.readError);
    }
    EXPECT_EQ(ReplayFile::readBytes("whole.replay"), ReplayFile::encode(example()));
    EXPECT_EQ(ReplayFile::readBytes("empty.replay"), "");
}

// Files that are not regular are refused at once, never waited on; a size
// beyond the limit is refused before anything is read, and a file that is no
// replay is refused after its first bytes, however large it is.
TEST(ReplayFile, ReadingRefusesFifosDevicesAndOversizeFilesAtOnce)
{
    KorvexTest::ScopedWorkingDirectory directory;
    ASSERT_EQ(::mkfifo("fifo.replay", 0600), 0);
    // Sparse: no disk is spent, and reading it whole would take a gigabyte.
    {
        std::ofstream large("large.replay", std::ios::binary);
        large.seekp((1 << 30) - 1);
        large.put('\0');
    }
    const std::string tooLarge = "large.replay, byte 0: is 1073741824 bytes, more than the " +
                                 std::to_string(ReplayFile::maxFileBytes) +
                                 " bytes a replay file or demo stream may take";
    struct Case {
        const char* path;
        std::string bytesError;
        std::string readError;
    };
    const Case cases[] = {
        {"fifo.replay", "fifo.replay, byte 0: not a regular file", "fifo.replay, byte 0: not a regular file"},
        {"/dev/zero", "/dev/zero, byte 0: not a regular file", "/dev/zero, byte 0: not a regular file"},
        {"/dev/urandom", "/dev/urandom, byte 0: not a regular file", "/dev/urandom, byte 0: not a regular file"},
        {"large.replay", tooLarge,
         "large.replay, byte 0: not a replay file (it does not begin with the replay magic number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(messageOf([&] { ReplayFile::readBytes(c.path); }), c.bytesError);
        EXPECT_EQ(messageOf([&] { ReplayFile::read(c.path); }), c.readError);
    }

    // A replay whose header is whole but whose size is over the limit.
    std::string header = ReplayFile::encode(example());
    const std::uint64_t streamLength = (1u << 30) - (header.size() - example().stream.size());
    header.resize(header.size() - example().stream.size());
    for (int i = 0; i < 8; ++i)
        header[header.size() - 8 + static_cast<std::size_t>(i)] =
            static_cast<char>((streamLength >> (8 * i)) & 0xFF);
    {
        std::fstream large("large.replay", std::ios::binary | std::ios::in | std::ios::out);
        large.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    EXPECT_EQ(messageOf([&] { ReplayFile::read("large.replay"); }), tooLarge);
}
