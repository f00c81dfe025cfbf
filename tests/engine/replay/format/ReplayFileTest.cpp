#include "engine/input/InputManagerScenarios.hpp"
#include "support/Errors.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Korvex::Replay;
using Korvex::ReplayFile;
using Korvex::ReplayFileError;
using KorvexTest::messageOf;

namespace fs = boost::filesystem;

namespace {

// A version 1 replay, as the first recordings were saved.
Replay example()
{
    Replay replay;
    replay.version = 1;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = KorvexTest::recordAxisHeldInFramesThreeToFive();
    replay.digest = std::string("\x00\x00\xc8\x43\x00\x00\x96\x43", 8);
    return replay;
}

// The same replay with every field of version 2 set.
Replay exampleVersion2()
{
    Replay replay = example();
    replay.version = 2;
    replay.recovered = true;
    replay.build = {"0.1.0", "1.2", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"};
    replay.recordedAt = 0x0102030405060708ull;
    replay.checkpointInterval = 3;
    replay.checkpoints = {"one", "", std::string(65535, 'c')};
    return replay;
}

// A checkpoint of a game that names the parts of its state: each part's
// digest, a 2-byte length and its bytes.
std::string partsDigest(const std::vector<std::string>& digests)
{
    std::string checkpoint;
    for (const std::string& digest : digests) {
        checkpoint += static_cast<char>(digest.size() & 0xFF);
        checkpoint += static_cast<char>(digest.size() >> 8);
        checkpoint += digest;
    }
    return checkpoint;
}

// The same replay in layout 3, with a seed and the parts of its state named.
Replay exampleVersion3()
{
    Replay replay = exampleVersion2();
    replay.version = 3;
    replay.seed = 0x1122334455667788ull;
    replay.parts = {"ball", "score"};
    replay.checkpoints = {partsDigest({"ab", "c"}), partsDigest({"", "xyz"}),
                          partsDigest({std::string(300, 'p'), ""})};
    return replay;
}

// Every field but the steps stored, which only a decoded replay has.
bool same(const Replay& a, const Replay& b)
{
    return a.version == b.version && a.game == b.game && a.stepsPerSecond == b.stepsPerSecond &&
           a.stream == b.stream && a.digest == b.digest && a.recovered == b.recovered && a.build == b.build &&
           a.recordedAt == b.recordedAt && a.checkpointInterval == b.checkpointInterval &&
           a.checkpoints == b.checkpoints && a.seed == b.seed && a.parts == b.parts;
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path.string(), std::ios::binary) << bytes;
}

std::vector<std::string> filesIn(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string hexOf(const std::string& littleEndian)
{
    std::string text;
    for (auto byte = littleEndian.rbegin(); byte != littleEndian.rend(); ++byte) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(*byte));
        text += digits;
    }
    return text;
}

// What decoding says about `bytes`, read from a file named "x.replay".
std::string decodeError(const std::string& bytes)
{
    return messageOf([&] { ReplayFile::decode(bytes, "x.replay"); });
}

} // namespace

TEST(ReplayFile, EncodedReplaysDecodeToThemselves)
{
    Replay noDigest = example();
    noDigest.digest.clear();
    Replay longest = example();
    longest.game = std::string(255, 'g');
    longest.digest = std::string(65535, '\xff');
    Replay empty;
    empty.game = "G";
    empty.stepsPerSecond = 1;
    Replay plainVersion2 = example();
    plainVersion2.version = 2;
    Replay plainVersion3 = example();
    plainVersion3.version = 3;
    for (const Replay& replay : {example(), noDigest, longest, empty, plainVersion2, exampleVersion2(),
                                 plainVersion3, exampleVersion3()}) {
        SCOPED_TRACE(replay.game.substr(0, 10));
        const std::string bytes = ReplayFile::encode(replay);
        EXPECT_TRUE(ReplayFile::looksLikeReplay(bytes));
        EXPECT_TRUE(same(ReplayFile::decode(bytes, "x.replay"), replay));
    }
    // The layout, byte for byte.
    const std::string bytes = ReplayFile::encode(example());
    EXPECT_EQ(bytes.substr(0, 8), "KVXRPLAY");
    EXPECT_EQ(bytes.substr(8, 6), std::string("\x01\x00\x3c\x00\x00\x00", 6)) << "version 1, 60 steps";
    EXPECT_EQ(bytes.substr(14, 9), "\x08Tallowin");
    EXPECT_EQ(bytes.substr(23, 2), std::string("\x08\x00", 2));
    EXPECT_EQ(bytes.substr(33, 8), std::string("\x28\0\0\0\0\0\0\0", 8)) << "a stream of 40 bytes";
    EXPECT_EQ(bytes.substr(41), example().stream);

    EXPECT_EQ(messageOf([] {
                  Replay tooLong = example();
                  tooLong.game = std::string(256, 'g');
                  ReplayFile::encode(tooLong);
              }),
              "A replay's game name takes at most 255 bytes, not 256");
}

