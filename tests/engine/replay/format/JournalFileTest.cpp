#include "engine/input/InputManagerScenarios.hpp"
#include "support/Errors.hpp"

#include "replay/format/JournalFile.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/ReplayFile.hpp>

#include <boost/crc.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace journal = Korvex::journal;
using Korvex::DemoStream;
using Korvex::Replay;
using Korvex::ReplayFile;
using KorvexTest::messageOf;

namespace {

// The 40-byte example: its snapshot ends at byte 13, and records stand at
// frame 0 (from byte 13), 3 (25), 6 (31) and, closing it, 10 (37).
const std::string& example()
{
    static const std::string stream = KorvexTest::recordAxisHeldInFramesThreeToFive();
    return stream;
}

Replay header()
{
    Replay replay;
    replay.game = "Walker";
    replay.stepsPerSecond = 60;
    replay.build = {"0.1.0", "1", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"};
    replay.recordedAt = 1798687191744;
    replay.checkpointInterval = 2;
    replay.seed = 77;
    return replay;
}

std::string littleEndian32(std::uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t crcOf(const std::string& bytes)
{
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

// One entry as the layout has it, written out by hand.
std::string entryBytes(char kind, const std::string& bytes)
{
    const std::string entry =
        std::string(1, kind) + littleEndian32(static_cast<std::uint32_t>(bytes.size())) + bytes;
    return entry + littleEndian32(crcOf(entry));
}

// A stream entry of the example's bytes [from, to), sealed.
std::string streamEntry(std::size_t from, std::size_t to)
{
    std::string entries;
    journal::appendStreamEntry(entries, example().data() + from, to - from);
    journal::seal(entries);
    return entries;
}

} // namespace

// The bytes are the layout's, and recovery gives back what the entries hold:
// the stream closed at the frame reached, every checkpoint a playback of it
// reaches, the header's fields, and nothing of the end a recording that
// ended early never had.
TEST(JournalFile, AJournalRecoversTheRecordingItsEntriesHold)
{
    Replay described = header();
    described.digest = "end";
    described.checkpoints = {"left out"};
    described.stream = example();
    const std::string start = journal::begin(described);

    Replay bare = header();
    const std::string encoded = ReplayFile::encode(bare);
    EXPECT_EQ(start, "KVXJOURN" + littleEndian32(static_cast<std::uint32_t>(encoded.size())) + encoded +
                         littleEndian32(crcOf(encoded)))
        << "a header of no stream, digest or checkpoints, sealed with its CRC-32";

    std::string entries;
    journal::appendStreamEntry(entries, example().data(), 25);
    journal::appendCheckpointEntry(entries, "c2");
    journal::appendStreamEntry(entries, example().data() + 25, 12);
    journal::appendCheckpointEntry(entries, "c4");
    journal::appendCheckpointEntry(entries, "c6");
    journal::appendFrameEntry(entries, 8);
    journal::seal(entries);
    EXPECT_EQ(entries, entryBytes('S', example().substr(0, 25)) + entryBytes('C', "c2") +
                           entryBytes('S', example().substr(25, 12)) + entryBytes('C', "c4") +
                           entryBytes('C', "c6") + entryBytes('F', littleEndian32(8)));

    const journal::Recovered recovered = journal::recover(start + entries, "w.replay-journal");
    const Replay& replay = recovered.replay;
    EXPECT_EQ(recovered.journaledBytes, 37u);
    EXPECT_EQ(replay.stream, example().substr(0, 37) + std::string("\x01\x00\x00", 3))
        << "closed at frame 8, the one after the record at frame 6 and one more";
    EXPECT_EQ(DemoStream::walk(replay.stream).steps, 9u);
    EXPECT_EQ(replay.checkpoints, (std::vector<std::string>{"c2", "c4", "c6"}));
    EXPECT_TRUE(replay.recovered);
    EXPECT_TRUE(replay.digest.empty());
    EXPECT_EQ(replay.version, ReplayFile::version);
    EXPECT_FALSE(replay.statedSteps) << "a recovered replay's steps are its stream's";
    EXPECT_EQ(replay.game, "Walker");
    EXPECT_EQ(replay.stepsPerSecond, 60u);
    EXPECT_EQ(replay.build, bare.build);
    EXPECT_EQ(replay.recordedAt, bare.recordedAt);
    EXPECT_EQ(replay.checkpointInterval, 2u);
    EXPECT_EQ(replay.seed, 77u);

    // A checkpoint was taken once the recording had run to its step: the
    // one of step 6 says it ran further than the last frame entry does.
    const std::string behind = streamEntry(0, 31) + entryBytes('C', "c2") + entryBytes('C', "c4") +
                               entryBytes('C', "c6") + entryBytes('F', littleEndian32(4));
    const journal::Recovered byCheckpoints = journal::recover(start + behind, "w.replay-journal");
    EXPECT_EQ(byCheckpoints.replay.stream, example().substr(0, 31) + std::string("\x02\x00\x00", 3))
        << "closed at frame 6, the one after the record at frame 3 and two more";
    EXPECT_EQ(byCheckpoints.replay.checkpoints.size(), 3u);
}

// Whatever follows the first entry that is cut, damaged, of a kind unknown
// or of the wrong size is not read: a power cut can leave anything there.
// A stream entry that breaks off inside a record keeps the records before.
TEST(JournalFile, ReadingStopsAtTheFirstEntryThatCannotBeTrusted)
{
    const std::string start = journal::begin(header());
    const std::string first = streamEntry(0, 31);
    const std::string last = streamEntry(31, 37);
    std::string damaged = last;
    damaged[7] = static_cast<char>(damaged[7] ^ 0x40);

    struct Case {
        const char* what;
        std::string after; // what follows the entry of bytes [0, 31)
        std::size_t kept;
    };
    const Case cases[] = {
        {"the whole journal", last, 37},
        {"zeros after it", last + std::string(64, '\0'), 37},
        {"the last entry cut short", last.substr(0, last.size() - 1), 31},
        {"the last entry damaged", damaged, 31},
        {"an entry of a kind unknown first", entryBytes('X', "?") + last, 31},
        {"a frame entry of 3 bytes first", entryBytes('F', "abc") + last, 31},
        {"an entry holding half a record", streamEntry(31, 34), 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const journal::Recovered recovered = journal::recover(start + first + c.after, "w.replay-journal");
        EXPECT_EQ(recovered.replay.stream, example().substr(0, c.kept));
        EXPECT_EQ(recovered.journaledBytes, c.kept);
    }
}

// A journal that holds nothing usable says why, and names the file when its
// header is no replay file.
TEST(JournalFile, AJournalThatHoldsNothingUsableSaysWhy)
{
    const std::string start = journal::begin(header());
    std::string damagedHeader = start;
    damagedHeader[20] = static_cast<char>(damagedHeader[20] ^ 1);
    const std::string notAReplay =
        "KVXJOURN" + littleEndian32(7) + "garbage" + littleEndian32(crcOf("garbage"));

    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"nothing", "", "it ends before its first 8 bytes"},
        {"something else", "KVXRPLAY and more", "it does not begin as a journal"},
        {"no header length", "KVXJOURN\x10", "it ends inside its header"},
        {"a header cut short", start.substr(0, start.size() - 1), "it ends inside its header"},
        {"a damaged header", damagedHeader, "its header is damaged"},
        {"a header that is no replay file", notAReplay,
         "w.replay-journal, byte 0: not a replay file (it does not begin with the replay magic number)"},
        {"a header alone", start, "it holds no whole start of a recording"},
        {"half a snapshot", start + streamEntry(0, 7), "it holds no whole start of a recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageOf([&] { journal::recover(c.bytes, "w.replay-journal"); }), c.message);
    }
}
