#include <Korvex/InputManager.hpp>

#include <Korvex/Logging.hpp>

#include <SFML/Window/Mouse.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Korvex {
namespace {

std::int8_t signOf(std::int8_t value)
{
    return static_cast<std::int8_t>((value > 0) - (value < 0));
}

// Reads a byte as two's complement without relying on how the compiler
// narrows out-of-range values.
std::int8_t toSigned(std::uint8_t byte)
{
    return static_cast<std::int8_t>(byte < 128 ? byte : static_cast<int>(byte) - 256);
}

std::int8_t randomValue()
{
    return toSigned(static_cast<std::uint8_t>(std::rand() & 0xFF));
}

void putUint32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t getUint32(const std::uint8_t* in)
{
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

std::int32_t getInt32(const std::uint8_t* in)
{
    const std::uint32_t bits = getUint32(in);
    return bits <= 0x7FFFFFFFu ? static_cast<std::int32_t>(bits) : -static_cast<std::int32_t>(~bits) - 1;
}

// Header and the longest frame record: escape and absolute frame, mouse
// position, mode, change count and 255 change entries.
constexpr std::size_t maxRecordSize = 1 + 4 + 8 + 1 + 1 + 255 * 3;

} // namespace

InputManager::InputSource::~InputSource() = default;

void InputManager::InputSource::poll() {}

void InputManager::InputSource::storePrevious()
{
    previous = value;
}

InputManager::InputSource* InputManager::SourceTable::find(InputMode mode, InputId id) const
{
    const std::uint16_t key = keyOf(mode, id);
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& entry, std::uint16_t k) { return entry.key < k; });
    return it != entries.end() && it->key == key ? it->source.get() : nullptr;
}

bool InputManager::SourceTable::hasMode(InputMode mode) const
{
    const std::uint16_t first = keyOf(mode, 0);
    const auto it = std::lower_bound(entries.begin(), entries.end(), first,
                                     [](const Entry& entry, std::uint16_t k) { return entry.key < k; });
    return it != entries.end() && modeOf(it->key) == mode;
}

InputManager::InputSource& InputManager::SourceTable::insert(InputMode mode, InputId id,
                                                             std::unique_ptr<InputSource> source)
{
    const std::uint16_t key = keyOf(mode, id);
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& entry, std::uint16_t k) { return entry.key < k; });
    InputSource& stored = *source;
    entries.insert(it, Entry{key, std::move(source)});
    return stored;
}

void InputManager::ChangeSet::add(std::uint16_t key, std::int8_t value)
{
    if (count < capacity) {
        std::uint8_t* entry = bytes.data() + count * 3;
        entry[0] = SourceTable::modeOf(key);
        entry[1] = SourceTable::idOf(key);
        entry[2] = static_cast<std::uint8_t>(value);
    }
    ++count;
}

InputManager::InputManager() = default;

InputManager::~InputManager() = default;

void InputManager::bind(InputId id, InputMode mode, std::function<signed char()> reader)
{
    if (bindings.find(mode, id))
        throw std::runtime_error("Input id " + std::to_string(id) + " in mode " + std::to_string(mode) +
                                 " is already bound");
    bindings.insert(mode, id, std::make_unique<TypedInputSourceImpl<signed char>>(std::move(reader)));
}

void InputManager::bind(InputId id, InputMode mode, std::function<bool()> reader)
{
    if (bindings.find(mode, id))
        throw std::runtime_error("Input id " + std::to_string(id) + " in mode " + std::to_string(mode) +
                                 " is already bound");
    bindings.insert(mode, id, std::make_unique<TypedInputSourceImpl<bool>>(std::move(reader)));
}

InputManager::InputSource& InputManager::getSource(InputId id, InputMode mode)
{
    const SourceTable& table = playing ? playbackSources : bindings;
    if (InputSource* source = table.find(mode, id))
        return *source;
    if (!table.hasMode(mode))
        throw std::runtime_error("No bindings for input mode " + std::to_string(mode));
    throw std::runtime_error("No source bound to id " + std::to_string(id) + " in input mode " +
                             std::to_string(mode));
}

bool InputManager::hasFocus() const
{
    return !requireFocus || (window && window->hasFocus());
}

std::int8_t InputManager::getInput(InputId id)
{
    if (!hasFocus())
        return 0;
    return signOf(getSource(id, mode).value);
}

