/*
 * Empties the stdio buffer first, then has _commit() write through.
 */
#include "platform/DurableFile.hpp"

#include <io.h>

namespace Korvex::platform {

bool flushToDisk(std::FILE* file)
{
    return std::fflush(file) == 0 && ::_commit(::_fileno(file)) == 0;
}

} // namespace Korvex::platform
