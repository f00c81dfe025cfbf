/*
 * Runs a whole buffer through Boost's CRC-32; no bytes give 0.
 */
#include "replay/format/Checksum.hpp"

#include <boost/crc.hpp>

namespace Korvex {

std::uint32_t crc32(const char* bytes, std::size_t size)
{
    boost::crc_32_type crc;
    crc.process_bytes(bytes, size);
    return crc.checksum();
}

} // namespace Korvex
