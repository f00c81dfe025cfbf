#include "platform/RegularFile.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvex::platform {

RegularFile::~RegularFile()
{
    close();
}

void RegularFile::close()
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
    handle = -1;
}

RegularFile::Opened RegularFile::open(const std::string& path)
{
    close();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. The file type is then asked of what was opened, not of the
    // name, which may have changed in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == EISDIR ? Opened::directory : Opened::cannotOpen;
    handle = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        close();
        return Opened::cannotOpen;
    }
    if (S_ISDIR(status.st_mode)) {
        close();
        return Opened::directory;
    }
    if (!S_ISREG(status.st_mode)) {
        close();
        return Opened::notRegular;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close();
        return Opened::cannotOpen;
    }
    length = static_cast<std::uint64_t>(status.st_size);
    return Opened::ok;
}

std::ptrdiff_t RegularFile::read(char* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle), buffer, count);
        if (got >= 0 || errno != EINTR)
            return static_cast<std::ptrdiff_t>(got);
    }
}

} // namespace Korvex::platform
