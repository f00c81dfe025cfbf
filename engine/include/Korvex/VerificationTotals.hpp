#pragma once

#include <cstddef>

namespace Korvex {

/// Totals over many verified replays.
struct VerificationTotals {
    std::size_t match = 0;     ///< replays that matched
    std::size_t mismatch = 0;  ///< replays that did not
    std::size_t bad = 0;       ///< files that were not whole replays of the game
    std::size_t unchecked = 0; ///< replays played with nothing to compare

    /// How many in all.
    std::size_t all() const { return match + mismatch + bad + unchecked; }
    /// 2 when any file was bad, else 1 when any mismatched, else 3 when any
    /// was unchecked, else 0: a check that compared nothing never passes.
    int exitStatus() const { return bad > 0 ? 2 : mismatch > 0 ? 1 : unchecked > 0 ? 3 : 0; }
};

} // namespace Korvex
