// The replay file's layout both ways: each version's fields byte for byte,
// what decoding refuses and at which byte, and what encoding refuses to write.

#include "ReplayFileExamples.hpp"
#include "support/Errors.hpp"

#include <Korvex/ReplayFile.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

using Korvex::Replay;
using Korvex::ReplayFile;
using Korvex::ReplayFileError;
using KorvexTest::messageOf;
using ReplayFileTest::example;
using ReplayFileTest::exampleVersion2;
using ReplayFileTest::exampleVersion3;
using ReplayFileTest::same;

namespace {

// Takes the bytes from last to first, so a number stored lowest byte first reads in the usual
// order: the bytes 26 39 f4 cb give "cbf43926".
std::string hexOf(const std::string& littleEndian)
{
    std::string text;
    for (auto byte = littleEndian.rbegin(); byte != littleEndian.rend(); ++byte) {
        char digits[3];
        // Two digits and the closing zero fill the three chars. Without the cast, a byte from 0x80
        // up could be a negative char, which widens to eight digits and would be cut to "ff".
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(*byte));
        text += digits;
    }
    return text;
}

// What decoding says about `bytes`, read from a file named "x.replay".
std::string decodeError(const std::string& bytes)
{
    // messageOf gives the text of what was thrown, or "(nothing thrown)", so a case that expects a
    // refusal also fails when the bytes are accepted.
    return messageOf([&] { ReplayFile::decode(bytes, "x.replay"); });
}

} // namespace

TEST(ReplayFile, EncodedReplaysDecodeToThemselves)
{
    Replay noDigest = example();
    noDigest.digest.clear();
    Replay longest = example();
    // 255 and 65535 are the most that the name's one-byte length and the digest's two-byte length
    // can state.
    longest.game = std::string(255, 'g');
    longest.digest = std::string(65535, '\xff');
    Replay empty;
    empty.game = "G";
    // Decoding refuses 0 steps per second, so even a replay with nothing in it has to state at
    // least 1.
    empty.stepsPerSecond = 1;
    // Only the version is raised, so the later layouts are also tried with their added fields as
    // example() leaves them.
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
    // The length is passed because a string made from the bare literal would end at its first zero
    // byte. The version takes two bytes and the rate four, lowest byte first: 0x3c is 60.
    EXPECT_EQ(bytes.substr(8, 6), std::string("\x01\x00\x3c\x00\x00\x00", 6)) << "version 1, 60 steps";
    EXPECT_EQ(bytes.substr(14, 9), "\x08Tallowin");
    // The digest's length, 8, in two bytes. The digest fills bytes 25 to 32, which puts the
    // stream's length at 33 and the stream at 41.
    EXPECT_EQ(bytes.substr(23, 2), std::string("\x08\x00", 2));
    EXPECT_EQ(bytes.substr(33, 8), std::string("\x28\0\0\0\0\0\0\0", 8)) << "a stream of 40 bytes";
    EXPECT_EQ(bytes.substr(41), example().stream);

    // 256 does not fit the name's single length byte, so encode throws instead of writing a length
    // that would wrap to 0.
    EXPECT_EQ(messageOf([] {
                  Replay tooLong = example();
                  tooLong.game = std::string(256, 'g');
                  ReplayFile::encode(tooLong);
              }),
              "A replay's game name takes at most 255 bytes, not 256");
}