TEST(ReplayFile, WhatIsNotAWholeReplayIsRefusedNamingTheFileAndTheByte)
{
    const std::string good = ReplayFile::encode(example());
    auto withVersion = [&good](int version) {
        std::string bytes = good;
        bytes[8] = static_cast<char>(version);
        return bytes;
    };
    std::string noRate = good;
    noRate.replace(10, 4, std::string(4, '\0'));
    std::string hugeStream = good.substr(0, 33) + std::string(7, '\0') + "\x7f";

    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", "x.replay, byte 0: not a replay file (it does not begin with the replay magic number)"},
        {"text", "hello, world\n",
         "x.replay, byte 0: not a replay file (it does not begin with the replay magic number)"},
        {"a raw demo stream", example().stream,
         "x.replay, byte 0: not a replay file (it does not begin with the replay magic number)"},
        {"the magic number alone", "KVXRPLAY",
         "x.replay, byte 8: cut short: the format version takes 2 bytes from byte 8, but the file ends at "
         "byte 8"},
        {"a newer version", withVersion(4),
         "x.replay, byte 8: replay format version 4 is newer than this program reads (version 3)"},
        {"version 0", withVersion(0), "x.replay, byte 8: replay format version 0 does not exist"},
        {"no steps per second", noRate, "x.replay, byte 10: a replay recorded at 0 steps per second"},
        {"cut inside the stream", good.substr(0, good.size() - 1),
         "x.replay, byte 80: cut short: the stream takes 40 bytes from byte 41, but the file ends at byte "
         "80"},
        {"a stream longer than any file", hugeStream,
         "x.replay, byte 41: cut short: the stream takes 9151314442816847872 bytes from byte 41, but the "
         "file "
         "ends at byte 41"},
        {"bytes after the stream", good + "xyz",
         "x.replay, byte 81: 3 bytes follow the stream, which the file says ends at byte 81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(c.bytes), c.message);
    }

    // Every way of cutting a good file short is told as such, at its end.
    for (std::size_t length = 8; length < good.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "cut to " << length);
        try {
            ReplayFile::decode(good.substr(0, length), "x.replay");
            ADD_FAILURE() << "accepted";
        } catch (const ReplayFileError& error) {
            EXPECT_EQ(error.offset(), length);
            EXPECT_EQ(error.file(), "x.replay");
            EXPECT_NE(std::string(error.what()).find("cut short"), std::string::npos) << error.what();
        }
    }
}

