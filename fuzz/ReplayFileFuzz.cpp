// Reads arbitrary bytes as a replay file, then walks the demo stream it
// holds. A refusal is a ReplayFileError at a byte inside the file; anything
// else that escapes, and any sanitizer report, is a finding. Whatever is
// accepted, and states the steps its stream runs, must be written back byte
// for byte; one that states other steps must be refused by checkSteps(); the
// walk must account for every byte of its stream.

#include <Korvex/DemoStream.hpp>
#include <Korvex/InputManager.hpp>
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
    if (!Korvex::ReplayFile::looksLikeReplay(bytes))
        __builtin_trap();

    const Korvex::DemoStream::Walk walk = Korvex::DemoStream::walk(replay.stream);
    if (replay.statedSteps && *replay.statedSteps != walk.steps) {
        try {
            Korvex::ReplayFile::checkSteps(replay, walk.steps, "fuzz.replay");
            __builtin_trap();
        } catch (const Korvex::ReplayFileError& error) {
            if (error.offset() >= size || error.file() != "fuzz.replay")
                __builtin_trap();
        }
    } else if (Korvex::ReplayFile::encode(replay) != bytes) {
        __builtin_trap();
    }
    // Only frames that would pass the last one stop the walk before the end.
    const bool overflow = walk.broken && walk.broken->frameOverflow;
    if ((walk.bytes != replay.stream.size() && !overflow) || walk.bytes > replay.stream.size() ||
        walk.complete() == walk.broken.has_value() || walk.recordCount != walk.records.size())
        __builtin_trap();
    // The visiting walk finds the same, and the check against the demo's
    // bindings walks the stream to its end without a step per frame.
    std::uint64_t visited = 0;
    const Korvex::DemoStream::Walk counted =
        Korvex::DemoStream::walk(replay.stream, [&visited](const Korvex::DemoStream::Entry&) { ++visited; });
    if (visited != walk.records.size() || counted.steps != walk.steps || counted.bytes != walk.bytes)
        __builtin_trap();
    Korvex::InputManager demo;
    for (Korvex::InputId id = 0; id < 3; ++id)
        demo.bind(id, 0, [] { return false; });
    Korvex::DemoStream::MemoryInput stream(replay.stream);
    const auto problem = demo.checkPlayable(stream);
    if (problem && problem->offset >= replay.stream.size())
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
