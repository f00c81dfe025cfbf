/*
 * Creates locked files and takes locks on existing ones by locking the same sentinel byte through
 * lockSentinel(), so a file that createLocked() still holds open makes take() answer busy. The
 * lock belongs to the open handle and ends when that is closed. FileLock keeps its handle from a
 * successful take() until release(), with -1 standing for none.
 */
#include "platform/FileLock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace Korvex::platform {
namespace {

// Windows locks are mandatory for the bytes they cover, so the lock covers
// one byte far beyond any replay's end: reading and writing the file go on
// unhindered, while a second lock on that byte fails at once.
constexpr DWORD lockOffsetHigh = 0x7FFFFFFF;

bool lockSentinel(HANDLE file)
{
    OVERLAPPED where{};
    where.OffsetHigh = lockOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

std::wstring wide(const std::string& path)
{
    // The length -1 makes the count include the closing null: "ab" gives 3, and the resize below
    // cuts it to 2. A failed conversion gives an empty string.
    const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring out(size > 0 ? static_cast<std::size_t>(size) : 1, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, out.data(), size);
    out.resize(out.size() - 1);
    return out;
}

} // namespace

std::FILE* createLocked(const std::string& path)
{
    // FILE_SHARE_DELETE: the file is renamed, linked and removed while open.
    const HANDLE handle =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    if (!lockSentinel(handle)) {
        CloseHandle(handle);
        DeleteFileW(wide(path).c_str());
        errno = EACCES;
        return nullptr;
    }
    // Ownership moves outwards from here: the descriptor owns the handle, then the stream owns the
    // descriptor. Each failure branch therefore closes only the outermost owner, and closing the
    // handle as well would close it twice.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(wide(path).c_str());
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        _close(fd);
        DeleteFileW(wide(path).c_str());
    }
    return file;
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = -1;
}

FileLock::Taken FileLock::take(const std::string& path)
{
    release();
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing directory on the way counts as gone, just like a missing file.
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Taken::gone : Taken::other;
    }
    // Stored before the checks, so that release() closes it on each failing path below.
    handle = reinterpret_cast<std::intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION opened{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &opened) ||
        (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        release();
        return Taken::other;
    }
    if (!lockSentinel(file)) {
        // Read before release(), whose CloseHandle() may overwrite the last error.
        const DWORD error = GetLastError();
        release();
        return error == ERROR_LOCK_VIOLATION ? Taken::busy : Taken::other;
    }
    // The name may have moved on to another file between the open and the lock.
    const HANDLE again =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Volume serial number and file index together identify a file, so equal values mean the name
    // still leads to the locked one. A name that cannot be opened again counts as gone too.
    BY_HANDLE_FILE_INFORMATION named{};
    const bool same = again != INVALID_HANDLE_VALUE && GetFileInformationByHandle(again, &named) &&
                      named.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
                      named.nFileIndexHigh == opened.nFileIndexHigh &&
                      named.nFileIndexLow == opened.nFileIndexLow;
    if (again != INVALID_HANDLE_VALUE)
        CloseHandle(again);
    if (!same) {
        release();
        return Taken::gone;
    }
    return Taken::locked;
}

} // namespace Korvex::platform
