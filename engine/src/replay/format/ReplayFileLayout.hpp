#pragma once

#include <Korvex/ReplayFile.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What reading a replay file from the disk (ReplayFileReading.cpp) shares
// with decoding its bytes (ReplayFile.cpp): the fixed part, field by field.
namespace Korvex::replayLayout {

// Moves a window on a file so that it begins no later than the file byte
// `from` (what lies before is read) and holds the file's bytes up to `to`;
// returns the file byte the window now begins at.
using Fetch = std::function<std::uint64_t(std::uint64_t from, std::uint64_t to)>;

// A replay file's fixed part, and where its stream stands.
struct Layout {
    Replay replay; // without the stream
    std::size_t streamAt = 0;
    std::uint64_t streamLength = 0;
    // Version 3 on: the stream's CRC-32 as stored, and where.
    std::optional<std::uint32_t> checksum;
    std::size_t checksumAt = 0;
};

// Checks the magic number and the version that `bytes`, the first bytes of a
// file of `fileSize` bytes, begin with. Throws ReplayFileError naming `file`.
void checkStart(const std::string& bytes, std::uint64_t fileSize, const std::string& file);

// Decodes the fixed part from the first bytes of a file of `fileSize` bytes
// and checks that the stream it announces ends where the file does. With
// `fetch`, `bytes` is a window on the file, moved as the fields need.
// Throws ReplayFileError naming `file`.
Layout decodeFixedPart(const std::string& bytes, std::uint64_t fileSize, const std::string& file,
                       Fetch fetch = {});

} // namespace Korvex::replayLayout