TEST(ReplayFile, Version2AddsItsFieldsBeforeTheStreamAndRefusesWhatCannotBe)
{
    Replay small = exampleVersion2();
    small.checkpoints = {"ab"};
    const std::string bytes = ReplayFile::encode(small);
    EXPECT_EQ(bytes.substr(8, 2), std::string("\x02\x00", 2));
    // Up to the end digest as in version 1; then flags, six build fields,
    // the start time, the interval, the count and each checkpoint.
    std::string fields = "\x01";
    for (const char* field : {"0.1.0", "1.2", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"})
        fields += static_cast<char>(std::string(field).size()) + std::string(field);
    fields += std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    fields += std::string("\x03\0\0\0\x01\0\0\0\x02\0ab", 12);
    EXPECT_EQ(bytes.substr(33, fields.size()), fields);
    EXPECT_EQ(bytes.substr(33 + fields.size(), 8), std::string("\x28\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(bytes.substr(41 + fields.size()), small.stream);

    const std::size_t flagsAt = 33;
    const std::size_t countAt = 33 + fields.size() - 8;
    std::string unknownFlag = bytes;
    unknownFlag[flagsAt] = '\x03';
    std::string noInterval = bytes;
    noInterval.replace(countAt - 4, 4, std::string(4, '\0'));
    std::string hugeCount = bytes;
    hugeCount.replace(countAt, 4, "\xff\xff\xff\xff");
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"an unknown flag", unknownFlag,
         "x.replay, byte 33: unknown flags 3 (this program knows only 1, recovered)"},
        {"checkpoints 0 steps apart", noInterval, "x.replay, byte 90: 1 checkpoints 0 steps apart"},
        {"more checkpoints than the file holds", hugeCount,
         "x.replay, byte 150: cut short: a checkpoint takes 768 bytes from byte 148, but the file ends at byte "
         "150"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(c.bytes), c.message);
    }
    for (std::size_t length = 8; length < bytes.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "cut to " << length);
        EXPECT_NE(decodeError(bytes.substr(0, length)).find("cut short"), std::string::npos);
    }

    Replay unwritable = example();
    unwritable.version = 4;
    EXPECT_EQ(messageOf([&] { ReplayFile::encode(unwritable); }),
              "Cannot write a replay in layout version 4; this program writes versions 1 to 3");
    Replay loose = exampleVersion2();
    loose.checkpointInterval = 0;
    EXPECT_EQ(messageOf([&] { ReplayFile::encode(loose); }),
              "A replay with checkpoints needs the steps between them (not 0)");
}

TEST(ReplayFile, Version3StoresTheStepsTheChecksumTheSeedAndThePartsBeforeTheStream)
{
    const Replay replay = exampleVersion3();
    const std::string bytes = ReplayFile::encode(replay);
    EXPECT_EQ(bytes.substr(8, 2), std::string("\x03\x00", 2));
    // After the checkpoints as in version 2: the steps, the CRC-32, the seed
    // and the parts' names; then the stream's length and the stream.
    const std::string version2 = ReplayFile::encode([] {
        Replay older = exampleVersion3();
        older.version = 2;
        return older;
    }());
    const std::size_t fieldsAt = version2.size() - replay.stream.size() - 8;
    ASSERT_EQ(bytes.substr(0, fieldsAt), version2.substr(0, fieldsAt).replace(8, 1, "\x03"));
    std::string fields = std::string("\x0b\0\0\0\0\0\0\0", 8); // 11 steps
    const std::string checksum = bytes.substr(fieldsAt + 8, 4);
    fields += checksum;
    fields += std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8);
    fields += std::string("\x02\x04"
                          "ball"
                          "\x05"
                          "score",
                          12);
    EXPECT_EQ(bytes.substr(fieldsAt, fields.size()), fields);
    EXPECT_EQ(bytes.substr(fieldsAt + fields.size(), 8), std::string("\x28\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(bytes.substr(fieldsAt + fields.size() + 8), replay.stream);

    const Replay decoded = ReplayFile::decode(bytes, "x.replay");
    EXPECT_EQ(decoded.statedSteps, std::optional<std::uint64_t>(11));
    EXPECT_EQ(decoded.seed, replay.seed);
    EXPECT_EQ(decoded.parts, replay.parts);

    // The checksum is the CRC-32 of zlib and PNG, as the journal's: its
    // check value is that of the nine digits.
    Replay digits = example();
    digits.version = 3;
    digits.stream = "123456789";
    const std::string digitsBytes = ReplayFile::encode(digits);
    EXPECT_EQ(digitsBytes.substr(digitsBytes.size() - 9 - 8 - 1 - 8 - 4, 4), "\x26\x39\xf4\xcb");

    const std::size_t checksumAt = fieldsAt + 8;
    const std::size_t checkpointsAt = fieldsAt - (2 + 7) - (2 + 7) - (2 + 304);
    std::string flipped = bytes;
    flipped[bytes.size() - 5] ^= 0x10; // a frame delta of the stream
    std::string unnamedParts = bytes;
    unnamedParts[fieldsAt + 20] = '\x03'; // three parts named, two held
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"a bit flipped in the stream", flipped,
         "x.replay, byte " + std::to_string(checksumAt) + ": the stream's CRC-32 is "},
        {"a checksum of other bytes",
         bytes.substr(0, checksumAt) + std::string(4, '\0') + bytes.substr(checksumAt + 4),
         "x.replay, byte " + std::to_string(checksumAt) + ": the stream's CRC-32 is "},
        {"more parts named than the checkpoints hold", unnamedParts,
         "x.replay, byte " + std::to_string(checkpointsAt) +
             ": checkpoint 1 does not hold the 3 parts' digests the file names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(c.bytes).substr(0, c.message.size()), c.message) << decodeError(c.bytes);
    }
    EXPECT_NE(decodeError(flipped).find(", but the file stores " + hexOf(checksum) +
                                        ": the stream is not the one saved"),
              std::string::npos)
        << decodeError(flipped);
    for (std::size_t length = 8; length < bytes.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "cut to " << length);
        EXPECT_NE(decodeError(bytes.substr(0, length)).find("cut short"), std::string::npos);
    }

    // What the encoder refuses to write.
    Replay tooManyParts = exampleVersion3();
    tooManyParts.checkpoints.clear();
    tooManyParts.parts.assign(256, "p");
    Replay longPart = exampleVersion3();
    longPart.checkpoints.clear();
    longPart.parts = {std::string(256, 'p')};
    Replay looseCheckpoint = exampleVersion3();
    looseCheckpoint.checkpoints[1] += "x";
    EXPECT_EQ(messageOf([&] { ReplayFile::encode(tooManyParts); }),
              "A replay names at most 255 parts, not 256");
    EXPECT_EQ(messageOf([&] { ReplayFile::encode(longPart); }),
              "A replay's part name takes at most 255 bytes, not 256");
    EXPECT_EQ(messageOf([&] { ReplayFile::encode(looseCheckpoint); }),
              "A replay's checkpoint 2 does not hold the 2 parts' digests it names");
}

