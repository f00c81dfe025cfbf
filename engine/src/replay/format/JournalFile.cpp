/*
 * Writes a recording's journal piece by piece and rebuilds a replay from whatever part of it is
 * intact. A journal is the magic, a length-prefixed header with its CRC, then entries of kind,
 * length, payload and CRC. The append functions leave the CRC blank, so seal has to run over the
 * entries before recover can accept them. recover reads entries up to the first that fails, then
 * trims and closes the stream they add up to.
 */
#include "replay/format/JournalFile.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/LittleEndian.hpp>

#include "replay/format/Checksum.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Korvex::journal {
namespace {

constexpr std::size_t lengthSize = 4;
constexpr std::size_t crcSize = 4;
constexpr char streamKind = 'S';
constexpr char checkpointKind = 'C';
constexpr char frameKind = 'F';

std::uint32_t uint32At(const std::string& bytes, std::size_t at)
{
    return littleEndian::load<std::uint32_t>(bytes.data() + at);
}

std::uint32_t crcOf(const char* bytes, std::size_t size)
{
    return crc32(bytes, size);
}

// Adds 9 bytes around the payload, so 10 bytes take 19. The last four are zeros that hold the
// place of the CRC until seal fills it in.
void appendEntry(std::string& out, char kind, const char* bytes, std::size_t size)
{
    out += kind;
    littleEndian::append<lengthSize>(out, size);
    out.append(bytes, size);
    out.append(crcSize, '\0');
}

} // namespace

const std::string magic("KVXJOURN", 8);
const std::string extension = ".replay-journal";

// Encodes a copy without stream, digest or checkpoints, as those come from the entries or are
// settled in recover. The CRC covers the encoded header, not the magic or the length.
std::string begin(const Replay& header)
{
    Replay bare = header;
    bare.stream.clear();
    bare.digest.clear();
    bare.checkpoints.clear();
    bare.recovered = false;
    const std::string encoded = ReplayFile::encode(bare);
    std::string out = magic;
    littleEndian::append<lengthSize>(out, encoded.size());
    out += encoded;
    littleEndian::append<crcSize>(out, crcOf(encoded.data(), encoded.size()));
    return out;
}

void appendStreamEntry(std::string& out, const char* bytes, std::size_t size)
{
    appendEntry(out, streamKind, bytes, size);
}

void appendCheckpointEntry(std::string& out, const std::string& digest)
{
    appendEntry(out, checkpointKind, digest.data(), digest.size());
}

void appendFrameEntry(std::string& out, std::uint32_t frame)
{
    std::string bytes;
    littleEndian::append<4>(bytes, frame);
    appendEntry(out, frameKind, bytes.data(), bytes.size());
}

// The buffer must start at an entry, so begin's output cannot be in it. Each CRC covers kind,
// length and payload: for 10 bytes of payload it covers 15, sits at offset 15, and the next entry
// starts at 19. An incomplete tail is left alone, and sealing twice gives the same bytes.
void seal(std::string& entries)
{
    std::size_t at = 0;
    while (entries.size() - at >= 1 + lengthSize + crcSize) {
        const std::size_t whole = 1 + lengthSize + uint32At(entries, at + 1);
        if (entries.size() - at - crcSize < whole)
            break;
        littleEndian::store<crcSize>(&entries[at + whole], crcOf(entries.data() + at, whole));
        at += whole + crcSize;
    }
}

// Damage to the magic or header throws, as nothing can be rebuilt without them; a cut or damaged
// entry merely ends the reading.
Recovered recover(const std::string& bytes, const std::string& file)
{
    if (bytes.compare(0, magic.size(), magic) != 0)
        throw std::runtime_error(bytes.size() < magic.size() ? "it ends before its first 8 bytes"
                                                             : "it does not begin as a journal");
    std::size_t at = magic.size();
    if (bytes.size() - at < lengthSize)
        throw std::runtime_error("it ends inside its header");
    const std::uint32_t headerSize = uint32At(bytes, at);
    at += lengthSize;
    if (bytes.size() - at < std::size_t{headerSize} + crcSize)
        throw std::runtime_error("it ends inside its header");
    const std::string encoded = bytes.substr(at, headerSize);
    if (uint32At(bytes, at + headerSize) != crcOf(encoded.data(), encoded.size()))
        throw std::runtime_error("its header is damaged");
    at += headerSize + crcSize;
    Recovered recovered;
    Replay& replay = recovered.replay;
    replay = ReplayFile::decode(encoded, file);
    // The frames the journal says the recording reached.
    std::uint64_t reached = 0;

    // Whole entries, up to the first that is cut or damaged.
    while (bytes.size() - at >= 1 + lengthSize + crcSize) {
        const char kind = bytes[at];
        const std::uint32_t size = uint32At(bytes, at + 1);
        // The fixed 9 bytes come off the remaining count, which the loop has checked, so nothing
        // is added to a size from the file before it is known to fit.
        if (bytes.size() - at - 1 - lengthSize - crcSize < size)
            break;
        const std::size_t whole = 1 + lengthSize + size;
        if (uint32At(bytes, at + whole) != crcOf(bytes.data() + at, whole))
            break;
        const char* payload = bytes.data() + at + 1 + lengthSize;
        if (kind == streamKind)
            replay.stream.append(payload, size);
        else if (kind == checkpointKind)
            replay.checkpoints.emplace_back(payload, size);
        else if (kind == frameKind && size == 4)
            reached = std::max<std::uint64_t>(reached, uint32At(bytes, at + 1 + lengthSize));
        else
            break;
        at += whole + crcSize;
    }

    // Entries hold whole records, but a stream that breaks anyway keeps
    // what comes before the break.
    const auto nothingKept = [](const DemoStream::Entry&) {};
    DemoStream::Walk walk = DemoStream::walk(replay.stream, nothingKept);
    // A record begun at byte 40 and cut at 47 shrinks the stream to 40. A break in the header
    // leaves nothing to keep, and the check for completeness below throws.
    if (walk.broken && std::string(walk.broken->part) != "the header") {
        replay.stream.resize(static_cast<std::size_t>(walk.broken->partStart));
        walk = DemoStream::walk(replay.stream, nothingKept);
    }
    // Taken before closeAt, which may append a record that was not in the journal.
    recovered.journaledBytes = replay.stream.size();

    // A checkpoint was taken once the recording had run to its step, so
    // the checkpoints show how far it ran as well as the frame entries do
    // (and are all that says so in a journal written before there were
    // frame entries). The stream is closed there, as a stop would have.
    reached = std::max<std::uint64_t>(reached,
                                      replay.checkpoints.size() * std::uint64_t{replay.checkpointInterval});
    // Three checkpoints 600 steps apart mean at least 1800 steps were reached. closeAt returns
    // true only when it added a record, and only then is the walk out of date.
    if (reached > 0 &&
        DemoStream::closeAt(replay.stream, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                               reached, std::numeric_limits<std::uint32_t>::max()))))
        walk = DemoStream::walk(replay.stream, nothingKept);
    if (!walk.complete())
        throw std::runtime_error("it holds no whole start of a recording");

    // The min keeps resize from adding empty checkpoints; it only drops those beyond the steps the
    // stream holds.
    replay.checkpoints.resize(std::min(replay.checkpoints.size(), replay.reachableCheckpoints(walk.steps)));
    replay.version = ReplayFile::version;
    replay.statedSteps.reset();
    replay.recovered = true;
    replay.digest.clear();
    return recovered;
}

} // namespace Korvex::journal
