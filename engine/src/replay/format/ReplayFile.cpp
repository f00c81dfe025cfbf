/*
 * Turns a replay into its file bytes and back. Encoding checks fields against the width of their
 * length prefixes and appends them in a fixed order, later layout versions putting theirs before
 * the stream. Decoding runs a FieldReader over the same order, finds where the stream stands,
 * compares its CRC when one is stored, and then takes the stream out. Step counts are compared
 * apart, in checkSteps(), once a caller knows how many a playback runs. A field added or moved has
 * to change in encode(), decodeFixedPart() and, when it stands before the steps, stepsOffset().
 */
#include <Korvex/ReplayFile.hpp>

#include <Korvex/DemoStream.hpp>
#include <Korvex/LittleEndian.hpp>
#include <Korvex/PrintableText.hpp>

#include "replay/format/BuildFields.hpp"
#include "replay/format/Checksum.hpp"
#include "replay/format/ReplayFileLayout.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>

// The layout in both directions, as ReplayFile.md beside this file describes
// it; reading files from the disk is in ReplayFileReading.cpp, writing them in
// ReplayFileWriting.cpp.

namespace Korvex {
namespace {

// The largest value of a 1-byte length prefix; build fields and part names are held to it as well.
constexpr std::size_t maxGameName = std::numeric_limits<std::uint8_t>::max();
// The largest value of a 2-byte length prefix, for the end digest and for each checkpoint.
constexpr std::size_t maxDigest = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t maxParts = std::numeric_limits<std::uint8_t>::max();
constexpr std::uint8_t recoveredFlag = 1;

std::string hex32(std::uint32_t value)
{
    // Eight hex digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Whether a checkpoint is `parts` digests, each a 2-byte length and that
// many bytes, and nothing more; the digests go to `digests` when given.
bool walkParts(const std::string& checkpoint, std::size_t parts, std::vector<std::string>* digests)
{
    // Stays at or below the checkpoint's size throughout, so the subtractions below cannot wrap
    // around. For two parts, the bytes 01 00 41 00 00 move it to 3 and then to 5, the size, and
    // the checkpoint is accepted.
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts; ++i) {
        if (checkpoint.size() - at < 2)
            return false;
        const std::size_t length = littleEndian::load<std::uint16_t>(checkpoint.data() + at);
        at += 2;
        if (checkpoint.size() - at < length)
            return false;
        // Digests found before a later part fails stay in the vector, so a caller has to discard
        // it when the result is false.
        if (digests)
            digests->push_back(checkpoint.substr(at, length));
        at += length;
    }
    // Bytes left over fail as well. With zero parts, only an empty checkpoint passes.
    return at == checkpoint.size();
}

bool holdsParts(const std::string& checkpoint, std::size_t parts)
{
    return walkParts(checkpoint, parts, nullptr);
}

// Reads the fields of a file one after the other, and says where it broke.
// `fileBytes` may be only the first part of a file of `fileSize` bytes, or a
// window on it that `fetch` moves (replayLayout::Fetch).
class FieldReader {
  public:
    using Fetch = replayLayout::Fetch;

    // The byte string and the file name are kept by reference, so both must outlive the reader.
    // That is also how a fetch that changes the string in place is seen here.
    FieldReader(const std::string& fileBytes, std::uint64_t fileSize, const std::string& fileName,
                Fetch more = {})
        : bytes(fileBytes), end(fileSize), file(fileName), fetch(std::move(more))
    {
    }

    template <std::size_t Size> std::uint64_t number(const char* field)
    {
        // Has to come before inWindow() is used: it may move the window, and with it the place of
        // the field in the bytes.
        need(Size, field);
        const std::uint64_t value = littleEndian::load<std::uint64_t, Size>(bytes.data() + inWindow());
        at += Size;
        return value;
    }