std::int8_t InputManager::getInputDelta(InputId id)
{
    if (!hasFocus())
        return 0;
    const InputSource& source = getSource(id, mode);
    return static_cast<std::int8_t>(signOf(source.value) - signOf(source.previous));
}

void InputManager::update()
{
    if (playing) {
        playbackStep();
        // The live sources still hold what they read before the playback
        // began. Should the stream have run out in this step, the game's
        // update that follows would act on those stale values (a key held
        // when the recording was stopped would move things once more), so
        // they are read now; the replayed values stay as the previous ones.
        // The mouse keeps the stream's last position until the next step.
        if (!playing)
            for (SourceTable::Entry& entry : bindings)
                read(*entry.source);
    } else {
        pollLive();
    }

    if (playing || recording)
        ++frame;
    previousMode = mode;
}

void InputManager::read(InputSource& source)
{
    if (randomInput)
        source.value = randomValue();
    else
        source.poll();
}

void InputManager::pollLive()
{
    sf::Vector2i sampled;
    if (randomInput) {
        sampled.y = std::rand();
        sampled.x = std::rand();
    } else if (window) {
        sampled = sf::Mouse::getPosition(*window);
    }

    // A recording holds what the game saw: without the focus the queries
    // answer 0, so while recording the sources read 0 as well. Otherwise a
    // key pressed in another window would be replayed once the window has
    // the focus.
    const bool masked = recording && !hasFocus();

    // Only a recording needs to know what changed.
    ChangeSet changes;
    for (SourceTable::Entry& entry : bindings) {
        InputSource& source = *entry.source;
        source.storePrevious();
        read(source);
        if (masked)
            source.value = 0;
        if (recording && (source.value != source.previous || frame == 0))
            changes.add(entry.key, source.value);
    }

    const bool recordDue =
        recording && (!changes.empty() || mode != previousMode || (recordMouse && sampled != mousePosition));
    mousePosition = sampled;
    if (recordDue)
        writeRecord(changes);
}

void InputManager::writeRecord(const ChangeSet& changes)
{
    if (changes.size() > ChangeSet::capacity)
        throw std::runtime_error("More than " + std::to_string(ChangeSet::capacity) +
                                 " input changes per frame not supported");
    if (!output || !output->good())
        throw std::runtime_error("Demo output stream cannot be written to");

    // The record goes out in one write, so a stream that fails takes all of
    // it or nothing the manager can tell apart.
    std::array<std::uint8_t, maxRecordSize> record;
    std::size_t size = 0;

    // Playback reads the first delta after the snapshot at frame 0 and counts
    // it from there; every later one counts from the frame after the record
    // before it. With an input bound the first step always writes a record at
    // frame 0, so only a recording with nothing bound tells the two apart.
    const std::uint32_t delta = frame == 0 ? 0 : snapshotIsLast ? frame : frame - lastRecordFrame - 1;
    if (delta >= frameEscape) {
        record[size++] = frameEscape;
        putUint32(&record[size], frame);
        size += 4;
    } else {
        record[size++] = static_cast<std::uint8_t>(delta);
    }
    if (recordMouse) {
        putUint32(&record[size], static_cast<std::uint32_t>(mousePosition.x));
        putUint32(&record[size + 4], static_cast<std::uint32_t>(mousePosition.y));
        size += 8;
    }
    record[size++] = mode;
    record[size++] = static_cast<std::uint8_t>(changes.size());
    std::memcpy(&record[size], changes.data(), changes.size() * 3);
    size += changes.size() * 3;

    output->write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(size));
    lastRecordFrame = frame;
    snapshotIsLast = false;
}

void InputManager::startRecording(std::ostream& stream, bool recordMouse)
{
    if (playing)
        throw std::runtime_error("Can't record and play a demo at the same time");
    if (recording)
        stopRecording();

    output = &stream;
    recording = true;
    this->recordMouse = recordMouse;
    lastRecordFrame = 0;
    frame = 0;

    output->put(recordMouse ? 1 : 0);

    // The snapshot holds what the game sees now, as every later record will.
    if (!hasFocus())
        for (SourceTable::Entry& entry : bindings)
            entry.source->value = 0;
    ChangeSet snapshot;
    for (SourceTable::Entry& entry : bindings)
        snapshot.add(entry.key, entry.source->value);
    writeRecord(snapshot);
    snapshotIsLast = true;
}

