/*
 * Walks a set of entities kept as one bit per pool slot, 64 to a word, so visits follow slot
 * order. The hints bound the words searched, and the pool turns a slot back into its entity.
 * Growing appends zero words and leaves existing bits alone.
 */
#include <Korvex/EntityBitset.hpp>

namespace Korvex {

void EntityBitset::const_iterator::advance()
{
    while (bits == 0) {
        if (++word > set->highestHint || set->members == 0) {
            current = nullptr;
            return;
        }
        bits = set->words[word];
    }
    const std::size_t slot = word * 64 + lowestSetBit(bits);
    // Clears the bit just taken, so 1100 becomes 1000.
    bits &= bits - 1;
    current = set->pool->at(static_cast<SlotPool<Entity>::Slot>(slot));
}

Entity* EntityBitset::neighbour(const Entity& entity, bool after) const
{
    if (members == 0)
        return nullptr;
    const std::size_t slot = entity.slot();
    std::size_t word = slot / 64;
    // First the bits beyond (or before) the entity's own in its word; the
    // search ends where no member can lie any more.
    const unsigned bit = slot % 64;
    // For bit 5, below is 31 and ~below << 1 keeps bits 6 to 63. For bit 63 the result is 0,
    // without an undefined shift by 64.
    const std::uint64_t below = (std::uint64_t(1) << bit) - 1;
    std::uint64_t bits = 0;
    if (word > highestHint) {
        if (after)
            return nullptr;
        // Bits stays 0, so the loop steps down to highestHint before it reads a word.
        word = highestHint + 1;
    } else {
        bits = words[word] & (after ? ~below << 1 : below);
    }
    for (;;) {
        if (bits != 0)
            return pool->at(static_cast<SlotPool<Entity>::Slot>(
                word * 64 + (after ? lowestSetBit(bits) : highestSetBit(bits))));
        if (after ? word >= highestHint : word <= lowestHint)
            return nullptr;
        word = after ? word + 1 : word - 1;
        bits = words[word];
    }
}

void EntityBitset::grow()
{
    const std::size_t wanted = std::size_t(pool->capacity()) / 64;
    if (words.size() < wanted)
        words.resize(wanted, 0);
}

} // namespace Korvex
