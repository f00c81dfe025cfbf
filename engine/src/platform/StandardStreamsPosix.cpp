#include "platform/StandardStreams.hpp"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

namespace Korvex::platform {
namespace {

std::array<bool, 3> closedAtStart{};

void parkNull(std::array<bool, 3>& closed)
{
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
}

// As the program loads, before the static initializers of C++ run: main()
// comes too late, the logging library opens a file of its own while it is
// initialised, and that file took descriptor 1 of a program started
// without its standard output.
__attribute__((constructor(101))) void parkNullAtStart()
{
    parkNull(closedAtStart);
}

} // namespace

std::array<bool, 3> parkNullOnClosedStandardDescriptors()
{
    parkNull(closedAtStart);
    return closedAtStart;
}

} // namespace Korvex::platform
