#pragma once

#include <SFML/System/Vector2.hpp>
#include <SFML/Window/Window.hpp>

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <type_traits>
#include <unordered_map>

namespace Korvex {

/// Number of an input within an input mode.
using InputId = std::uint8_t;
/// Number of a set of bindings.
using InputMode = std::uint8_t;

/// The one place where a game reads its input, which is what makes recording
/// and replaying a game possible.
///
/// Bind small reader functions to numbered inputs with bind() at start-up;
/// the engine calls update() once per fixed step, which polls every reader
/// once, so all queries made during one step agree. Values are -127, 0 or 127
/// (idle, negative, positive); the queries return their sign.
///
/// startRecording() writes every change of the inputs, step by step, into a
/// compact byte stream; startPlayback() feeds such a stream back in place of
/// the readers, so that the game gets the same inputs in the same steps.
class InputManager {
public:
    /// The state of one input: its value in this step and in the step before.
    class InputSource {
    public:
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
    template <class T>
    class TypedInputSource : public InputSource {
    public:
        explicit TypedInputSource(std::function<T()> reader) : reader(std::move(reader)) {}

    protected:
        std::function<T()> reader;
    };

    /// A source that polls its reader and maps the result to -127, 0 or 127.
    template <class T>
    class TypedInputSourceImpl : public TypedInputSource<T> {
    public:
        using TypedInputSource<T>::TypedInputSource;
        void poll() override;
    };

    InputManager();
    ~InputManager();

    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    /// Binds an axis reader to (mode, id): a positive result reads 127, a
    /// negative one -127, zero 0. The reader is first called by the next
    /// update(). Throws std::runtime_error when (mode, id) is already bound.
    void bind(InputId id, InputMode mode, std::function<signed char()> reader);

    /// Binds a button reader to (mode, id): true reads 127, false 0.
    void bind(InputId id, InputMode mode, std::function<bool()> reader);

    /// Binds any callable returning signed char or bool.
    template <class Reader>
    void bind(InputId id, InputMode mode, Reader reader);

    /// The source of (mode, id) in the active table: the replayed sources
    /// while playing, the bound ones otherwise. Throws std::runtime_error
    /// when there is none.
    InputSource& getSource(InputId id, InputMode mode);

    /// Sign of the input's current value in the current mode: -1, 0 or 1.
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
    /// the recording): the header and a snapshot of every bound input.
    void startRecording(std::ostream& stream, bool recordMouse);

    /// Ends the recording, writing the closing record when it is needed.
    void stopRecording();

    /// Starts replaying the demo stream `stream` (not owned; positioned at its
    /// header). The stream's snapshot applies at once.
    void startPlayback(std::istream& stream);

    /// Ends the playback; the live sources take the replayed values as their
    /// previous values.
    void stopPlayback();

    /// Whether a demo is being played back.
    bool isPlaying() const { return playing; }
    /// Whether a demo is being recorded.
    bool isRecording() const { return recording; }

    /// The current input mode; every query reads this mode.
    InputMode getMode() const { return mode; }
    /// Switches the current input mode.
    void setMode(InputMode newMode) { mode = newMode; }

    /// Whether the queries read 0 while the window lacks the keyboard focus.
    bool getRequireFocus() const { return requireFocus; }
    /// Sets whether the queries read 0 while the window lacks the focus.
    void setRequireFocus(bool require) { requireFocus = require; }

    /// Whether sources and mouse take random values instead of the devices.
    bool getRandomInput() const { return randomInput; }
    /// Makes sources and mouse take random values (from rand()).
    void setRandomInput(bool random) { randomInput = random; }

    /// Mouse position in window coordinates, as last sampled or replayed.
    sf::Vector2i getMousePosition() const { return mousePosition; }

    /// The window used for the focus test and the mouse position (not owned).
    void setWindow(sf::Window* newWindow) { window = newWindow; }
    /// The window set with setWindow(), or null.
    sf::Window* getWindow() const { return window; }

private:
    using SourceTable = std::unordered_map<InputMode, std::unordered_map<InputId, std::unique_ptr<InputSource>>>;

    // Implementation details may be changed by the input subsystem's owner;
    // the public interface above is what the engine and games rely on.
    const std::uint8_t frameEscape = 255;
    InputMode mode = 0;
    InputMode previousMode = 0;
    bool requireFocus = true;
    bool recording = false;
    bool playing = false;
    bool recordMouse = false;
    bool randomInput = false;
    std::uint32_t frame = 0;
    std::uint32_t lastRecordFrame = 0;
    std::uint32_t nextRecordFrame = 0;
    sf::Vector2i mousePosition;
    sf::Window* window = nullptr;
    std::ostream* output = nullptr;
    std::istream* input = nullptr;
    SourceTable bindings;
    SourceTable playbackSources;
};

template <class Reader>
void InputManager::bind(InputId id, InputMode mode, Reader reader)
{
    using Result = std::invoke_result_t<Reader&>;
    static_assert(std::is_same_v<Result, signed char> || std::is_same_v<Result, bool>,
                  "an input reader returns signed char (an axis) or bool (a button)");
    bind(id, mode, std::function<Result()>(std::move(reader)));
}

} // namespace Korvex
