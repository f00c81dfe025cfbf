#pragma once

#include "Rules.hpp"

#include <Korvex/ReplayService.hpp>

#include <string>

namespace Skerrow {

/// The name Skerrow's replay files carry.
extern const std::string gameName;
/// Skerrow's version, in the build stamp of its replays.
extern const std::string gameVersion;

/// Skerrow as the engine's replay service knows it: its start state with
/// `options`, how it plays a stream from its seed, the digest of the whole
/// world (digestOf()) at a checkpoint every second, and describeDigest() for
/// the reports. A headless engine gets controls that hold nothing in place of
/// the keyboard and the mouse, as there are none to read.
///
/// The options are the game's rules, not the recording's: a replay of a
/// game begun with a swarm plays back, and verifies, only with the same
/// swarm.
Korvex::ReplayGame replayGame(const Options& options = Options());

} // namespace Skerrow
