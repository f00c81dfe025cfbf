#pragma once

#include <string>

namespace Korvex {

/// Text from a file (a game's name in a replay) as one printable line:
/// control characters (C0 and C1), DEL, backslashes and bytes that are not
/// UTF-8 are written as \xNN, so that what a file holds can never move a
/// terminal's cursor or send it escape sequences. Text that needs none of
/// this comes back as it was.
std::string printableText(const std::string& text);

/// A file's name as one printable line: as it is when it holds nothing that
/// printableText() escapes but backslashes, so that a Windows path stays
/// readable; else as printableText() writes it, backslashes included. A name
/// read off a directory can then never forge a line of a report.
std::string printableName(const std::string& name);

} // namespace Korvex
