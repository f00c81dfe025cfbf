#include "platform/StandardStreams.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Korvex::platform {

std::array<bool, 3> parkNullOnClosedStandardDescriptors()
{
    std::array<bool, 3> closed{};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closed[static_cast<std::size_t>(fd)] = true;
        // The lowest free descriptor is this one, the ones below being open
        // by now; dup2 makes sure of it all the same.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return closed;
}

} // namespace Korvex::platform
