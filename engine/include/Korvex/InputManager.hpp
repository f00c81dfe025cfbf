#pragma once

#include <Korvex/DemoStream.hpp>
#include <Korvex/HookList.hpp>
#include <Korvex/Random.hpp>

#include <SFML/System/Vector2.hpp>
#include <SFML/Window/Window.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Korvex {

class SnapshotReader;
class SnapshotWriter;

/// Number of an input within an input mode.
using InputId = std::uint8_t;
/// Number of a set of bindings.
using InputMode = std::uint8_t;

/// The one place where a game reads its input, which is what makes recording
/// and replaying a game possible: the game binds small reader functions to
/// numbered inputs, the engine polls them once per step, and a recording is
/// every change of their values, step by step, in a compact byte stream (the
/// demo stream) that a playback feeds back in the readers' place. Values are
/// -127, 0 or 127; the queries return their sign, the same all step long.
///
/// Each recording also starts from a seed of its own, with which it seeds
/// the game's random generator (setRandom(); an Engine wires its own); its
/// playback seeds it again with the same seed. A game that draws every random
/// number its simulation uses from that generator replays its randomness too.
///
///     input.bind(0, 0, [] { return sf::Keyboard::isKeyPressed(sf::Keyboard::Right); });
///     // each step (the engine calls update()):
///     if (input.getInputDelta(0) == 1) { /* Right went down */ }
///     input.startRecording(stream, false);   // ...later: stopRecording()
///     input.startPlayback(recorded, input.getSeed());
class InputManager {
  public:
    /// The state of one input: its value in this step and in the step before.
    class InputSource {
      public:
        /// Sources are owned and destroyed by the manager's tables.
        virtual ~InputSource();
        /// Refreshes `value` from the device. Does nothing here.
        virtual void poll();
        /// Remembers the current value as the previous one.
        virtual void storePrevious();

        /// Current value: 0 idle, 127 pressed or positive, -127 negative.
        std::int8_t value = 0;
        /// Value before the last storePrevious().
        std::int8_t previous = 0;
    };

    /// A source whose value is set from outside (playback fills these).
    class ManualInputSource : public InputSource {};

    /// A source that holds a reader returning T.
    template <class T> class TypedInputSource : public InputSource {
      public:
        /// Keeps a copy of the reader; it is not called here.
        explicit TypedInputSource(std::function<T()> read) : reader(std::move(read)) {}

      protected:
        /// The reader, owned by the source.
        std::function<T()> reader;
    };

    /// A source that polls its reader and maps the result to -127, 0 or 127.
    template <class T> class TypedInputSourceImpl : public TypedInputSource<T> {
      public:
        using TypedInputSource<T>::TypedInputSource;
        /// Calls the reader: for signed char its sign times 127, for bool 127
        /// or 0. An empty reader throws std::bad_function_call.
        void poll() override;
    };

    /// Idle, mode 0, focus required, no random input, nothing bound.
    InputManager();
    /// Destroys the replayed sources, then the bound ones with their readers.
    ~InputManager();

    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    /// Binds an axis reader to (mode, id): a positive result reads 127, a
    /// negative one -127, zero 0. The reader is first called by the next
    /// update(). Throws std::runtime_error when (mode, id) is already bound.
    void bind(InputId id, InputMode inputMode, std::function<signed char()> reader);

    /// Binds a button reader to (mode, id): true reads 127, false 0.
    void bind(InputId id, InputMode inputMode, std::function<bool()> reader);

    /// Binds any callable returning signed char or bool.
    template <class Reader> void bind(InputId id, InputMode inputMode, Reader reader);

    /// The source of (mode, id) in the active table: the replayed sources
    /// while playing, the bound ones otherwise. Throws std::runtime_error
    /// when there is none.
    InputSource& getSource(InputId id, InputMode inputMode);

    /// Removes every binding and every replayed source, so that a game can
    /// bind its inputs afresh. Throws std::logic_error while recording or
    /// playing: the streams name the inputs being removed.
    void unbindAll();

    /// Every (mode, id) bound, in ascending order.
    std::vector<std::pair<InputMode, InputId>> boundInputs() const;

    /// Sign of the input's current value in the current mode: -1, 0 or 1. A
    /// newly bound input reads 0 until the first update() after bind().
    /// Returns 0 without a lookup while focus is required and missing.
    std::int8_t getInput(InputId id);

    /// Sign of the current value minus sign of the previous value: 1 in the
    /// step a button went down, -1 in the step it came up.
    std::int8_t getInputDelta(InputId id);

