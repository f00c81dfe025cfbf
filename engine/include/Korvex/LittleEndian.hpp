#pragma once

#include <boost/endian/conversion.hpp>

#include <cstddef>
#include <string>

/// Numbers as little-endian bytes, the order of every number in the engine's
/// streams and files: the same bytes on every machine. Boost.Endian does the
/// work; these put it in the terms the engine's formats use, bytes appended
/// to a std::string and read from wherever they lie. A game's digests,
/// which must be the same bytes wherever it runs, are written the same way:
///
///     std::string digest;
///     Korvex::littleEndian::append<4>(digest, bitsOfX);
///     const std::uint32_t x = Korvex::littleEndian::load<std::uint32_t>(digest.data());
namespace Korvex::littleEndian {

/// Writes the `Size` low bytes of `value` at `bytes`, lowest first. `Size`
/// is at most the size of `Number` (1, 2, 4 or 8 bytes).
template <std::size_t Size, class Number> void store(void* bytes, Number value)
{
    boost::endian::endian_store<Number, Size, boost::endian::order::little>(static_cast<unsigned char*>(bytes),
                                                                            value);
}

/// Appends the `Size` low bytes of `value` to `out`, lowest first.
template <std::size_t Size, class Number> void append(std::string& out, Number value)
{
    unsigned char bytes[Size];
    store<Size>(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), Size);
}

/// The number that the `Size` bytes at `bytes` hold, lowest first; a signed
/// `Number` of its own size reads them as two's complement.
template <class Number, std::size_t Size = sizeof(Number)> Number load(const void* bytes)
{
    return boost::endian::endian_load<Number, Size, boost::endian::order::little>(
        static_cast<const unsigned char*>(bytes));
}

} // namespace Korvex::littleEndian
