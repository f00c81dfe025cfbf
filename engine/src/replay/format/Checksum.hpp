#pragma once

#include <cstddef>
#include <cstdint>

namespace Korvex {

// The CRC-32 (IEEE 802.3, as zlib and PNG compute it) of `size` bytes: what
// a journal seals its entries with and a replay file its stream.
std::uint32_t crc32(const char* bytes, std::size_t size);

} // namespace Korvex
