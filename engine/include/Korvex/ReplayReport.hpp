#pragma once

#include <Korvex/ReplayService.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Korvex {

/// What a game's `--verify` was asked to do, and how its report names
/// things.
struct VerifyRequest {
    /// Files and directories (every *.replay inside, in name order).
    std::vector<std::string> paths;
    /// One JSON document instead of lines.
    bool json = false;
    /// The most steps a replay may announce; 0: one day at its step rate.
    std::uint64_t maxSteps = 0;
    /// The program's name, which its messages begin with: "skerrow".
    std::string program;
    /// What the report calls the game's state where a replay ends, the line
    /// that shows its digest as ReplayGame::describe writes it: "world".
    std::string digestLabel;
};

/// Replays each file through `game` without a window, as fast as it goes,
/// and reports. One file named alone gets the whole account (steps, the
/// checkpoints, the game's digest where the replay ended and the one
/// stored, each described); several, or a directory, one line each and
/// then the totals. What recordings left in a directory named (journals,
/// unfinished saves) is named on `error`, with the command that recovers it.
/// Returns 2 when any file is not a whole replay of the game, else 1 when
/// any does not match (or has no digest to match), else 3 when any was
/// played with nothing to compare (unchecked), else 0; 2 as well when no
/// replay is found or the report cannot be written.
int verifyReplays(const ReplayGame& game, const VerifyRequest& request, std::ostream& out,
                  std::ostream& error);

} // namespace Korvex
