// Plays arbitrary bytes as a demo stream against the demo's inputs until the
// playback ends or a step limit runs out. Lookup errors are part of the
// contract for a stream that checkPlayable() refuses (it may name inputs
// nobody bound); for one it passes, a lookup error of a bound input is a
// finding, as is anything else that escapes, and any sanitizer report.

#include <Korvex/InputManager.hpp>
#include <Korvex/Logging.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <sstream>
#include <stdexcept>
#include <streambuf>

namespace {

/// Lets an istream read the fuzzer's bytes where they lie, so that a read
/// past the end is the sanitizer's business, not hidden by a copy.
class ByteBuffer : public std::streambuf {
  public:
    ByteBuffer(const std::uint8_t* data, std::size_t size)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

    /// How many bytes the reader has taken so far.
    std::size_t consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// Every step costs time in proportion to the inputs the stream has named, so
// the harness stops waiting once no byte was read for longer than the largest
// one-byte frame delta; an absolute frame far ahead would only idle on.
constexpr int stepLimit = 2000;
constexpr int idleStepLimit = 256;

// Whether the stream passed the check against the bindings: then nothing
// the harness asks of bound inputs may fail.
bool playable = false;

template <class Action> void allowLookupErrors(Action&& action)
{
    try {
        action();
    } catch (const std::runtime_error&) {
        if (playable)
            __builtin_trap();
    }
}

bool isBound(Korvex::InputMode mode, Korvex::InputId id)
{
    return (mode == 0 && id < 3) || (mode == 1 && id == 0);
}

void checkQueries(Korvex::InputManager& manager)
{
    for (Korvex::InputId id = 0; id < 3; ++id) {
        if (playable && !isBound(manager.getMode(), id))
            continue;
        allowLookupErrors([&] {
            const int input = manager.getInput(id);
            const int delta = manager.getInputDelta(id);
            if (input < -1 || input > 1 || delta < -2 || delta > 2)
                __builtin_trap();
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Nearly every input is a cut stream; the warnings would bury the
    // fuzzer's own output and slow it down.
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Korvex::InputManager manager;
    manager.setRequireFocus(false);
    manager.bind(0, 0, [] { return static_cast<signed char>(1); });
    manager.bind(1, 0, [] { return static_cast<signed char>(-1); });
    manager.bind(2, 0, [] { return true; });
    manager.bind(0, 1, [] { return false; });
    manager.update();

    ByteBuffer checked(data, size);
    std::istream checkedStream(&checked);
    playable = !manager.checkPlayable(checkedStream);
    ByteBuffer buffer(data, size);
    std::istream stream(&buffer);
    allowLookupErrors([&] { manager.startPlayback(stream); });
    checkQueries(manager);
    // The queries change only in a step that read from the stream and in the
    // step after it (when the previous values catch up); checking just those
    // keeps the many lookup errors of garbage streams from eating the time.
    std::size_t consumedBefore = buffer.consumed();
    bool readLastStep = true;
    int idleSteps = 0;
    for (int step = 0; step < stepLimit && idleSteps <= idleStepLimit && manager.isPlaying(); ++step) {
        allowLookupErrors([&] { manager.update(); });
        const bool read = buffer.consumed() != consumedBefore;
        idleSteps = read ? 0 : idleSteps + 1;
        if (read || readLastStep || !manager.isPlaying())
            checkQueries(manager);
        consumedBefore = buffer.consumed();
        readLastStep = read;
    }
    if (manager.isPlaying())
        allowLookupErrors([&] { manager.stopPlayback(); });
    if (manager.isPlaying())
        __builtin_trap();

    // Whatever was played, the manager records a fresh demo afterwards.
    manager.setMode(0);
    std::ostringstream out;
    manager.startRecording(out, false);
    manager.update();
    manager.stopRecording();
    return 0;
}
