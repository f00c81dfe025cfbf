// Replays at scale: a million steps of random sessions recorded and replayed
// through TallowinState, and `tallowin --verify` of the scripted hour.

#include "DemoBench.hpp"

#include "DemoInputs.hpp"
#include "HeadlessDemo.hpp"
#include "TallowinReplays.hpp"
#include "TallowinState.hpp"

#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using TallowinBench::hourOfSteps;
using TallowinBench::pressSpace;
using TallowinBench::recordHour;

namespace {

// The soak: a million steps of random sessions (arrows changing every few
// steps, pauses, keys held across the stop), recorded, then replayed through
// TallowinState and compared with what the recording did, step for step (by
// the digest of the ball's path), in steps per second.
constexpr long soakSteps = 1000000;

struct SoakSession {
    std::vector<Tallowin::DemoKeys> keys; // the first starts the recording, the last stops it
    std::string stream;
    Tallowin::ReplayOutcome recorded;
};

std::vector<SoakSession> soakSessions()
{
    std::mt19937 random(4242);
    auto axis = [&random] { return static_cast<signed char>(static_cast<int>(random() % 3) - 1); };
    std::vector<SoakSession> sessions;
    long total = 0;
    while (total < soakSteps) {
        SoakSession session;
        const long length = std::min<long>(500 + static_cast<long>(random() % 20000), soakSteps - total);
        Tallowin::DemoKeys now{1, 0, false};
        for (long i = 0; i < length; ++i) {
            if (i > 0 && random() % 6 == 0)
                (random() % 2 ? now.horizontal : now.vertical) = axis();
            if (random() % 2000 == 0)
                now = {}; // a pause until the next change
            session.keys.push_back(now);
        }
        session.keys.push_back({axis(), axis(), true});
        total += length;
        sessions.push_back(std::move(session));
    }
    return sessions;
}

// Records the session's keys into `demo`; fills in its stream and what the
// recording did. False when the phases did not follow the script.
bool record(Tallowin::HeadlessDemo& demo, SoakSession& session)
{
    Tallowin::PathDigest path;
    session.recorded = {};
    for (std::size_t i = 0; i + 1 < session.keys.size(); ++i) {
        demo.keys = session.keys[i];
        demo.step();
        path.add(demo.ballPosition());
        ++session.recorded.steps;
        session.recorded.finalPosition = demo.ballPosition();
    }
    session.recorded.pathDigest = path.value();
    demo.keys = session.keys.back();
    demo.step();
    session.stream = demo.state().getRecordingBytes();
    return demo.state().getPhase() == 2;
}

bool sameOutcome(const Tallowin::ReplayOutcome& a, const Tallowin::ReplayOutcome& b)
{
    return a.steps == b.steps && a.pathDigest == b.pathDigest && a.finalPosition == b.finalPosition;
}

void BM_SoakRecord(benchmark::State& state)
{
    std::vector<SoakSession> sessions = soakSessions();
    for (auto _ : state) {
        for (SoakSession& session : sessions) {
            state.PauseTiming();
            Tallowin::HeadlessDemo demo;
            state.ResumeTiming();
            if (!record(demo, session)) {
                state.SkipWithError("a soak session did not record as scripted");
                return;
            }
        }
    }
    state.counters["sessions"] = static_cast<double>(sessions.size());
    state.counters["steps_per_second"] =
        benchmark::Counter(static_cast<double>(soakSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SoakRecord)->Unit(benchmark::kMillisecond);

void BM_SoakReplay(benchmark::State& state)
{
    std::vector<SoakSession> sessions = soakSessions();
    for (SoakSession& session : sessions) {
        Tallowin::HeadlessDemo demo;
        if (!record(demo, session)) {
            state.SkipWithError("a soak session did not record as scripted");
            return;
        }
    }
    long mismatches = 0;
    for (auto _ : state) {
        for (const SoakSession& session : sessions) {
            state.PauseTiming();
            Tallowin::HeadlessDemo demo;
            state.ResumeTiming();
            mismatches += !sameOutcome(demo.replay(session.stream), session.recorded);
        }
    }
    if (mismatches != 0)
        state.SkipWithError("a replay did not retrace its recording");
    state.counters["sessions"] = static_cast<double>(sessions.size());
    state.counters["steps_per_second"] =
        benchmark::Counter(static_cast<double>(soakSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SoakReplay)->Unit(benchmark::kMillisecond);

// `tallowin --verify` of a replay file holding the scripted hour: reading the
// file, walking its stream, replaying it through TallowinState and checking
// the checkpoints (argument: steps between them; 0, none) and the digest, in
// steps per second.
void BM_VerifyHour(benchmark::State& state)
{
    const std::string path =
        (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("hour-%%%%%%%%.replay"))
            .string();
    {
        Korvex::ReplayGame game = Tallowin::replayGame();
        game.checkpointInterval = static_cast<std::uint32_t>(state.range(0));
        Korvex::ReplayService replays(game);
        Tallowin::HeadlessDemo demo;
        replays.watch(demo.engine());
        demo.state().setOnRecordingStopped([&](const std::string& stream, sf::Vector2f) {
            Korvex::ReplayFile::write(path, replays.replayOf(stream, demo.state()));
        });
        recordHour(demo);
        pressSpace(demo);
        replays.unwatch(demo.engine());
    }
    std::ostringstream out, error;
    int status = 0;
    Tallowin::VerifyRequest request;
    request.paths = {path};
    for (auto _ : state) {
        out.str("");
        status |= Tallowin::verifyReplays(request, out, error);
    }
    boost::filesystem::remove(path);
    const bool checked =
        state.range(0) == 0 || out.str().find("checkpoints: 3599 checkpoints") != std::string::npos;
    if (status != 0 || !checked ||
        out.str().find("steps: " + std::to_string(hourOfSteps) + "\n") == std::string::npos)
        state.SkipWithError(("the hour did not verify: " + out.str() + error.str()).c_str());
    state.counters["steps_per_second"] =
        benchmark::Counter(static_cast<double>(hourOfSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyHour)->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace
