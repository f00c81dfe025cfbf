#pragma once

#include <Korvex/World.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Skerrow {

/// The kinds of object a census and a digest keep apart, in their order.
enum class Kind { craft, drones, shots, debris, arena };
/// How many kinds there are.
constexpr std::size_t kindCount = 5;
/// "craft", "drones", "shots", "debris", "arena".
const char* nameOf(Kind kind);

/// Every object of a Skerrow world written out: per kind, each live object
/// in id order (the order of creation, the same in a recording and its
/// replay), where its transform puts it at the end of the step (position and
/// rotation with the step's movement added, as the next commit adds it) and
/// every field of its component, as little-endian bytes, floats by their
/// bits. The arena's part ends with the state of the
/// engine's random generator, which decides what comes next. Two worlds
/// whose censuses are equal are the same game bit for bit, whatever ids
/// their objects carry.
struct Census {
    /// The objects' fields, kind by kind (index: Kind).
    std::array<std::string, kindCount> bytes;
    /// How many objects of each kind.
    std::array<std::uint32_t, kindCount> counts{};

    /// Equal bytes and counts.
    friend bool operator==(const Census& a, const Census& b)
    {
        return a.bytes == b.bytes && a.counts == b.counts;
    }
    /// The opposite of operator==().
    friend bool operator!=(const Census& a, const Census& b) { return !(a == b); }
};

/// The census of a world that has Skerrow's systems.
Census censusOf(Korvex::World& world);

/// Bytes of a digest: per kind, its count (4 bytes) and a 64-bit FNV-1a hash
/// of its part of the census (8 bytes), little-endian.
constexpr std::size_t digestSize = kindCount * 12;

/// The census's digest: short enough to store at every checkpoint of a
/// replay, and still able to say which kind of object went astray.
std::string digestOf(const Census& census);

/// A digest as a person reads it: "craft 1 #0123456789abcdef, drones 4821
/// #..., ...". Throws std::runtime_error for bytes that are not a digest.
std::string describeDigest(const std::string& digest);

/// The kinds whose parts differ between two digests (all of them when
/// either is not a digest).
std::vector<Kind> differingKinds(const std::string& a, const std::string& b);

/// Where two censuses first differ, as "drones: object 17 of 4821 (byte 8
/// of its 48)" or "drones: 4821 objects against 4820"; empty when they are
/// equal.
std::string firstDifference(const Census& a, const Census& b);

} // namespace Skerrow