    /// The per-step work: polls the readers (or applies the due record while
    /// playing) and records the changes while recording. The engine calls it
    /// once per step, after draining the window's events.
    void update();

    /// Starts writing the demo stream to `stream` (not owned; it must outlive
    /// the recording): the header and a snapshot of every bound input. With
    /// `withMouse` every record carries the mouse position as well, and a
    /// step in which only the mouse moved writes one.
    ///
    /// The recording's seed is drawn from the seed source first, and the
    /// random generator (when one is set) is seeded with it at once, so the
    /// rest of the step may draw from it already. A game that starts its
    /// recordings and their playbacks at the same point of its step draws
    /// the same numbers in the same steps when it replays.
    /// Throws std::runtime_error while playing, drawing no seed, or when the
    /// stream cannot be written (the manager then stays recording, seeded).
    void startRecording(std::ostream& stream, bool withMouse);

    /// Ends the recording, writing the closing record when it is needed:
    /// a stop inside a step, which the game acts on no further (the step in
    /// which a button stops the recording). A playback ends in that step.
    void stopRecording();

    /// Ends the recording between two steps, once the game has acted on the
    /// last step's inputs (a game that ends while it records): the stream
    /// ends with a record of no changes one frame after the last step, so
    /// that a playback acts on that step's inputs too, as the game did.
    void stopRecordingAfterStep();

    /// Starts replaying the demo stream `stream` (not owned; positioned at its
    /// header and alive until the playback ends). The stream's snapshot
    /// applies at once, so the rest of this step already reads the recorded
    /// start values, and the random generator (when one is set) is seeded
    /// with `recordedSeed`, the recording's (its getSeed()), for the game's
    /// random numbers to replay; streams kept without a seed play with 0.
    /// Throws std::runtime_error while recording, seeding nothing.
    ///
    /// The playback ends by itself inside the update() that applies the
    /// stream's last record; a stream that is cut short or garbled ends it
    /// where it breaks, with a warning in the log. Either way that update()
    /// then reads the bound readers, so the rest of its step sees the live
    /// inputs, with the last replayed values as their previous values.
    void startPlayback(std::istream& stream, std::uint64_t recordedSeed = 0);

    /// Why a demo stream cannot be played against the bindings.
    struct Unplayable {
        /// The byte of the stream (its header is byte 0) where the mode or
        /// input stands; for a snapshot that lacks an input, where the
        /// snapshot begins.
        std::uint64_t offset = 0;
        /// One line naming the mode or input and that byte, e.g. "mode 7 at
        /// byte 14 has no bindings", "input 5 of mode 0 at byte 22 is not
        /// bound", "the snapshot at byte 1 lacks input 2 of mode 0, which
        /// is bound".
        std::string reason;
    };

    /// Checks a demo stream against the bindings made so far, before it is
    /// played: every mode it switches to must have bindings, every input it
    /// names must be bound, and its snapshot must hold every bound input, as
    /// a recording with these bindings always does. A stream that passes
    /// raises no lookup error when played and its playback is stopped, as
    /// long as the game asks only for bound inputs of the current mode.
    /// Reads `stream` (not owned) from its position to the end or to where it
    /// breaks, record by record; a break is not reported here. Empty when
    /// the stream can be played.
    std::optional<Unplayable> checkPlayable(std::istream& stream) const;

    /// Ends the playback; the live sources take the replayed values as their
    /// previous values. The readers are not called here (it is safe from a
    /// destructor): until the next update() the live sources hold what they
    /// read before the playback began. Throws std::runtime_error when the
    /// stream held an input that is not bound live.
    void stopPlayback();

    /// Called with the bytes of each write into the stream being recorded,
    /// right after they went to the stream: a write of one byte is the
    /// header of a new stream, every other write one whole record.
    using RecordObserver = std::function<void(const char* bytes, std::size_t size)>;

    /// Names an added record observer, for removeRecordObserver().
    using RecordObserverId = HookList<RecordObserver>::Id;

    /// Adds what is told of each write into the recorded stream, after the
    /// observers added before it. The stream's bytes stay as they are. An
    /// observer may add and remove observers, itself included, while it is
    /// called (see HookList).
    RecordObserverId addRecordObserver(RecordObserver observer)
    {
        return recordObservers.add(std::move(observer));
    }
    /// Removes the observer added as `id`; false when there is none.
    bool removeRecordObserver(RecordObserverId id) { return recordObservers.remove(id); }

