/*
 * Empties the stdio buffer into the kernel first, then calls fsync().
 */
#include "platform/DurableFile.hpp"

#include <unistd.h>

namespace Korvex::platform {

bool flushToDisk(std::FILE* file)
{
    return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

} // namespace Korvex::platform
