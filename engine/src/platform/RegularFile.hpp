#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvex::platform {

/// A file opened for reading that is known to be a regular file. Opening
/// never blocks: a FIFO or a device is refused before anything waits on it.
class RegularFile {
  public:
    /// How an open went.
    enum class Opened {
        ok,
        /// Nothing under the name, or no right to read it.
        cannotOpen,
        /// A directory.
        directory,
        /// A FIFO, a device, a socket: anything but a regular file.
        notRegular,
    };

    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    /// Opens `path` for reading; on anything but `ok` nothing stays open.
    Opened open(const std::string& path);

    /// The file's size when it was opened.
    std::uint64_t size() const { return length; }

    /// Reads up to `count` bytes into `buffer`; the number read, 0 at the end
    /// of the file, -1 on an error.
    std::ptrdiff_t read(char* buffer, std::size_t count);

  private:
    void close();

    std::intptr_t handle = -1;
    std::uint64_t length = 0;
};

} // namespace Korvex::platform
