#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Korvex {

class Engine;
class InputManager;
class State;

/// What a game states once so that the engine can record, save, play and
/// verify its replays.
struct ReplayGame {
    /// The game's name, stored in its replays and checked when one is read
    /// (at most 255 bytes).
    std::string name;
    /// The game's version, stored in the build stamp of its replays.
    std::string version;
    /// The fixed steps per second the game runs at.
    unsigned int stepsPerSecond = 60;
    /// Steps between two checkpoints of a recording; 0 takes none.
    std::uint32_t checkpointInterval = 60;
    /// Binds every input the game's recordings may name, in every mode, on
    /// `input`, to readers that need no window (nothing held, as a rule):
    /// the bindings a replay is checked against before anything of the game
    /// is made, and those `start` binds on a headless engine.
    std::function<void(InputManager& input)> bind;
    /// Binds the game's inputs on the engine's input manager (a headless
    /// engine's as `bind` does) and queues the game's start state with
    /// Engine::pushState(); returns that state.
    std::function<State&(Engine& engine)> start;
    /// Has the start state play `stream` from its next step on: the game
    /// puts itself where its recordings begin and starts the playback there,
    /// seeded with `seed`, the recording's (InputManager::startPlayback()).
    std::function<void(State& state, const std::string& stream, std::uint64_t seed)> play;
    /// The game's state in its own terms, as bytes: two states that differ
    /// in what matters give different digests (at most 65535 bytes).
    std::function<std::string(State& state)> digest;
    /// Optional: a digest as a person reads it, for reports. Throws
    /// std::runtime_error, saying why, for bytes that cannot be a digest of
    /// this game; a replay whose end digest is such is bad.
    std::function<std::string(const std::string& digest)> describe;
    /// Optional: the names of the parts of the game's state (its kinds of
    /// object, say), at most 255 of at most 255 bytes each. With them, each
    /// checkpoint holds a digest of every part (`partDigests`), and a replay
    /// that goes wrong is told where: "differs at step 1260 in drones".
    std::vector<std::string> parts;
    /// With `parts`: the digest of each part, in their order (each at most
    /// 65535 bytes).
    std::function<std::vector<std::string>(State& state)> partDigests;
};

} // namespace Korvex
