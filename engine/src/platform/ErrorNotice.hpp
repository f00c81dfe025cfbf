#pragma once

#include <string>

namespace Korvex::platform {

/// Shows a modal notice with a warning icon and one OK button, owned by no
/// window, and waits until the user dismisses it. Returns false when no
/// notice could be shown (for example without a display).
bool showModalWarning(const std::string& caption, const std::string& text);

} // namespace Korvex::platform
