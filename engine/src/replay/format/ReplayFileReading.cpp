#include <Korvex/ReplayFile.hpp>

#include "platform/RegularFile.hpp"
#include "replay/format/ReplayFileLayout.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

// Replay files read from the disk: whole, or the fixed part alone, refusing
// at once what is no regular file, too large, or no replay at all.

namespace Korvex {
namespace {

// A file being read whole, with messages that name it.
class FileReading {
  public:
    explicit FileReading(const std::string& filePath) : path(filePath)
    {
        switch (file.open(path)) {
        case platform::RegularFile::Opened::ok:
            break;
        case platform::RegularFile::Opened::directory:
            throw ReplayFileError(path, 0, "is a directory, not a file");
        case platform::RegularFile::Opened::notRegular:
            throw ReplayFileError(path, 0, "not a regular file");
        case platform::RegularFile::Opened::cannotOpen:
            throw ReplayFileError(path, 0, "cannot be opened for reading");
        }
    }

    std::uint64_t size() const { return file.size(); }

    void checkSize() const
    {
        if (size() > ReplayFile::maxFileBytes)
            throw ReplayFileError(path, 0,
                                  "is " + std::to_string(size()) + " bytes, more than the " +
                                      std::to_string(ReplayFile::maxFileBytes) +
                                      " bytes a replay file or demo stream may take");
    }

    // Makes room for `count` more bytes in `out`, naming the file should the
    // memory run out.
    void reserve(std::string& out, std::uint64_t count) const
    {
        try {
            out.reserve(out.size() + static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            throw ReplayFileError(path, taken,
                                  "not enough memory to read its " + std::to_string(size()) + " bytes");
        } catch (const std::length_error&) {
            throw ReplayFileError(path, taken,
                                  "not enough memory to read its " + std::to_string(size()) + " bytes");
        }
    }

    // Appends the next `count` bytes of the file to `out`.
    void readInto(std::string& out, std::uint64_t count)
    {
        reserve(out, count);
        char chunk[65536];
        while (count > 0) {
            const std::size_t asked = count < sizeof chunk ? static_cast<std::size_t>(count) : sizeof chunk;
            const std::ptrdiff_t got = file.read(chunk, asked);
            if (got < 0)
                throw ReplayFileError(path, taken, "cannot be read");
            if (got == 0)
                throw ReplayFileError(path, taken,
                                      "ends at byte " + std::to_string(taken) + ", yet it had " +
                                          std::to_string(size()) + " bytes when it was opened");
            out.append(chunk, static_cast<std::size_t>(got));
            taken += static_cast<std::uint64_t>(got);
            count -= static_cast<std::uint64_t>(got);
        }
    }

    // After the size it was opened with, the file must end: one that grows
    // while it is read would otherwise be read for as long as it grows.
    void expectEnd()
    {
        char extra = 0;
        const std::ptrdiff_t got = file.read(&extra, 1);
        if (got < 0)
            throw ReplayFileError(path, taken, "cannot be read");
        if (got > 0)
            throw ReplayFileError(path, taken,
                                  "grew while it was read: it had " + std::to_string(size()) +
                                      " bytes when it was opened");
    }

  private:
    const std::string& path;
    platform::RegularFile file;
    std::uint64_t taken = 0;
};

} // namespace

std::string ReplayFile::readBytes(const std::string& path)
{
    FileReading file(path);
    file.checkSize();
    std::string bytes;
    file.readInto(bytes, file.size());
    file.expectEnd();
    return bytes;
}

Replay ReplayFile::read(const std::string& path)
{
    FileReading file(path);
    // The start first: what is no replay, or one of a newer layout, is
    // refused from its first bytes, whatever its size.
    std::string bytes;
    const std::uint64_t start = magic.size() + 2;
    file.readInto(bytes, std::min<std::uint64_t>(file.size(), start));
    if (file.size() <= start)
        file.expectEnd();
    replayLayout::checkStart(bytes, file.size(), path);
    file.checkSize();
    file.readInto(bytes, file.size() - bytes.size());
    file.expectEnd();
    return decode(std::move(bytes), path);
}

ReplayHead ReplayFile::readHead(const std::string& path)
{
    FileReading file(path);
    std::string bytes;
    const std::uint64_t start = magic.size() + 2;
    file.readInto(bytes, std::min<std::uint64_t>(file.size(), start));
    if (file.size() <= start)
        file.expectEnd();
    replayLayout::checkStart(bytes, file.size(), path);
    file.checkSize();
    // The fields are read as they are reached, through a window of a chunk
    // or a field: a stream of many megabytes is never read, however few
    // bytes stand before it, and checkpoints are held once, as the head's.
    const std::uint64_t chunk = 1 << 16;
    std::uint64_t windowStart = 0;
    replayLayout::Layout layout =
        replayLayout::decodeFixedPart(bytes, file.size(), path, [&](std::uint64_t from, std::uint64_t to) {
            bytes.erase(0, static_cast<std::size_t>(from - windowStart));
            windowStart = from;
            const std::uint64_t windowEnd = windowStart + bytes.size();
            file.readInto(bytes, std::min(file.size(), std::max(to, windowEnd + chunk)) - windowEnd);
            return windowStart;
        });
    return ReplayHead{std::move(layout.replay), layout.streamAt, layout.streamLength};
}

} // namespace Korvex
