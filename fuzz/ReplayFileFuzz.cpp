// Reads arbitrary bytes as a replay file, then walks the demo stream it
// holds. A refusal is a ReplayFileError at a byte inside the file; anything
// else that escapes, and any sanitizer report, is a finding. Whatever is
// accepted must be written back byte for byte, and the walk must account for
// every byte of its stream.

#include <Korvex/DemoStream.hpp>
#include <Korvex/ReplayFile.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Korvex::Replay replay;
    try {
        replay = Korvex::ReplayFile::decode(bytes, "fuzz.replay");
    } catch (const Korvex::ReplayFileError& error) {
        if (error.offset() > size || error.file() != "fuzz.replay")
            __builtin_trap();
        return 0;
    }
    if (!Korvex::ReplayFile::looksLikeReplay(bytes) || Korvex::ReplayFile::encode(replay) != bytes)
        __builtin_trap();

    const Korvex::DemoStream::Walk walk = Korvex::DemoStream::walk(replay.stream);
    if (walk.bytes != replay.stream.size() || walk.complete() == walk.broken.has_value())
        __builtin_trap();
    // Records in stream order, each inside the stream; the snapshot first,
    // then one per playback step at most, all before the playback's end.
    std::uint64_t lastOffset = 0;
    std::int64_t lastStep = -2;
    for (const Korvex::DemoStream::Entry& record : walk.records) {
        const bool first = &record == &walk.records.front();
        if (record.snapshot != first || record.offset >= walk.bytes || record.offset <= lastOffset ||
            record.step <= lastStep || (!first && static_cast<std::uint64_t>(record.step) >= walk.steps))
            __builtin_trap();
        lastOffset = record.offset;
        lastStep = record.step;
    }
    return 0;
}
