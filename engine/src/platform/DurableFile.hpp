#pragma once

#include <cstdio>

namespace Korvex::platform {

/// Flushes the file's buffers and asks the operating system to put its
/// contents on the disk before returning. False when either fails.
bool flushToDisk(std::FILE* file);

} // namespace Korvex::platform