// The steps stored are held against the stream by whoever walks it; a file
// that says other steps than its stream runs is refused at their byte.
TEST(ReplayFile, StepsStoredThatTheStreamDoesNotRunAreRefusedAtTheirByte)
{
    const Replay replay = exampleVersion3();
    std::string bytes = ReplayFile::encode(replay);
    const std::size_t stepsAt = bytes.size() - replay.stream.size() - 8 - 12 - 8 - 4 - 8;
    ASSERT_EQ(bytes.substr(stepsAt, 8), std::string("\x0b\0\0\0\0\0\0\0", 8));
    bytes[stepsAt] = '\x0c';
    const Replay stretched = ReplayFile::decode(bytes, "x.replay");
    EXPECT_EQ(stretched.statedSteps, std::optional<std::uint64_t>(12));
    EXPECT_EQ(messageOf([&] { ReplayFile::checkSteps(stretched, 11, "x.replay"); }),
              "x.replay, byte " + std::to_string(stepsAt) +
                  ": the stream runs 11 steps, but the file stores 12");
    EXPECT_EQ(messageOf([&] { ReplayFile::checkSteps(stretched, 12, "x.replay"); }), "(nothing thrown)");

    // The older layouts store no steps: nothing to hold against the stream,
    // and the fields of version 3 read as none.
    for (Replay older : {example(), exampleVersion2()}) {
        SCOPED_TRACE(older.version);
        const Replay decoded = ReplayFile::decode(ReplayFile::encode(older), "x.replay");
        EXPECT_FALSE(decoded.statedSteps);
        EXPECT_EQ(decoded.seed, 0u);
        EXPECT_TRUE(decoded.parts.empty());
        EXPECT_EQ(messageOf([&] { ReplayFile::checkSteps(decoded, 12345, "x.replay"); }), "(nothing thrown)");
    }
}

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

TEST(ReplayFile, DecodingTakenBytesGivesWhatDecodingACopyGives)
{
    const std::string bytes = ReplayFile::encode(example());
    std::string taken = bytes;
    EXPECT_TRUE(same(ReplayFile::decode(std::move(taken), "x.replay"), ReplayFile::decode(bytes, "x.replay")));
    EXPECT_EQ(messageOf([&] { ReplayFile::decode(bytes.substr(0, bytes.size() - 1) + "", "x.replay"); }),
              decodeError(bytes.substr(0, bytes.size() - 1)));
}

// A kill can land at any moment of a write; wherever it lands, the replay's
// name names nothing or the whole file. The kills are spread over the time a
// whole write takes here, so some land while the bytes go out; on a busy
// machine a write can take longer than the one timed, and the kills go on
// later until one lets a write finish.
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
    for (int eighth = 0; eighth <= 12 || (finished == 0 && eighth <= 200); ++eighth) {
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
