#include <Korvex/InputManager.hpp>

#include <Korvex/Logging.hpp>

#include <SFML/Window/Mouse.hpp>

#include <algorithm>
#include <cstdlib>
#include <random>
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

std::uint64_t freshSeed()
{
    std::random_device device;
    const auto high = static_cast<std::uint64_t>(device());
    return (high << 32) ^ static_cast<std::uint64_t>(device());
}

} // namespace

InputManager::InputSource::~InputSource() = default;

void InputManager::InputSource::poll() {}

void InputManager::InputSource::storePrevious()
{
    previous = value;
}

InputManager::InputSource* InputManager::SourceTable::find(InputMode inputMode, InputId id) const
{
    const std::uint16_t key = keyOf(inputMode, id);
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& entry, std::uint16_t k) { return entry.key < k; });
    return it != entries.end() && it->key == key ? it->source.get() : nullptr;
}

bool InputManager::SourceTable::hasMode(InputMode inputMode) const
{
    const std::uint16_t first = keyOf(inputMode, 0);
    const auto it = std::lower_bound(entries.begin(), entries.end(), first,
                                     [](const Entry& entry, std::uint16_t k) { return entry.key < k; });
    return it != entries.end() && modeOf(it->key) == inputMode;
}

InputManager::InputSource& InputManager::SourceTable::insert(InputMode inputMode, InputId id,
                                                             std::unique_ptr<InputSource> source)
{
    const std::uint16_t key = keyOf(inputMode, id);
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

void InputManager::bind(InputId id, InputMode inputMode, std::function<signed char()> reader)
{
    if (bindings.find(inputMode, id))
        throw std::runtime_error("Input id " + std::to_string(id) + " in mode " + std::to_string(inputMode) +
                                 " is already bound");
    bindings.insert(inputMode, id, std::make_unique<TypedInputSourceImpl<signed char>>(std::move(reader)));
}

void InputManager::bind(InputId id, InputMode inputMode, std::function<bool()> reader)
{
    if (bindings.find(inputMode, id))
        throw std::runtime_error("Input id " + std::to_string(id) + " in mode " + std::to_string(inputMode) +
                                 " is already bound");
    bindings.insert(inputMode, id, std::make_unique<TypedInputSourceImpl<bool>>(std::move(reader)));
}

void InputManager::unbindAll()
{
    if (recording || playing)
        throw std::logic_error("Cannot unbind the inputs while a demo is recorded or played");
    playbackSources.clear();
    bindings.clear();
}

std::vector<std::pair<InputMode, InputId>> InputManager::boundInputs() const
{
    std::vector<std::pair<InputMode, InputId>> inputs;
    inputs.reserve(bindings.size());
    for (const SourceTable::Entry& entry : bindings)
        inputs.emplace_back(SourceTable::modeOf(entry.key), SourceTable::idOf(entry.key));
    return inputs;
}

InputManager::InputSource& InputManager::getSource(InputId id, InputMode inputMode)
{
    const SourceTable& table = playing ? playbackSources : bindings;
    if (InputSource* source = table.find(inputMode, id))
        return *source;
    if (!table.hasMode(inputMode))
        throw std::runtime_error("No bindings for input mode " + std::to_string(inputMode));
    throw std::runtime_error("No source bound to id " + std::to_string(id) + " in input mode " +
                             std::to_string(inputMode));
}

void InputManager::setWindow(sf::Window* newWindow)
{
    window = newWindow;
    windowFocused = window && window->hasFocus();
}

void InputManager::setRequireFocus(bool require)
{
    if (require && !requireFocus)
        windowFocused = window && window->hasFocus();
    requireFocus = require;
}

bool InputManager::hasFocus() const
{
    return !requireFocus || (window && windowFocused);
}

// Whether the focus rule hides the inputs of this step from the game because
// a window lost the focus. Without a window the rule answers 0 throughout, but
// nothing can change there between recording and replaying, so nothing needs
// masking.
bool InputManager::focusHidesInputs() const
{
    return requireFocus && window && !windowFocused;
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
    // Asked once, before the readers run: the focus may move at any time, and
    // a step whose queries saw another focus than its recording did would
    // not replay. (It also keeps the display's round trips to one per step,
    // and to none while the focus does not matter: a seek runs thousands of
    // steps at once.)
    if (requireFocus)
        windowFocused = window && window->hasFocus();

    recordWritten = false;
    if (playing) {
        playbackStep();
        // The live sources still hold what they read before the playback
        // began. Should the stream have run out in this step, the game's
        // update that follows would act on those stale values (a key held
        // when the recording was stopped would move things once more), so
        // the readers are called now; the replayed values stay as the
        // previous ones. Random input has no device to catch up with, and a
        // playback draws no random values: the next live step draws them.
        // The mouse keeps the stream's last position until the next step.
        if (!playing && !randomInput)
            for (SourceTable::Entry& entry : bindings)
                entry.source->poll();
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
    } else if (mouseSource) {
        sampled = mouseSource();
    } else if (window) {
        sampled = sf::Mouse::getPosition(*window);
    }

    // A recording holds what the game saw: while the window lacks the focus
    // the queries answer 0, so while recording the sources read 0 as well.
    // Otherwise a key pressed in another window would be replayed once the
    // window has the focus.
    const bool masked = recording && focusHidesInputs();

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
    if (recordDue) {
        writeRecord(changes);
        recordWritten = true;
    }
}

void InputManager::writeRecord(const ChangeSet& changes)
{
    if (changes.size() > ChangeSet::capacity)
        throw std::runtime_error("More than " + std::to_string(ChangeSet::capacity) +
                                 " input changes per frame not supported");
    checkOutput();
    std::array<std::uint8_t, DemoStream::maxRecordSize> record;
    emitRecord(record.data(), streamWriter.encode(record.data(), frame, mousePosition, mode, changes.data(),
                                                  changes.size()));
}

void InputManager::checkOutput() const
{
    if (!output || !output->good())
        throw std::runtime_error("Demo output stream cannot be written to");
}

void InputManager::emitRecord(const std::uint8_t* record, std::size_t size)
{
    // The record goes out in one write, so a stream that fails takes all of
    // it or nothing the manager can tell apart.
    output->write(reinterpret_cast<const char*>(record), static_cast<std::streamsize>(size));
    if (output->good()) {
        const char* bytes = reinterpret_cast<const char*>(record);
        recordObservers.forEach([bytes, size](RecordObserver& observer) { observer(bytes, size); });
    }
}

void InputManager::startRecording(std::ostream& stream, bool withMouse)
{
    if (playing)
        throw std::runtime_error("Can't record and play a demo at the same time");
    if (recording)
        stopRecording();

    // Seeded before anything is written, so that the rest of the step that
    // starts the recording draws from the recording's sequence, as the step
    // that starts its playback will.
    seed = seedSource ? seedSource() : freshSeed();
    if (randomGenerator)
        randomGenerator->seed(seed);

    output = &stream;
    recording = true;
    recordMouse = withMouse;
    frame = 0;

    const char header = static_cast<char>(streamWriter.begin(recordMouse));
    output->put(header);
    if (output->good())
        recordObservers.forEach([&header](RecordObserver& observer) { observer(&header, 1); });

    // The snapshot holds what the game sees now, as every later record will.
    if (focusHidesInputs())
        for (SourceTable::Entry& entry : bindings)
            entry.source->value = 0;
    ChangeSet snapshot;
    for (SourceTable::Entry& entry : bindings)
        snapshot.add(entry.key, entry.source->value);
    writeRecord(snapshot);
}

void InputManager::stopRecording()
{
    if (!recording)
        return;
    recording = false;
    if (!streamWriter.needsClosingRecord(frame))
        return;
    // Written as a recording cut off is closed when it is recovered.
    checkOutput();
    std::array<std::uint8_t, DemoStream::maxRecordSize> record;
    emitRecord(record.data(), streamWriter.close(record.data(), frame, mousePosition, mode));
}

void InputManager::stopRecordingAfterStep()
{
    if (!recording)
        return;
    recording = false;
    // The last step's own record, if it wrote one, is where a playback would
    // end, in that step; one more makes it play that step out.
    writeRecord(ChangeSet());
}

void InputManager::startPlayback(std::istream& stream, std::uint64_t recordedSeed)
{
    if (recording)
        throw std::runtime_error("Can't record and play a demo at the same time");
    if (playing)
        stopPlayback();

    // Seeded even for a stream that turns out broken: whatever the game
    // does in this step, it does from the recording's sequence.
    seed = recordedSeed;
    if (randomGenerator)
        randomGenerator->seed(seed);

    playing = true;
    frame = 0;
    playbackSources.clear();
    streamReader.reset(stream);

    if (!streamReader.readHeader()) {
        endBrokenPlayback();
        return;
    }
    recordMouse = streamReader.hasMouse();
    if (!streamReader.readSnapshot()) {
        endBrokenPlayback();
        return;
    }
    applyRecord(streamReader.record());
}

void InputManager::stopPlayback()
{
    playing = false;
    for (SourceTable::Entry& entry : playbackSources)
        getSource(SourceTable::idOf(entry.key), SourceTable::modeOf(entry.key)).previous =
            entry.source->value;
}

std::optional<InputManager::Unplayable> InputManager::checkPlayable(std::istream& stream) const
{
    auto inputText = [](unsigned inMode, unsigned id) {
        return "input " + std::to_string(id) + " of mode " + std::to_string(inMode);
    };
    DemoStream::Walker walker(stream);
    DemoStream::Entry record;
    std::vector<std::uint16_t> snapshot;
    while (walker.next(record)) {
        if (!bindings.hasMode(record.mode))
            return Unplayable{record.modeOffset, "mode " + std::to_string(record.mode) + " at byte " +
                                                     std::to_string(record.modeOffset) + " has no bindings"};
        for (std::size_t i = 0; i < record.changes.size(); ++i) {
            const DemoStream::Change& change = record.changes[i];
            if (!bindings.find(change.mode, change.id)) {
                const std::uint64_t at = record.modeOffset + 2 + 3 * i;
                return Unplayable{at, inputText(change.mode, change.id) + " at byte " + std::to_string(at) +
                                          " is not bound"};
            }
            if (record.snapshot)
                snapshot.push_back(SourceTable::keyOf(change.mode, change.id));
        }
        if (!record.snapshot)
            continue;
        // The game asks for its bound inputs from the first step on; the
        // playback has a value for them only if the snapshot gives one.
        std::sort(snapshot.begin(), snapshot.end());
        for (const SourceTable::Entry& bound : bindings)
            if (!std::binary_search(snapshot.begin(), snapshot.end(), bound.key))
                return Unplayable{record.offset, "the snapshot at byte " + std::to_string(record.offset) +
                                                     " lacks " +
                                                     inputText(SourceTable::modeOf(bound.key),
                                                               SourceTable::idOf(bound.key)) +
                                                     ", which is bound"};
    }
    return std::nullopt;
}

void InputManager::playbackStep()
{
    for (SourceTable::Entry& entry : playbackSources)
        entry.source->storePrevious();

    switch (streamReader.step(frame)) {
    case DemoStream::Reader::Step::idle:
        break;
    case DemoStream::Reader::Step::record:
        applyRecord(streamReader.record());
        if (streamReader.atEnd())
            stopPlayback();
        break;
    case DemoStream::Reader::Step::broken:
        endBrokenPlayback();
        break;
    }
}

void InputManager::applyRecord(const DemoStream::Record& record)
{
    if (recordMouse)
        mousePosition = record.mouse;
    mode = record.mode;
    for (std::size_t i = 0; i < record.count; ++i) {
        const DemoStream::Change change = record.change(i);
        InputSource* source = playbackSources.find(change.mode, change.id);
        if (!source)
            source = &playbackSources.insert(change.mode, change.id, std::make_unique<ManualInputSource>());
        source->value = change.value;
    }
}

void InputManager::endBrokenPlayback()
{
    // The stream is outside data: whatever arrived of a broken record was
    // not applied; the playback simply ends where the stream does.
    LOG(WARNING) << "Demo stream " << streamReader.brokenAt().describe() << "; playback stopped";
    stopPlayback();
}

} // namespace Korvex
