#pragma once

#include <functional>

namespace Korvex {

/// Runs `body`, the part of a game's main() that an error may end, and
/// reports whatever escapes it: the message is logged at FATAL level and
/// shown in the "Error!" notice, which waits for the user. Anything thrown
/// that is not a std::exception is reported as "Unknown error". Logging must
/// be set up.
///
/// Returns 0 when `body` returned and 1 when it threw; what `body` owned is
/// destroyed before the report.
int runGuarded(const std::function<void()>& body);

} // namespace Korvex