void InputManager::stopRecording()
{
    if (!recording)
        return;
    recording = false;
    // The snapshot stands before the first step: a recording whose steps
    // wrote nothing still needs the record that says how long it ran.
    if (snapshotIsLast || lastRecordFrame != frame - 1u)
        writeRecord(ChangeSet());
}

void InputManager::startPlayback(std::istream& stream)
{
    if (recording)
        throw std::runtime_error("Can't record and play a demo at the same time");
    if (playing)
        stopPlayback();

    input = &stream;
    playing = true;
    nextRecordFrame = 0;
    lastRecordFrame = 0;
    frame = 0;
    inputOffset = 0;
    playbackSources.clear();

    std::uint8_t header = 0;
    if (!readBytes(&header, 1)) {
        endCutPlayback("the header", 0);
        return;
    }
    recordMouse = header != 0;

    // The snapshot's frame delta is always 0 and carries nothing.
    recordStart = inputOffset;
    std::uint8_t delta = 0;
    if (!readBytes(&delta, 1)) {
        endCutPlayback("a frame record", recordStart);
        return;
    }
    readRecord();
}

void InputManager::stopPlayback()
{
    playing = false;
    for (SourceTable::Entry& entry : playbackSources)
        getSource(SourceTable::idOf(entry.key), SourceTable::modeOf(entry.key)).previous =
            entry.source->value;
}

void InputManager::playbackStep()
{
    for (SourceTable::Entry& entry : playbackSources)
        entry.source->storePrevious();

    if (nextRecordFrame < frame || nextRecordFrame == 0) {
        recordStart = inputOffset;
        std::uint8_t delta = 0;
        if (!readBytes(&delta, 1)) {
            endCutPlayback("a frame delta", recordStart);
            return;
        }
        if (delta == frameEscape) {
            std::uint8_t absolute[4];
            if (!readBytes(absolute, sizeof absolute)) {
                endCutPlayback("a frame delta", recordStart);
                return;
            }
            nextRecordFrame = getUint32(absolute);
        } else {
            nextRecordFrame = frame + delta;
        }
    }

    if (nextRecordFrame == frame) {
        if (!readRecord())
            return;
        if (input->peek() == std::istream::traits_type::eof())
            stopPlayback();
    }
}

bool InputManager::readRecord()
{
    // The whole record is read before any of it is applied, so a stream that
    // breaks inside a record leaves the replayed state as it was.
    std::array<std::uint8_t, maxRecordSize> record;
    const std::size_t fixedSize = (recordMouse ? 8 : 0) + 2;
    if (!readBytes(record.data(), fixedSize)) {
        endCutPlayback("a frame record", recordStart);
        return false;
    }
    const std::size_t count = record[fixedSize - 1];
    if (!readBytes(record.data() + fixedSize, count * 3)) {
        endCutPlayback("a frame record", recordStart);
        return false;
    }

    const std::uint8_t* in = record.data();
    if (recordMouse) {
        mousePosition.x = getInt32(in);
        mousePosition.y = getInt32(in + 4);
        in += 8;
    }
    mode = in[0];
    in += 2;
    for (std::size_t i = 0; i < count; ++i, in += 3) {
        InputSource* source = playbackSources.find(in[0], in[1]);
        if (!source)
            source = &playbackSources.insert(in[0], in[1], std::make_unique<ManualInputSource>());
        source->value = toSigned(in[2]);
    }
    return true;
}

bool InputManager::readBytes(std::uint8_t* buffer, std::size_t count)
{
    if (count == 0)
        return true;
    input->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    const std::streamsize got = input->gcount();
    inputOffset += static_cast<std::uint64_t>(got);
    return got == static_cast<std::streamsize>(count);
}

void InputManager::endCutPlayback(const char* part, std::uint64_t partStart)
{
    if (inputOffset == partStart)
        LOG(WARNING) << "Demo stream ends at byte " << inputOffset << " where " << part
                     << " is due; playback stopped";
    else
        LOG(WARNING) << "Demo stream ends at byte " << inputOffset << " inside " << part
                     << " starting at byte " << partStart << "; playback stopped";
    stopPlayback();
}

} // namespace Korvex
