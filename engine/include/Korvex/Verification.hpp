#pragma once

#include <Korvex/ReplayFile.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvex {

/// How one replay fared when played back without a window.
struct Verification {
    /// How it ended.
    enum class Status {
        /// Every checkpoint and the end agree with what the file holds.
        match,
        /// A checkpoint or the end differs, or a replay saved whole has no
        /// end digest to compare.
        mismatch,
        /// Not a whole replay of this game: nothing was played.
        bad,
        /// Played, but nothing was compared: a recovered replay, which has
        /// no end digest, that holds no checkpoint. It may well be what was
        /// recorded, but nothing says so.
        unchecked,
    };

    /// The file, as it was named; empty for a replay verified from memory.
    std::string file;
    /// How it ended.
    Status status = Status::bad;
    /// The replay as read, but for its stream and checkpoints, which are
    /// not kept: verifying a directory takes the memory its largest file
    /// takes, not that of all of them (empty fields for a bad file).
    Replay replay;
    /// The length of the replay's stream in bytes.
    std::uint64_t streamBytes = 0;
    /// How many checkpoints the replay holds.
    std::size_t checkpoints = 0;
    /// Steps the playback drove: the one that began it through the last one
    /// before the stream ran out.
    std::uint64_t steps = 0;
    /// The last checkpoint step at which the digests agreed (0 when no
    /// checkpoint was compared or the first differed).
    std::optional<std::uint64_t> agreesThroughStep;
    /// The first checkpoint step at which they differed.
    std::optional<std::uint64_t> differsAtStep;
    /// The parts of the game's state whose digests differ there, in the
    /// order the replay names them; empty when it names no parts.
    std::vector<std::string> differsIn;
    /// The checkpoints compared and found equal.
    std::size_t checkpointsAgreeing = 0;
    /// The game's digest where the playback ended.
    std::string endDigest;
    /// Whether the end digest equals the stored one.
    bool endMatches = false;
    /// For a bad file, what is wrong with it; else a summary in one line.
    std::string message;
    /// Whether it is bad for announcing more steps than the service's limit
    /// (setStepLimit()).
    bool overStepLimit = false;
    /// What differs between the build that recorded the replay and this one;
    /// empty when nothing does (or the file has no stamp).
    std::string buildDifferences;
};

} // namespace Korvex
