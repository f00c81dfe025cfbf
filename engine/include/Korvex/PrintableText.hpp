#pragma once

#include <cstddef>
#include <string>

namespace Korvex {

/// The length of the well-formed UTF-8 sequence that begins at byte `at` of
/// `text` (1 to 4), or 0 when none begins there. `at` must lie inside `text`.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at);

/// Text from a file (a game's name in a replay) as one printable line:
/// control characters, DEL, backslashes and bytes that are not UTF-8 are
/// written as \xNN, so that what a file holds can never move a terminal's
/// cursor or send it escape sequences. Text that needs none of this comes
/// back as it was.
std::string printableText(const std::string& text);

} // namespace Korvex