    std::string text(std::uint64_t size, const char* field)
    {
        need(size, field);
        std::string value = bytes.substr(inWindow(), static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
        return value;
    }

    // Counted from the start of the file, not of the window. Callers take it before reading a
    // field so that an error can point at the field's first byte.
    std::size_t offset() const { return at; }
    std::uint64_t fileEnd() const { return end; }
    // The file's first bytes, before any field is read.
    const std::string& bytesRead() const { return bytes; }

    [[noreturn]] void fail(std::uint64_t offset, const std::string& reason) const
    {
        throw ReplayFileError(file, offset, reason);
    }

    // The error stands at the file's end, where bytes ran out, while the message tells where the
    // field began. A 4-byte field at byte 10 of a 12-byte file is reported at byte 12.
    [[noreturn]] void cutShort(std::uint64_t size, const char* field) const
    {
        std::ostringstream reason;
        reason << "cut short: " << field << " takes " << size << " bytes from byte " << at
               << ", but the file ends at byte " << end;
        fail(end, reason.str());
    }

  private:
    // Holds as long as the window begins no later than the next field, which is what a fetch has
    // to keep to.
    std::size_t inWindow() const { return static_cast<std::size_t>(at - windowStart); }

    // The bytes given hold the whole file, or as much of its start as the
    // fields read from it take; what the file cannot hold is never fetched.
    void need(std::uint64_t size, const char* field)
    {
        // Compared by subtraction, since adding a huge size read from the file to the offset could
        // overflow.
        if (size <= bytes.size() - inWindow())
            return;
        if (fetch && size <= end - at)
            windowStart = fetch(at, at + size);
        // Reached with too few bytes when there is no fetch, when the field runs past the file's
        // end, or when the fetch brought less than asked.
        if (size > bytes.size() - inWindow())
            cutShort(size, field);
    }

    const std::string& bytes;
    std::uint64_t end;
    const std::string& file;
    Fetch fetch;
    // The file byte the next field begins at; it moves only after a field has been read in full.
    std::size_t at = 0;
    std::uint64_t windowStart = 0;
};

// Reads the magic number and the version; returns the version.
std::uint64_t readStart(FieldReader& in)
{
    // Looks at the start of the bytes given, so it must run before any fetch could move the
    // window.
    if (!ReplayFile::looksLikeReplay(in.bytesRead()))
        in.fail(0, "not a replay file (it does not begin with the replay magic number)");
    in.text(ReplayFile::magic.size(), "the magic number");

    const std::size_t versionAt = in.offset();
    const std::uint64_t fileVersion = in.number<2>("the format version");
    // Refused before any other field is read, because a newer layout may place its fields
    // differently.
    if (fileVersion > ReplayFile::version)
        in.fail(versionAt, "replay format version " + std::to_string(fileVersion) +
                               " is newer than this program reads (version " +
                               std::to_string(ReplayFile::version) + ")");
    if (fileVersion == 0)
        in.fail(versionAt, "replay format version 0 does not exist");
    return fileVersion;
}

} // namespace

namespace replayLayout {

// Needs just the magic number and the 2 version bytes. The reader is thrown away, so
// decodeFixedPart() later begins again at byte 0 and repeats these checks.
void checkStart(const std::string& bytes, std::uint64_t fileSize, const std::string& file)
{
    FieldReader in(bytes, fileSize, file);
    readStart(in);
}

// Reads the fields in the order encode() writes them. A version 1 file goes from the digest
// straight to the stream's length; later versions have their blocks in between. The stream itself
// is located but not read, which lets a caller stop here for the fixed part alone.
Layout decodeFixedPart(const std::string& bytes, std::uint64_t fileSize, const std::string& file, Fetch fetch)
{
    FieldReader in(bytes, fileSize, file, std::move(fetch));
    const std::uint64_t fileVersion = readStart(in);

    Layout layout;
    Replay& replay = layout.replay;
    const std::size_t rateAt = in.offset();
    replay.stepsPerSecond = static_cast<std::uint32_t>(in.number<4>("the steps per second"));
    if (replay.stepsPerSecond == 0)
        in.fail(rateAt, "a replay recorded at 0 steps per second");
    // The inner call reads the length and moves the reader on before text() starts, so the length
    // prefix and its bytes are taken in file order.
    replay.game = in.text(in.number<1>("the length of the game's name"), "the game's name");
    replay.digest = in.text(in.number<2>("the length of the digest"), "the digest");
    replay.version = static_cast<std::uint16_t>(fileVersion);
    if (fileVersion >= 2) {
        const std::size_t flagsAt = in.offset();
        const std::uint64_t flags = in.number<1>("the flags");
        // Any bit besides the lowest refuses the file: flags of 3 leave 2 after the mask and fail,
        // while 0 and 1 pass.
        if ((flags & ~static_cast<std::uint64_t>(recoveredFlag)) != 0)
            in.fail(flagsAt, "unknown flags " + std::to_string(flags) + " (this program knows only 1, recovered)");
        replay.recovered = (flags & recoveredFlag) != 0;
        for (const BuildField& each : buildFields)
            replay.build.*each.field = in.text(in.number<1>("the length of a build field"), each.name);
        replay.recordedAt = in.number<8>("the time the recording began");
        const std::size_t intervalAt = in.offset();
        replay.checkpointInterval = static_cast<std::uint32_t>(in.number<4>("the steps between checkpoints"));
        const std::uint64_t count = in.number<4>("the number of checkpoints");
        // An interval of 0 is accepted when there are no checkpoints, which is what encode()
        // allows too.
        if (count != 0 && replay.checkpointInterval == 0)
            in.fail(intervalAt, std::to_string(count) + " checkpoints 0 steps apart");
        // Each checkpoint takes at least its length, so a count the file
        // cannot hold sets nothing aside beyond the file's size; reading
        // then runs into the file's end.
        replay.checkpoints.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(count, (in.fileEnd() - in.offset()) / 2)));
        // Kept because the parts are named after the checkpoints: whether a checkpoint fits them
        // can be told only later, and the error should still point at that checkpoint.
        const std::size_t checkpointsAt = in.offset();
        for (std::uint64_t i = 0; i < count; ++i)
            replay.checkpoints.push_back(in.text(in.number<2>("the length of a checkpoint"), "a checkpoint"));