    /// Where startRecording() draws each recording's seed from.
    using SeedSource = std::function<std::uint64_t()>;

    /// Sets where recordings draw their seeds from (tests give fixed ones);
    /// an empty function restores the default, 64 bits of std::random_device.
    void setSeedSource(SeedSource source) { seedSource = std::move(source); }

    /// The generator that recordings and playbacks seed (not owned; null for
    /// none, the default). It must outlive the manager or be replaced first.
    /// An Engine sets its own generator here.
    void setRandom(Random* generator) { randomGenerator = generator; }
    /// The generator set with setRandom(), or null.
    Random* getRandom() const { return randomGenerator; }

    /// The seed of the recording or playback running, or of the last one to
    /// run; 0 before any.
    std::uint64_t getSeed() const { return seed; }

    /// Whether the last update() wrote a record into the stream being
    /// recorded (the snapshot that startRecording() writes does not count).
    ///
    /// What it is for: a playback ends inside the update() that applies the
    /// stream's last record, so the game's own update in that step sees the
    /// live inputs, not the recorded ones. A recording that the game stops
    /// before its own update of a step replays exactly the steps the game
    /// simulated when that step's update() wrote a record (the playback ends
    /// in that step); one that the game stops after its update (or between
    /// steps) does so when the step's update() wrote none (stopRecording()
    /// then writes the closing record, which the next step applies). A game
    /// that must stop in a step it does not choose, when the player quits,
    /// asks this to choose the side.
    bool wroteRecordInLastUpdate() const { return recordWritten; }

    /// Whether a demo is being played back.
    bool isPlaying() const { return playing; }
    /// Whether a demo is being recorded.
    bool isRecording() const { return recording; }
    /// Updates made since the recording or playback began: the frame of the
    /// next one.
    std::uint32_t getFrame() const { return frame; }

    /// The current input mode; every query reads this mode.
    InputMode getMode() const { return mode; }
    /// Switches the current input mode. While playing, the stream sets it.
    void setMode(InputMode newMode) { mode = newMode; }

    /// Whether the queries read the inputs in this step: focus is not
    /// required, or the window had it when the last update() (or setWindow())
    /// asked. Does not ask the window.
    bool hasFocus() const;

    /// Whether the queries read 0 while the window lacks the keyboard focus.
    bool getRequireFocus() const { return requireFocus; }
    /// Sets whether the queries read 0 while the window lacks the focus (or
    /// there is no window). update() asks the window once, and every query
    /// until the next update() answers from that, so a step sees one focus
    /// wherever the real focus goes meanwhile. While recording, a step
    /// without the focus has its live sources read 0 as well, so that the
    /// recording holds what the game saw, not keys pressed in another window;
    /// a key still held when the focus comes back reads as pressed in that
    /// step, live and replayed alike. Without a window nothing is masked.
    /// Turning it on asks the window for the focus at once; while it is off,
    /// update() does not ask.
    void setRequireFocus(bool require);

    /// Whether sources and mouse take random values instead of the devices.
    bool getRandomInput() const { return randomInput; }
    /// Makes sources and mouse take random values (from rand()).
    void setRandomInput(bool random) { randomInput = random; }

    /// Mouse position in window coordinates, as last sampled or replayed.
    sf::Vector2i getMousePosition() const { return mousePosition; }
    /// Whether the stream being recorded or played (or the last one) carries
    /// the mouse position.
    bool getRecordMouse() const { return recordMouse; }

    /// Writes what the manager holds of a running game to `out`: the mode,
    /// every input's value and previous value, the mouse position, the
    /// frame, the seed, and where a playback stands in its stream. Throws
    /// std::runtime_error while recording: a recording cannot be taken back.
    void save(SnapshotWriter& out) const;

    /// Puts back what save() wrote, with the same inputs bound. A playback
    /// saved goes on in the stream the manager was last given to play, the
    /// same one, which its owner keeps (a game's state does) and which must
    /// be seekable. Throws SnapshotError, changing nothing, for bytes it
    /// cannot take, and std::runtime_error while recording.
    void restore(SnapshotReader& in);

    /// Where a live step reads the mouse position from.
    using MouseSource = std::function<sf::Vector2i()>;

    /// Sets where live steps read the mouse position from in place of the
    /// window's pointer: a script, or a game without a window played by a
    /// program. Called once per live step, like the readers; an empty
    /// function restores the window (or (0, 0) without one). Random input
    /// still takes precedence, and a playback sets the position from the
    /// stream.
    void setMouseSource(MouseSource source) { mouseSource = std::move(source); }

