// Cost of InputManager::update with the demo's three inputs: idle, recording
// and playing back, and the size of a recorded session. A counting global
// operator new shows whether a step allocates.

#include <Korvex/InputManager.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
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
        // No window here: a recording made without the focus holds zeros.
        manager.setRequireFocus(false);
        player.bindTo(manager);
        manager.update();
        manager.startRecording(out, false);
    }

    InputManager manager;
    Player player;
    CountingSink sink;
    std::ostream out{&sink};
};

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
    state.counters["bytes_per_minute"] = benchmark::Counter(
        static_cast<double>(session.sink.bytes) * stepsPerMinute / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateRecordingArrows);

void BM_UpdateRecordingEveryStep(benchmark::State& state)
{
    RecordingSession session;
    for (auto _ : state) {
        session.player.everythingEveryStep();
        session.manager.update();
    }
    state.counters["bytes_per_minute"] = benchmark::Counter(
        static_cast<double>(session.sink.bytes) * stepsPerMinute / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateRecordingEveryStep);

/// Ten minutes of the given script, recorded into a string.
template <class Script> std::string recordTenMinutes(Script script)
{
    InputManager manager;
    manager.setRequireFocus(false); // see RecordingSession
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
    manager.setRequireFocus(false);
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

} // namespace