TEST(ReplayFile, WhatIsNotAWholeReplayIsRefusedNamingTheFileAndTheByte)
{
    // 81 bytes: 41 before the stream and 40 of stream. The damaged files are patched and cut at
    // fixed offsets, so the numbers below hold only while the example's name and digest keep their
    // 8 bytes each.
    const std::string good = ReplayFile::encode(example());
    // Patches the low byte of the two-byte version in a copy; the high byte stays 0, so 4 reads as
    // version 4.
    auto withVersion = [&good](int version) {
        std::string bytes = good;
        bytes[8] = static_cast<char>(version);
        return bytes;
    };
    std::string noRate = good;
    noRate.replace(10, 4, std::string(4, '\0'));
    // Ends right after the stream's length, whose top byte is 0x7f and whose other seven are 0:
    // 127 * 2^56 = 9151314442816847872, with not one byte of stream behind it.
    std::string hugeStream = good.substr(0, 33) + std::string(7, '\0') + "\x7f";

    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // A cut is reported at the byte where the file ends, with the field's own start in the text:
    // without its last byte the file ends at 80, though the stream began at 41. A value that
    // cannot be is reported at the first byte of its field, such as 10 for the rate.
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
        // Catches the error itself, since offset() and file() are checked apart from the message.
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
    // With a single checkpoint of two bytes the added fields take 69 bytes: 1 of flags, 48 of
    // build fields, 8 of start time, and 12 for the interval, the count and the checkpoint. The
    // file is then 33 + 69 + 8 + 40 = 150 bytes long.
    small.checkpoints = {"ab"};
    const std::string bytes = ReplayFile::encode(small);
    EXPECT_EQ(bytes.substr(8, 2), std::string("\x02\x00", 2));
    // Up to the end digest as in version 1; then flags, six build fields,
    // the start time, the interval, the count and each checkpoint.
    std::string fields = "\x01";
    // Each text stands behind one byte that holds its length, so "1.2" takes four bytes.
    for (const char* field : {"0.1.0", "1.2", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"})
        fields += static_cast<char>(std::string(field).size()) + std::string(field);
    // 0x0102030405060708 with the lowest byte first; as all eight bytes differ, any change in
    // their order shows.
    fields += std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    // Interval 3 and count 1 in four bytes each, then the checkpoint's length, 2, in two bytes and
    // its content.
    fields += std::string("\x03\0\0\0\x01\0\0\0\x02\0ab", 12);
    EXPECT_EQ(bytes.substr(33, fields.size()), fields);
    EXPECT_EQ(bytes.substr(33 + fields.size(), 8), std::string("\x28\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(bytes.substr(41 + fields.size()), small.stream);

    const std::size_t flagsAt = 33;
    // The count and the checkpoint are the last 4 + 2 + 2 bytes of the fields, so the count is at
    // 33 + 69 - 8 = 94, and the interval, four bytes before it, at 90.
    const std::size_t countAt = 33 + fields.size() - 8;
    std::string unknownFlag = bytes;
    // Keeps the known flag 1 and adds 2; the message gives the whole value, 3.
    unknownFlag[flagsAt] = '\x03';
    std::string noInterval = bytes;
    noInterval.replace(countAt - 4, 4, std::string(4, '\0'));
    std::string hugeCount = bytes;
    // Claims 4294967295 checkpoints. After "ab" the decoder takes the stream's length for the
    // length of a second checkpoint, 40 bytes from byte 104, and reads on through the stream until
    // a length of 768 asks for more than the file has left.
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
    // Encoding refuses the same pairing that decoding refuses at byte 90: checkpoints with an
    // interval of 0.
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
    // Version 2 ends with the stream's length and the stream, so stepping back over both gives the
    // end of the checkpoints, where version 3 puts its own fields.
    const std::size_t fieldsAt = version2.size() - replay.stream.size() - 8;
    // Asserted, not just expected, because every offset below counts from fieldsAt. The two
    // layouts may differ up to there only in the version byte.
    ASSERT_EQ(bytes.substr(0, fieldsAt), version2.substr(0, fieldsAt).replace(8, 1, "\x03"));
    std::string fields = std::string("\x0b\0\0\0\0\0\0\0", 8); // 11 steps
    // Taken from the encoded bytes, so the comparison below says nothing about its value; the nine
    // digits further down pin that.
    const std::string checksum = bytes.substr(fieldsAt + 8, 4);
    fields += checksum;
    fields += std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8);
    // The count of names, then each name behind its length byte: 1 + 5 + 6 = 12 bytes. The literal
    // is split because "b" and "a" are hex digits and would be read as part of the escape before
    // them.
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
    // Counted back from the end: 9 bytes of stream, 8 of its length, 1 for a parts count of zero,
    // 8 of seed and the 4 of the checksum. The value 0xcbf43926 stands lowest byte first.
    EXPECT_EQ(digitsBytes.substr(digitsBytes.size() - 9 - 8 - 1 - 8 - 4, 4), "\x26\x39\xf4\xcb");

    const std::size_t checksumAt = fieldsAt + 8;
    // Steps back over three checkpoints of 7, 7 and 304 bytes, each behind a two-byte length, to
    // where checkpoint 1 starts.
    const std::size_t checkpointsAt = fieldsAt - (2 + 7) - (2 + 7) - (2 + 304);
    std::string flipped = bytes;
    flipped[bytes.size() - 5] ^= 0x10; // a frame delta of the stream
    std::string unnamedParts = bytes;
    // The parts count follows 8 bytes of steps, 4 of checksum and 8 of seed. With a count of 3,
    // the stream's length byte 0x28 would pass for the length of a third name and the stream would
    // be misread, so the checkpoints must be held against the count before the stream is reached.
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
        // Only the start is compared, because the message goes on with the CRC-32 worked out from
        // the stream, which the cases do not spell out.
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
    // Without checkpoints there are no digests to disagree with the changed parts, so the refusal
    // can only be about the names.
    tooManyParts.checkpoints.clear();
    tooManyParts.parts.assign(256, "p");
    Replay longPart = exampleVersion3();
    longPart.checkpoints.clear();
    longPart.parts = {std::string(256, 'p')};
    Replay looseCheckpoint = exampleVersion3();
    // One byte too many for two parts' digests. Messages count checkpoints from 1, so index 1 is
    // reported as checkpoint 2.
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
    // Counted back from the end: the stream, its length (8), the parts' names (12), the seed (8),
    // the checksum (4) and the steps themselves (8).
    const std::size_t stepsAt = bytes.size() - replay.stream.size() - 8 - 12 - 8 - 4 - 8;
    ASSERT_EQ(bytes.substr(stepsAt, 8), std::string("\x0b\0\0\0\0\0\0\0", 8));
    bytes[stepsAt] = '\x0c';
    // Decoding accepts the changed count, since the checksum covers the stream alone; the mismatch
    // comes out only in checkSteps, which is told how many steps the stream ran.
    const Replay stretched = ReplayFile::decode(bytes, "x.replay");
    EXPECT_EQ(stretched.statedSteps, std::optional<std::uint64_t>(12));
    // checkSteps gets the decoded replay and not its bytes, yet has to name the same byte that was
    // patched here.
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
        // 12345 is no step count of these replays; with no stated steps, whatever count is passed
        // goes through.
        EXPECT_EQ(messageOf([&] { ReplayFile::checkSteps(decoded, 12345, "x.replay"); }), "(nothing thrown)");
    }
}

TEST(ReplayFile, DecodingTakenBytesGivesWhatDecodingACopyGives)
{
    const std::string bytes = ReplayFile::encode(example());
    // A copy to give away, so that bytes is still whole for the second decode in the same
    // expression.
    std::string taken = bytes;
    EXPECT_TRUE(same(ReplayFile::decode(std::move(taken), "x.replay"), ReplayFile::decode(bytes, "x.replay")));
    // The refusals must agree as well: the temporary is passed as bytes decode may take, while
    // decodeError passes a const string.
    EXPECT_EQ(messageOf([&] { ReplayFile::decode(bytes.substr(0, bytes.size() - 1) + "", "x.replay"); }),
              decodeError(bytes.substr(0, bytes.size() - 1)));
}
