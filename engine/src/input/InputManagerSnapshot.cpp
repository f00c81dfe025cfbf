/*
 * Saves the input manager's state into a snapshot and puts it back. save() and restore() go
 * through the same values in the same order, so a value added to one must be added to the other at
 * the same place. A running playback adds its replayed values and the reader's position, from
 * which the demo stream is taken up again. Both methods throw while a recording runs.
 */
#include <Korvex/InputManager.hpp>

#include <Korvex/Snapshot.hpp>

#include <stdexcept>

namespace Korvex {
namespace {

// What a snapshot holds of one source.
struct SavedSource {
    std::uint16_t key = 0;
    std::int8_t value = 0;
    // Needed until the next update overwrites it: getInputDelta() asked right after a restore
    // works out its answer from value and previous.
    std::int8_t previous = 0;
};

void writeSources(SnapshotWriter& out, const std::vector<SavedSource>& sources)
{
    out.write(static_cast<std::uint64_t>(sources.size()));
    for (const SavedSource& source : sources) {
        // Two bytes of key and one for each value make the four bytes that readSources() divides
        // by; another field here changes that divisor.
        out.write(source.key);
        out.write(source.value);
        out.write(source.previous);
    }
}

std::vector<SavedSource> readSources(SnapshotReader& in, const char* what)
{
    const std::uint64_t count = in.read<std::uint64_t>(what);
    // Four bytes each: a count past what is left is no count of sources.
    if (count > in.remaining() / 4)
        throw in.error(what, std::to_string(count) + " sources in " + std::to_string(in.remaining()) + " bytes");
    // Allocated only after the check, so a damaged count ends in an error, not in a huge
    // allocation: with 10 bytes left, 2 sources pass and 3 are refused.
    std::vector<SavedSource> sources(static_cast<std::size_t>(count));
    for (SavedSource& source : sources) {
        source.key = in.read<std::uint16_t>(what);
        source.value = in.read<std::int8_t>(what);
        source.previous = in.read<std::int8_t>(what);
        // Saved as the manager keeps them: each (mode, id) once, in order.
        if (&source != sources.data() && source.key <= (&source - 1)->key)
            throw in.error(what, "inputs out of order");
    }
    return sources;
}

} // namespace

void InputManager::save(SnapshotWriter& out) const
{
    if (recording)
        throw std::runtime_error("Tried to save the inputs' state while recording");
    out.label([] { return std::string("the input manager"); });
    out.write(mode);
    out.write(previousMode);
    out.write(frame);
    out.write(seed);
    out.write(mousePosition);
    out.write(recordMouse);
    out.write(recordWritten);
    // hasFocus() answers from this stored flag, so queries made between a restore and the next
    // update see the focus as it was saved.
    out.write(windowFocused);
    std::vector<SavedSource> bound;
    // The table is kept sorted by key, which gives the ascending order readSources() insists on.
    for (const SourceTable::Entry& entry : bindings)
        bound.push_back({entry.key, entry.source->value, entry.source->previous});
    writeSources(out, bound);

    out.label([] { return std::string("the input manager's playback"); });
    out.write(playing);
    if (!playing)
        return;
    std::vector<SavedSource> played;
    for (const SourceTable::Entry& entry : playbackSources)
        played.push_back({entry.key, entry.source->value, entry.source->previous});
    writeSources(out, played);
    // Only the position goes in, not the demo's own bytes: restore() needs streamReader to be able
    // to seek in the stream it played last.
    const DemoStream::Reader::Position at = streamReader.position();
    out.write(at.mouse);
    out.write(at.lastFrameUsed);
    out.write(at.nextFrame);
    out.write(at.taken);
    out.write(at.partStart);
    out.write(at.current.mouse);
    out.write(at.current.mode);
    out.write(static_cast<std::uint16_t>(at.current.count));
    // Three bytes a change, so 2 changes append 6 bytes; the count written just before tells
    // restore() how many to take.
    out.append(at.current.changes.data(), at.current.count * 3);
}

void InputManager::restore(SnapshotReader& in)
{
    if (recording)
        throw std::runtime_error("Tried to restore the inputs' state while recording");
    // Everything is read and checked before anything changes.
    const InputMode savedMode = in.read<InputMode>("input mode");
    const InputMode savedPreviousMode = in.read<InputMode>("input mode");
    const std::uint32_t savedFrame = in.read<std::uint32_t>("frame");
    const std::uint64_t savedSeed = in.read<std::uint64_t>("seed");
    const sf::Vector2i savedMouse = in.readVector<int>("mouse position");
    const bool savedRecordMouse = in.readBool("mouse flag");
    const bool savedRecordWritten = in.readBool("record flag");
    const bool savedFocused = in.readBool("focus");
    const std::vector<SavedSource> bound = readSources(in, "bound inputs");
    if (bound.size() != bindings.size())
        throw in.error("bound inputs", std::to_string(bound.size()) + " inputs, where " +
                                           std::to_string(bindings.size()) + " are bound");
    // Both lists ascend without duplicates and are equally long, so comparing them place by place
    // proves that the same inputs are bound, and entry cannot run past the end.
    auto entry = bindings.begin();
    for (const SavedSource& source : bound) {
        if (source.key != entry->key)
            throw in.error("bound inputs", "input " + std::to_string(SourceTable::idOf(source.key)) + " of mode " +
                                               std::to_string(SourceTable::modeOf(source.key)) +
                                               ", which is not bound here");
        ++entry;
    }

    const bool savedPlaying = in.readBool("playback flag");
    std::vector<SavedSource> played;
    DemoStream::Reader::Position at;
    if (savedPlaying) {
        played = readSources(in, "replayed inputs");
        at.mouse = in.readBool("playback position");
        at.lastFrameUsed = in.readBool("playback position");
        at.nextFrame = in.read<std::uint32_t>("playback position");
        at.taken = in.read<std::uint64_t>("playback position");
        at.partStart = in.read<std::uint64_t>("playback position");
        at.current.mouse = in.readVector<int>("playback position");
        at.current.mode = in.read<std::uint8_t>("playback position");
        // Has to pass the check below before the bytes are taken, since it decides how many of
        // them are copied into changes.
        at.current.count = in.read<std::uint16_t>("playback position");
        if (at.current.count > DemoStream::maxChanges)
            throw in.error("playback position", std::to_string(at.current.count) + " changes in a record");
        in.take(at.current.changes.data(), at.current.count * 3, "playback position");
        // The stream is seeked last of all, and nothing changes when it
        // cannot be.
        if (!streamReader.seek(at))
            throw in.error("playback position", "the stream last played cannot be taken back to byte " +
                                                    std::to_string(at.taken));
    }

    mode = savedMode;
    previousMode = savedPreviousMode;
    frame = savedFrame;
    seed = savedSeed;
    mousePosition = savedMouse;
    recordMouse = savedRecordMouse;
    recordWritten = savedRecordWritten;
    windowFocused = savedFocused;
    // The check above left entry at the end; the keys matched there, so position alone pairs the
    // values with their sources.
    entry = bindings.begin();
    for (const SavedSource& source : bound) {
        entry->source->value = source.value;
        entry->source->previous = source.previous;
        ++entry;
    }
    playing = savedPlaying;
    // Cleared for a snapshot without playback too: played is then empty, and no value of an
    // earlier playback stays behind.
    playbackSources.clear();
    for (const SavedSource& source : played) {
        // insert() does not look for duplicates; the order check in readSources() has already
        // ruled them out.
        InputSource& replayed = playbackSources.insert(SourceTable::modeOf(source.key), SourceTable::idOf(source.key),
                                                       std::make_unique<ManualInputSource>());
        replayed.value = source.value;
        replayed.previous = source.previous;
    }
}

} // namespace Korvex
