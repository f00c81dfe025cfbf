/*
 * Turns a world into per-kind byte strings and counts, boils those down to a fixed-length digest,
 * and tells how two of either differ. censusOf() walks the members of each kind's system through
 * one template, and a small writer fixes the byte layout that the hash and the comparisons rely
 * on. digestOf() then keeps a count and a hash per kind, which describeDigest() and
 * differingKinds() find again at the same offsets. Only firstDifference() can point at a single
 * object, as it works on the full bytes.
 */
#include "WorldDigest.hpp"

#include "CraftSystem.hpp"
#include "DroneSystem.hpp"
#include "ShotSystem.hpp"
#include "Spawning.hpp"
#include "WaveSystem.hpp"

#include <Korvex/LittleEndian.hpp>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Skerrow {
namespace {

// Writes values as little-endian bytes, floats by their bits: the same
// bytes on every machine for the same values.
class Writer {
  public:
    explicit Writer(std::string& into) : out(into) {}

    void put(std::int32_t value) { Korvex::littleEndian::append<4>(out, value); }
    void put(std::uint32_t value) { Korvex::littleEndian::append<4>(out, value); }
    void put(std::int64_t value) { Korvex::littleEndian::append<8>(out, value); }
    void put(std::uint64_t value) { Korvex::littleEndian::append<8>(out, value); }
    void put(float value)
    {
        // Copying the bits keeps apart values that compare equal, such as 0.0 and -0.0, and lets
        // NaNs with the same bits match.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits);
    }
    void put(sf::Vector2f value)
    {
        put(value.x);
        put(value.y);
    }
    // Where the object stands once the step's movement is in: the sums the
    // next step's commit makes, so a world counts the same before that
    // commit and after it (a game that is over still has its last movement
    // committed, in the recording or not). Whatever comes next follows from
    // these alone.
    void put(const Korvex::TransformComponent& transform)
    {
        put(transform.position + transform.positionDelta);
        put(transform.rotation + transform.rotationDelta);
    }

  private:
    std::string& out;
};

template <class System, class Write> void count(Census& census, Kind kind, Korvex::World& world, Write write)
{
    std::string& bytes = census.bytes[static_cast<std::size_t>(kind)];
    std::uint32_t& objects = census.counts[static_cast<std::size_t>(kind)];
    const System* system = world.getSystem<System>();
    if (system == nullptr)
        return;
    Writer out(bytes);
    for (const auto& member : system->getMembers()) {
        if (!member.live())
            continue;
        // Every record of a kind must come out equally long, since firstDifference() finds the
        // record length by division.
        out.put(*member.transform);
        write(out, *member.part);
        ++objects;
    }
}

std::uint64_t hashOf(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : bytes) {
        // Plain char may be signed, and a byte such as 0xff would then widen to a negative value
        // and flip the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::craft:
        return "craft";
    case Kind::drones:
        return "drones";
    case Kind::shots:
        return "shots";
    case Kind::debris:
        return "debris";
    case Kind::arena:
        return "arena";
    }
    return "?";
}

Census censusOf(Korvex::World& world)
{
    Census census;
    count<CraftSystem>(census, Kind::craft, world, [](Writer& out, const CraftData& craft) {
        out.put(craft.velocity);
        out.put(craft.aim);
        out.put(craft.lives);
        out.put(craft.cooldown);
        out.put(craft.shield);
        out.put(craft.score);
    });
    count<DroneSystem>(census, Kind::drones, world, [](Writer& out, const DroneData& drone) {
        out.put(drone.velocity);
        out.put(drone.offset);
        out.put(drone.size);
    });
    count<ShotSystem>(census, Kind::shots, world, [](Writer& out, const ShotData& shot) {
        out.put(shot.velocity);
        out.put(shot.stepsLeft);
    });
    count<DebrisSystem>(census, Kind::debris, world, [](Writer& out, const DebrisData& debris) {
        out.put(debris.velocity);
        out.put(debris.stepsLeft);
        out.put(debris.lifetime);
        // The cast picks the four-byte overload; the writer has none for Shade.
        out.put(static_cast<std::int32_t>(debris.shade));
        out.put(debris.size);
    });
    count<WaveSystem>(census, Kind::arena, world, [](Writer& out, const ArenaData& arena) {
        out.put(arena.wave);
        out.put(arena.toEnter);
        out.put(arena.entryStepsLeft);
        out.put(arena.nextPackIn);
        out.put(arena.calm);
        out.put(arena.steps);
    });
    // The generator is four 64-bit words and nothing else (it is trivially
    // copyable), so its bytes are its state.
    const Korvex::Random random = randomOf(world);
    // The copy above is read, not drawn from, so taking a census does not advance the generator.
    std::uint64_t words[4];
    static_assert(sizeof words == sizeof random, "the generator holds four words");
    std::memcpy(words, &random, sizeof words);
    // These words join the arena's bytes without raising its count, so they are present even in a
    // world with no arena.
    Writer out(census.bytes[static_cast<std::size_t>(Kind::arena)]);
    for (const std::uint64_t word : words)
        out.put(word);
    return census;
}

