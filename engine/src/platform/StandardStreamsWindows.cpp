#include "platform/StandardStreams.hpp"

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <io.h>

namespace Korvex::platform {

std::array<bool, 3> parkNullOnClosedStandardDescriptors()
{
    std::array<bool, 3> closed{};
    for (int fd = 0; fd < 3; ++fd) {
        // -2: the descriptor exists but no stream is attached (a program
        // without a console).
        const std::intptr_t handle = ::_get_osfhandle(fd);
        if (handle != -1 && handle != -2)
            continue;
        closed[static_cast<std::size_t>(fd)] = true;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
    return closed;
}

} // namespace Korvex::platform
