#pragma once

#include "Rules.hpp"

#include <Korvex/GameCommandLine.hpp>
#include <Korvex/GameProgram.hpp>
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
/// the reports. A headless engine, and a replay checked before it plays, get
/// controls that hold nothing in place of the keyboard and the mouse, as
/// there are none to read.
///
/// The options are the game's rules, not the recording's: a replay of a
/// game begun with a swarm plays back, and verifies, only with the same
/// swarm.
Korvex::ReplayGame replayGame(const Options& options = Options());

/// The options of Skerrow's own switch on its command line: `--swarm N`,
/// N from 0 to 1000000. Throws Korvex::UsageError for any other N.
Options optionsOf(const Korvex::GameCommandLine& line);

/// The `skerrow` program: its usage and switch, the game of the options its
/// command line asks for, the 1280 × 720 window "Skerrow", and every game
/// saved as its recording stops.
Korvex::GameProgram gameProgram();

} // namespace Skerrow