        if (fileVersion >= 3) {
            // Taken as stated here; checkSteps() compares it with a playback.
            replay.statedSteps = in.number<8>("the steps of the stream");
            layout.checksumAt = in.offset();
            layout.checksum = static_cast<std::uint32_t>(in.number<4>("the stream's checksum"));
            replay.seed = in.number<8>("the seed");
            const std::uint64_t parts = in.number<1>("the number of parts");
            for (std::uint64_t i = 0; i < parts; ++i)
                replay.parts.push_back(in.text(in.number<1>("the length of a part's name"), "a part's name"));
            // Walks over the checkpoints again by their sizes. If the first is 5 bytes long, the
            // second begins 2 + 5 = 7 bytes further on.
            std::size_t checkpointAt = checkpointsAt;
            // Without named parts, a checkpoint's bytes are taken as they are, with no structure
            // expected.
            for (std::size_t i = 0; !replay.parts.empty() && i < replay.checkpoints.size(); ++i) {
                if (!holdsParts(replay.checkpoints[i], replay.parts.size()))
                    in.fail(checkpointAt, "checkpoint " + std::to_string(i + 1) + " does not hold the " +
                                              std::to_string(replay.parts.size()) +
                                              " parts' digests the file names");
                checkpointAt += 2 + replay.checkpoints[i].size();
            }
        }
    }

    layout.streamLength = in.number<8>("the length of the stream");
    layout.streamAt = in.offset();
    // The stream has to fill the rest exactly. In a 100-byte file whose stream begins at byte 60,
    // 40 are left: a stated length of 50 is cut short, and one of 30 fails at byte 90 for the 10
    // bytes that follow.
    const std::uint64_t left = fileSize - layout.streamAt;
    if (layout.streamLength > left)
        in.cutShort(layout.streamLength, "the stream");
    if (layout.streamLength < left)
        in.fail(layout.streamAt + layout.streamLength,
                std::to_string(left - layout.streamLength) +
                    " bytes follow the stream, which the file says ends at byte " +
                    std::to_string(layout.streamAt + layout.streamLength));
    return layout;
}

} // namespace replayLayout

namespace {

using replayLayout::Layout;

// A stream whose bytes are not those the file was written with: one bit
// flipped in a frame delta can stretch a replay by hours of idle steps that
// still end where the digest says.
void checkChecksum(const Layout& layout, const char* stream, std::size_t size, const std::string& file)
{
    // Versions 1 and 2 store no checksum, so their streams pass unchecked.
    if (!layout.checksum)
        return;
    const std::uint32_t found = crc32(stream, size);
    if (found != *layout.checksum)
        throw ReplayFileError(file, layout.checksumAt,
                              "the stream's CRC-32 is " + hex32(found) + ", but the file stores " +
                                  hex32(*layout.checksum) + ": the stream is not the one saved");
}

// Where a version 3 replay's steps stand in its file.
std::uint64_t stepsOffset(const Replay& replay)
{
    // Mirrors encode() field by field: magic number, version, steps per second, game, digest and
    // flags. With an empty game name and digest that is 8 + 2 + 4 + 1 + 2 + 1 = 18 bytes.
    std::uint64_t at =
        ReplayFile::magic.size() + 2 + 4 + 1 + replay.game.size() + 2 + replay.digest.size() + 1;
    for (const BuildField& each : buildFields)
        at += 1 + (replay.build.*each.field).size();
    // The time the recording began, the steps between checkpoints and the number of checkpoints.
    at += 8 + 4 + 4;
    for (const std::string& checkpoint : replay.checkpoints)
        at += 2 + checkpoint.size();
    return at;
}

} // namespace

