// Cost of InputManager::update with the demo's three inputs: idle, recording
// and playing back, and the size of a recorded session. A counting global
// operator new shows whether a step allocates. The window benchmarks add what
// asking the display costs (they need one, e.g. under Xvfb).

#include <Korvex/InputManager.hpp>

#include <SFML/Window/VideoMode.hpp>
#include <SFML/Window/Window.hpp>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

// The replaced operator new below hands out malloc'd memory and the replaced
// operator delete frees it; gcc still pairs new with free across inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::size_t allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using Korvex::InputManager;

bool focusWindow(sf::WindowHandle window);

constexpr int stepsPerSecond = 60;
constexpr int stepsPerMinute = 60 * stepsPerSecond;

/// The demo's inputs, two arrow axes and a button, driven by a script.
struct Player {
    int step = 0;
    signed char axisX = 0;
    signed char axisY = 0;
    bool button = false;

    void bindTo(InputManager& manager)
    {
        manager.bind(0, 0, [this] { return axisX; });
        manager.bind(1, 0, [this] { return axisY; });
        manager.bind(2, 0, [this] { return button; });
    }

    /// An arrow goes down or up every half second: right, up, left, down.
    void arrowsTwiceASecond()
    {
        static const signed char xs[] = {1, 0, 0, 0, -1, 0, 0, 0};
        static const signed char ys[] = {0, 0, -1, 0, 0, 0, 1, 0};
        const int phase = step / (stepsPerSecond / 2) % 8;
        axisX = xs[phase];
        axisY = ys[phase];
        ++step;
    }

    /// Every input changes in every step.
    void everythingEveryStep()
    {
        axisX = static_cast<signed char>(step % 2 ? 1 : -1);
        axisY = static_cast<signed char>(step % 2 ? -1 : 1);
        button = step % 2 == 0;
        ++step;
    }
};

/// Takes the recorded bytes and only counts them, so that long runs measure
/// the manager, not a growing string.
class CountingSink : public std::streambuf {
  public:
    std::size_t bytes = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        bytes += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type c) override
    {
        ++bytes;
        return traits_type::not_eof(c);
    }
};

/// The player's inputs bound and polled once, then recorded into a sink.
struct RecordingSession {
    RecordingSession()
    {
        player.bindTo(manager);
        manager.update();
        manager.startRecording(out, false);
    }

    InputManager manager;
    Player player;
    CountingSink sink;
    std::ostream out{&sink};
};

/// Fails the benchmark when a second's worth of steps recorded no change
/// beyond the start (header, snapshot and the first step's record of the
/// three inputs).
// The recording's size per minute of play, and an error when it holds no
// change at all.
void reportRecording(benchmark::State& state, const CountingSink& sink)
{
    if (state.iterations() >= stepsPerSecond && sink.bytes <= 1 + 2 * 12)
        state.SkipWithError("the recording holds no change: are the inputs read?");
    state.counters["bytes_per_minute"] = benchmark::Counter(static_cast<double>(sink.bytes) * stepsPerMinute /
                                                            static_cast<double>(state.iterations()));
}

void reportAllocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocs_per_update"] = benchmark::Counter(static_cast<double>(allocations - before) /
                                                             static_cast<double>(state.iterations()));
}

