#pragma once

#include <string>

namespace Korvex {

/// Shows a modal notice with the caption "Error!" and the given text, with a
/// warning icon and one OK button, and waits until the user dismisses it.
///
/// Where no notice can be shown (no display), the caption and text go to the
/// standard error instead and the call returns at once.
void showErrorNotice(const std::string& text);

} // namespace Korvex
