#include "platform/FileLock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvex::platform {

// flock() rather than fcntl() locks: they belong to the open file, not the
// process, so a second open in the same program conflicts as another
// program's would, and closing some other descriptor of the file never
// drops them.

std::FILE* createLocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return nullptr;
    // Nobody else can know of a file just made, so this never waits.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
    }
    return file;
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
    handle = -1;
}

FileLock::Taken FileLock::take(const std::string& path)
{
    release();
    // O_NONBLOCK: a FIFO under the name must not make us wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? Taken::gone : Taken::other;
    handle = fd;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        release();
        return Taken::other;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        release();
        return saved == EWOULDBLOCK ? Taken::busy : Taken::other;
    }
    // The writer may have renamed or removed the file and let it go between
    // our open and our lock: then the name no longer leads to what we hold.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        release();
        return Taken::gone;
    }
    return Taken::locked;
}

} // namespace Korvex::platform