void BM_UpdateIdle(benchmark::State& state)
{
    InputManager manager;
    Player player;
    player.bindTo(manager);
    const std::size_t before = allocations;
    for (auto _ : state) {
        player.arrowsTwiceASecond();
        manager.update();
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_UpdateIdle);

// Recording with nothing to write: the steps between two changes.
void BM_UpdateRecordingNothingChanged(benchmark::State& state)
{
    RecordingSession session;
    session.manager.update();
    const std::size_t written = session.sink.bytes;
    const std::size_t before = allocations;
    for (auto _ : state)
        session.manager.update();
    reportAllocations(state, before);
    if (session.sink.bytes != written)
        state.SkipWithError("a step without changes wrote a record");
}
BENCHMARK(BM_UpdateRecordingNothingChanged);

// The demo's session: arrows changing state about twice a second.
void BM_UpdateRecordingArrows(benchmark::State& state)
{
    RecordingSession session;
    const std::size_t before = allocations;
    for (auto _ : state) {
        session.player.arrowsTwiceASecond();
        session.manager.update();
    }
    reportAllocations(state, before);
    reportRecording(state, session.sink);
}
BENCHMARK(BM_UpdateRecordingArrows);

void BM_UpdateRecordingEveryStep(benchmark::State& state)
{
    RecordingSession session;
    for (auto _ : state) {
        session.player.everythingEveryStep();
        session.manager.update();
    }
    reportRecording(state, session.sink);
}
BENCHMARK(BM_UpdateRecordingEveryStep);

/// Ten minutes of the given script, recorded into a string.
template <class Script> std::string recordTenMinutes(Script script)
{
    InputManager manager;
    Player player;
    player.bindTo(manager);
    std::ostringstream out;
    manager.update();
    manager.startRecording(out, false);
    for (int step = 0; step < 10 * stepsPerMinute; ++step) {
        (player.*script)();
        manager.update();
    }
    manager.stopRecording();
    return out.str();
}

template <class Script> void playBack(benchmark::State& state, Script script)
{
    const std::string recorded = recordTenMinutes(script);
    if (recorded.size() < 1000)
        state.SkipWithError("the recording holds almost nothing: are the inputs read?");
    InputManager manager;
    Player player;
    player.bindTo(manager);
    std::istringstream in(recorded);
    manager.startPlayback(in);
    std::size_t allocationsOutsideRestarts = 0;
    for (auto _ : state) {
        const std::size_t before = allocations;
        manager.update();
        allocationsOutsideRestarts += allocations - before;
        if (!manager.isPlaying()) {
            state.PauseTiming();
            in.clear();
            in.seekg(0);
            manager.startPlayback(in);
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_update"] = benchmark::Counter(static_cast<double>(allocationsOutsideRestarts) /
                                                             static_cast<double>(state.iterations()));
    state.counters["stream_bytes"] = benchmark::Counter(static_cast<double>(recorded.size()));
}

void BM_UpdatePlayingArrows(benchmark::State& state)
{
    playBack(state, &Player::arrowsTwiceASecond);
}
BENCHMARK(BM_UpdatePlayingArrows);

void BM_UpdatePlayingEveryStep(benchmark::State& state)
{
    playBack(state, &Player::everythingEveryStep);
}
BENCHMARK(BM_UpdatePlayingEveryStep);


/// The demo's inputs on a manager that has a real window holding the focus,
/// recording into a sink as during the demo's recording phase.
class WindowSession {
  public:
    explicit WindowSession(benchmark::State& state)
    {
        if (!std::getenv("DISPLAY")) {
            state.SkipWithError("needs a display (run under Xvfb)");
            return;
        }
        window = std::make_unique<sf::Window>(sf::VideoMode(64, 48), "input bench");
        manager.setWindow(window.get());
        if (!focusWindow(window->getSystemHandle()) || !window->hasFocus()) {
            state.SkipWithError("the window did not get the focus");
            return;
        }
        player.bindTo(manager);
        manager.update();
        manager.startRecording(out, false);
        ready = true;
    }

    bool ready = false;
    std::unique_ptr<sf::Window> window;
    InputManager manager;
    Player player;
    CountingSink sink;
    std::ostream out{&sink};
};

void BM_WindowUpdateRecording(benchmark::State& state)
{
    WindowSession session(state);
    if (!session.ready)
        return;
    for (auto _ : state) {
        session.player.arrowsTwiceASecond();
        session.manager.update();
    }
    reportRecording(state, session.sink);
}
BENCHMARK(BM_WindowUpdateRecording);

void BM_WindowQuery(benchmark::State& state)
{
    WindowSession session(state);
    if (!session.ready)
        return;
    session.player.axisX = 1;
    session.manager.update();
    for (auto _ : state)
        benchmark::DoNotOptimize(session.manager.getInput(0));
    if (session.manager.getInput(0) != 1)
        state.SkipWithError("the query did not see the held axis");
}
BENCHMARK(BM_WindowQuery);

// One step of the demo while recording: the update, then the queries the
// demo makes (the button's delta, then both axes for the ball).
void BM_WindowStep(benchmark::State& state)
{
    WindowSession session(state);
    if (!session.ready)
        return;
    for (auto _ : state) {
        session.player.arrowsTwiceASecond();
        session.manager.update();
        benchmark::DoNotOptimize(session.manager.getInputDelta(2));
        benchmark::DoNotOptimize(session.manager.getInput(0));
        benchmark::DoNotOptimize(session.manager.getInput(1));
    }
}
BENCHMARK(BM_WindowStep);

} // namespace

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

// The window library has no way to take the focus on a bare X server.
bool focusWindow(sf::WindowHandle window)
{
    static Display* const display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XSetInputFocus(display, window, RevertToNone, CurrentTime);
    XSync(display, False);
    return true;
}

} // namespace