std::string digestOf(const Census& census)
{
    std::string digest;
    Writer out(digest);
    for (std::size_t kind = 0; kind < kindCount; ++kind) {
        out.put(census.counts[kind]);
        out.put(hashOf(census.bytes[kind]));
    }
    return digest;
}

std::string describeDigest(const std::string& digest)
{
    if (digest.size() != digestSize)
        throw std::runtime_error("a digest of Skerrow has " + std::to_string(digestSize) + " bytes, not " +
                                 std::to_string(digest.size()));
    std::ostringstream text;
    for (std::size_t kind = 0; kind < kindCount; ++kind) {
        if (kind > 0)
            text << ", ";
        // Each kind takes 12 bytes: drones, kind 1, have their count at bytes 12 to 15 and their
        // hash at 16 to 23.
        const char* const counted = digest.data() + 12 * kind;
        // The width lasts for one output only, so it is set right before the hash; std::dec comes
        // back at the end because the next kind's count must print in decimal.
        text << nameOf(static_cast<Kind>(kind)) << ' ' << Korvex::littleEndian::load<std::uint32_t>(counted)
             << " #" << std::hex << std::setw(16) << std::setfill('0')
             << Korvex::littleEndian::load<std::uint64_t>(counted + 4) << std::dec;
    }
    return text.str();
}

std::vector<Kind> differingKinds(const std::string& a, const std::string& b)
{
    std::vector<Kind> kinds;
    // Testing this first also keeps compare() from starting past the end of a short string, which
    // would throw.
    const bool both = a.size() == digestSize && b.size() == digestSize;
    for (std::size_t kind = 0; kind < kindCount; ++kind)
        if (!both || a.compare(12 * kind, 12, b, 12 * kind, 12) != 0)
            kinds.push_back(static_cast<Kind>(kind));
    return kinds;
}

std::string firstDifference(const Census& a, const Census& b)
{
    for (std::size_t kind = 0; kind < kindCount; ++kind) {
        const std::string name = nameOf(static_cast<Kind>(kind));
        // Counts go first: the division below needs one object count that holds for both sides.
        if (a.counts[kind] != b.counts[kind])
            return name + ": " + std::to_string(a.counts[kind]) + " objects against " +
                   std::to_string(b.counts[kind]);
        const std::string& left = a.bytes[kind];
        const std::string& right = b.bytes[kind];
        if (left == right)
            continue;
        // The arena's part ends with the generator's 32 bytes.
        const std::size_t trailer = static_cast<Kind>(kind) == Kind::arena ? 32 : 0;
        const std::size_t objects = a.counts[kind];
        // If one arena had 68 bytes in all, its record would be 68 - 32 = 36 bytes; with no
        // objects the length is set to 0 instead of dividing by zero.
        const std::size_t record = objects == 0 ? 0 : (left.size() - trailer) / objects;
        std::size_t at = 0;
        while (at < left.size() && at < right.size() && left[at] == right[at])
            ++at;
        // Past the last record only the generator's bytes remain.
        if (record == 0 || at >= record * objects)
            return name + ": the random generator differs";
        // Objects and bytes count from 0: with 48-byte records, a first difference at byte 824 is
        // object 17, byte 8, as 17 * 48 = 816.
        return name + ": object " + std::to_string(at / record) + " of " + std::to_string(a.counts[kind]) +
               " (byte " + std::to_string(at % record) + " of its " + std::to_string(record) + ")";
    }
    return "";
}

} // namespace Skerrow