const std::string ReplayFile::magic("KVXRPLAY", 8);
const std::string ReplayFile::extension = ".replay";

// The message shows the name with control characters escaped, while the stored file name stays as
// it was given.
ReplayFileError::ReplayFileError(const std::string& file, std::uint64_t offset, const std::string& reason)
    : std::runtime_error(printableName(file) + ", byte " + std::to_string(offset) + ": " + reason),
      fileName(file), byteOffset(offset), why(reason)
{
}

namespace {

// Called before a length is appended, since a longer one would lose its high bytes in the prefix
// and shift every field after it.
void checkLength(std::size_t size, std::size_t most, const char* what)
{
    if (size > most)
        throw std::runtime_error(std::string("A replay's ") + what + " takes at most " + std::to_string(most) +
                                 " bytes, not " + std::to_string(size));
}

} // namespace

// The inverse of splitParts(). The digests "ab" and "" become 02 00 61 62 00 00; an empty digest
// still takes its length, so the count of parts is kept.
std::string ReplayFile::joinParts(const std::vector<std::string>& digests)
{
    std::string checkpoint;
    for (const std::string& digest : digests) {
        if (digest.size() > std::numeric_limits<std::uint16_t>::max())
            throw std::runtime_error("A part's digest holds at most 65535 bytes, not " +
                                     std::to_string(digest.size()));
        littleEndian::append<2>(checkpoint, digest.size());
        checkpoint += digest;
    }
    return checkpoint;
}

// Gives nothing unless the checkpoint is exactly that many digests. Zero parts of an empty
// checkpoint give an empty list, not nullopt.
std::optional<std::vector<std::string>> ReplayFile::splitParts(const std::string& checkpoint, std::size_t parts)
{
    std::vector<std::string> digests;
    if (!walkParts(checkpoint, parts, &digests))
        return std::nullopt;
    return digests;
}