    /// The window used for the focus test and the mouse position (not owned).
    /// Its focus is asked at once, for the queries made before the next
    /// update().
    void setWindow(sf::Window* newWindow);
    /// The window set with setWindow(), or null.
    sf::Window* getWindow() const { return window; }

  private:
    // Sources of every (mode, id), kept sorted by (mode, id) so that polling,
    // recording and the hand-over after playback walk the inputs in the
    // order the stream stores them, and a lookup is a short binary search.
    class SourceTable {
      public:
        /// One source under its (mode, id), as keyOf() packs them.
        struct Entry {
            std::uint16_t key;                   ///< mode in the high byte, id in the low one
            std::unique_ptr<InputSource> source; ///< owned
        };

        static std::uint16_t keyOf(InputMode mode, InputId id)
        {
            return static_cast<std::uint16_t>((mode << 8) | id);
        }
        static InputMode modeOf(std::uint16_t key) { return static_cast<InputMode>(key >> 8); }
        static InputId idOf(std::uint16_t key) { return static_cast<InputId>(key & 0xFF); }

        InputSource* find(InputMode inputMode, InputId id) const;
        bool hasMode(InputMode inputMode) const;
        InputSource& insert(InputMode inputMode, InputId id, std::unique_ptr<InputSource> source);
        void clear() { entries.clear(); }
        std::vector<Entry>::iterator begin() { return entries.begin(); }
        std::vector<Entry>::iterator end() { return entries.end(); }
        std::vector<Entry>::const_iterator begin() const { return entries.begin(); }
        std::vector<Entry>::const_iterator end() const { return entries.end(); }
        std::size_t size() const { return entries.size(); }

      private:
        std::vector<Entry> entries;
    };

    // The changed inputs of one step, with their values, already laid out as
    // the stream's change entries. Pairs must be added in ascending (mode, id)
    // order; more than a record can hold are counted but not kept, so the
    // writer can refuse them without the set ever touching the heap.
    class ChangeSet {
      public:
        static constexpr std::size_t capacity = DemoStream::maxChanges;

        void add(std::uint16_t key, std::int8_t value);
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const std::uint8_t* data() const { return bytes.data(); }

      private:
        std::array<std::uint8_t, capacity * 3> bytes;
        std::size_t count = 0;
    };

    bool focusHidesInputs() const;
    void pollLive();
    void read(InputSource& source);
    void playbackStep();
    void writeRecord(const ChangeSet& changes);
    void checkOutput() const;
    void emitRecord(const std::uint8_t* record, std::size_t size);
    void applyRecord(const DemoStream::Record& record);
    void endBrokenPlayback();

    InputMode mode = 0;
    InputMode previousMode = 0;
    bool requireFocus = true;
    bool recording = false;
    bool playing = false;
    bool recordMouse = false;
    bool randomInput = false;
    // Set by update() when it wrote a record (wroteRecordInLastUpdate()).
    bool recordWritten = false;
    std::uint32_t frame = 0;
    std::uint64_t seed = 0;
    SeedSource seedSource;
    Random* randomGenerator = nullptr;
    MouseSource mouseSource;
    sf::Vector2i mousePosition;
    sf::Window* window = nullptr;
    // Whether `window` had the keyboard focus when it was last asked: once
    // per update(), so that all the queries of a step and its recording agree.
    bool windowFocused = false;
    std::ostream* output = nullptr;
    HookList<RecordObserver> recordObservers;
    // The stream being recorded and the one being played, each with what its
    // frame deltas count from.
    DemoStream::Writer streamWriter;
    DemoStream::Reader streamReader;
    SourceTable bindings;
    SourceTable playbackSources;
};

template <class T> void InputManager::TypedInputSourceImpl<T>::poll()
{
    const T result = this->reader();
    if constexpr (std::is_same_v<T, bool>) {
        this->value = result ? 127 : 0;
    } else {
        this->value = result > 0 ? 127 : (result < 0 ? -127 : 0);
    }
}

template <class Reader> void InputManager::bind(InputId id, InputMode inputMode, Reader reader)
{
    using Result = std::invoke_result_t<Reader&>;
    static_assert(std::is_same_v<Result, signed char> || std::is_same_v<Result, bool>,
                  "an input reader returns signed char (an axis) or bool (a button)");
    bind(id, inputMode, std::function<Result()>(std::move(reader)));
}

} // namespace Korvex
