/*
 * Opens the path, then asks the opened handle, not the name, what it is, and records the size only
 * once it proves to be a regular file. The handle is stored before those checks, so close() can
 * drop it on each refusal; -1 stands for none.
 */
#include "platform/RegularFile.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace Korvex::platform {

RegularFile::~RegularFile()
{
    close();
}

void RegularFile::close()
{
    if (handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = -1;
}

RegularFile::Opened RegularFile::open(const std::string& path)
{
    close();
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open, so that it can be
    // told apart; a named pipe opens without waiting for data.
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Opened::cannotOpen;
    handle = reinterpret_cast<std::intptr_t>(file);
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        close();
        return Opened::notRegular;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        close();
        return Opened::cannotOpen;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        close();
        return Opened::directory;
    }
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
    length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return Opened::ok;
}

std::ptrdiff_t RegularFile::read(char* buffer, std::size_t count)
{
    DWORD got = 0;
    // ReadFile() counts in 32 bits, so one call asks for at most 1 GiB; a larger request comes
    // back short and the caller reads on.
    const DWORD asked = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle), buffer, asked, &got, nullptr))
        return -1;
    return static_cast<std::ptrdiff_t>(got);
}

} // namespace Korvex::platform