// The replay's own version chooses the layout, and fields which that layout lacks are left out
// without an error: version 1 writes no checkpoints, build fields or seed. Values that would not
// fit or that decoding would refuse throw, and the caller then gets no bytes at all.
std::string ReplayFile::encode(const Replay& replay)
{
    if (replay.version < 1 || replay.version > version)
        throw std::runtime_error("Cannot write a replay in layout version " + std::to_string(replay.version) +
                                 "; this program writes versions 1 to " + std::to_string(version));
    checkLength(replay.game.size(), maxGameName, "game name");
    checkLength(replay.digest.size(), maxDigest, "digest");
    std::string bytes = magic;
    littleEndian::append<2>(bytes, replay.version);
    littleEndian::append<4>(bytes, replay.stepsPerSecond);
    littleEndian::append<1>(bytes, replay.game.size());
    bytes += replay.game;
    littleEndian::append<2>(bytes, replay.digest.size());
    bytes += replay.digest;
    if (replay.version >= 2) {
        littleEndian::append<1>(bytes, replay.recovered ? recoveredFlag : 0);
        for (const BuildField& each : buildFields) {
            const std::string& field = replay.build.*each.field;
            checkLength(field.size(), maxGameName, each.name);
            littleEndian::append<1>(bytes, field.size());
            bytes += field;
        }
        littleEndian::append<8>(bytes, replay.recordedAt);
        // decodeFixedPart() refuses such a file, so it is not written in the first place.
        if (!replay.checkpoints.empty() && replay.checkpointInterval == 0)
            throw std::runtime_error("A replay with checkpoints needs the steps between them (not 0)");
        if (replay.checkpoints.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::runtime_error("A replay holds at most 4294967295 checkpoints");
        littleEndian::append<4>(bytes, replay.checkpointInterval);
        littleEndian::append<4>(bytes, replay.checkpoints.size());
        for (const std::string& checkpoint : replay.checkpoints) {
            checkLength(checkpoint.size(), maxDigest, "checkpoint");
            littleEndian::append<2>(bytes, checkpoint.size());
            bytes += checkpoint;
        }
    }
    if (replay.version >= 3) {
        if (replay.parts.size() > maxParts)
            throw std::runtime_error("A replay names at most " + std::to_string(maxParts) + " parts, not " +
                                     std::to_string(replay.parts.size()));
        // The same check as in decoding, made here while the recording is still in memory. It is
        // skipped when no parts are named.
        for (std::size_t i = 0; !replay.parts.empty() && i < replay.checkpoints.size(); ++i)
            if (!holdsParts(replay.checkpoints[i], replay.parts.size()))
                throw std::runtime_error("A replay's checkpoint " + std::to_string(i + 1) +
                                         " does not hold the " + std::to_string(replay.parts.size()) +
                                         " parts' digests it names");
        // The steps are counted from the stream itself, not copied from statedSteps, so a replay
        // whose stream was changed is written with a matching count. The callback does nothing
        // because just the total is needed.
        const DemoStream::Walk walk = DemoStream::walk(replay.stream, [](const DemoStream::Entry&) {});
        littleEndian::append<8>(bytes, walk.steps);
        littleEndian::append<4>(bytes, crc32(replay.stream.data(), replay.stream.size()));
        littleEndian::append<8>(bytes, replay.seed);
        littleEndian::append<1>(bytes, replay.parts.size());
        for (const std::string& part : replay.parts) {
            checkLength(part.size(), maxGameName, "part name");
            littleEndian::append<1>(bytes, part.size());
            bytes += part;
        }
    }
    // Comes last in every version, right before the stream, so that the fixed part ends with it.
    littleEndian::append<8>(bytes, replay.stream.size());
    bytes += replay.stream;
    return bytes;
}

bool ReplayFile::looksLikeReplay(const std::string& bytes)
{
    // Bytes shorter than the magic number, even none, compare unequal and give false.
    return bytes.compare(0, magic.size(), magic) == 0;
}

Replay ReplayFile::decode(const std::string& bytes, const std::string& file)
{
    Layout layout = replayLayout::decodeFixedPart(bytes, bytes.size(), file);
    // decodeFixedPart() has made sure the stream runs to the end of the bytes, so what lies after
    // streamAt is the whole stream.
    checkChecksum(layout, bytes.data() + layout.streamAt, bytes.size() - layout.streamAt, file);
    layout.replay.stream = bytes.substr(layout.streamAt);
    // A member of a local is not moved by a plain return, so without the move the stream and
    // checkpoints would be copied.
    return std::move(layout.replay);
}

// Does the same as the other overload but turns the caller's buffer into the stream, so that a
// large stream is not held twice.
Replay ReplayFile::decode(std::string&& bytes, const std::string& file)
{
    Layout layout = replayLayout::decodeFixedPart(bytes, bytes.size(), file);
    checkChecksum(layout, bytes.data() + layout.streamAt, bytes.size() - layout.streamAt, file);
    // Has to follow the checksum, whose offsets count from the file's start. Afterwards the size
    // is the stream's alone: with 8 MB before a 2 MB stream, the test below compares 8 with 2 and
    // gives the spare room back.
    bytes.erase(0, layout.streamAt);
    // Checkpoints may make most of a file: its buffer, now the stream's,
    // is not kept at the size of the whole file twice over.
    if (layout.streamAt > bytes.size())
        bytes.shrink_to_fit();
    layout.replay.stream = std::move(bytes);
    return std::move(layout.replay);
}

// Replays without a stated count, such as those decoded from versions 1 and 2, pass. On a mismatch
// the offset is worked out from the replay's fields, which must therefore still be as they were
// read.
void ReplayFile::checkSteps(const Replay& replay, std::uint64_t playbackSteps, const std::string& file)
{
    if (!replay.statedSteps || *replay.statedSteps == playbackSteps)
        return;
    throw ReplayFileError(file, stepsOffset(replay),
                          "the stream runs " + std::to_string(playbackSteps) +
                              " steps, but the file stores " + std::to_string(*replay.statedSteps));
}

} // namespace Korvex
