#pragma once

#include "HeadlessSkerrow.hpp"
#include "support/Files.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SkerrowTest {

/// A scripted game of Skerrow: the controls of every step, the seed its
/// recording starts from and the options it is played with.
struct GoldenSession {
    /// The name of its stream file: `<name>.demo`.
    std::string name;
    /// The seed the recording draws.
    std::uint64_t seed = 0;
    /// The game's options.
    Skerrow::Options options;
    /// Steps played at most after the one that begins the game; then R ends
    /// it, unless the last life was lost before.
    int steps = 0;
    /// Sets the controls of step `step` (0 is the first after the beginning).
    std::function<void(int step, Skerrow::Controls& controls)> script;
};

/// The sessions behind the golden replays of tests/data.
std::vector<GoldenSession> goldenSessions();

/// What a recording or a replay of a session gave.
struct GoldenOutcome {
    /// The stream recorded (empty for a replay).
    std::string stream;
    /// The seed it starts from.
    std::uint64_t seed = 0;
    /// The steps simulated: those of the recording, or those the playback
    /// drove.
    std::uint64_t steps = 0;
    /// The world's digest where it ended.
    std::string digest;
    /// A 64-bit FNV-1a hash of the world's digest after every step.
    std::uint64_t path = 0;
};

/// Records a session in a headless game: a tap of fire begins it, then its
/// steps until the last life is lost, then R.
GoldenOutcome recordSession(const GoldenSession& session);

/// Replays a stream from its seed in a headless game with `options`.
GoldenOutcome replayStream(const std::string& stream, std::uint64_t seed, const Skerrow::Options& options);

/// The line of an outcome in golden-replays: "seed 0x..., N steps, world
/// craft 1 #..., ..., path 0123456789abcdef".
std::string describe(const GoldenOutcome& outcome);

using KorvexTest::readFile;

} // namespace SkerrowTest
