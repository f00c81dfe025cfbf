#pragma once

#include <Korvex/EntityManager.hpp>
#include <Korvex/SlotPool.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

namespace Korvex {

/// A set of one manager's entities: a bit for each slot of its record pool,
/// walked in the order of the records' slots.
///
/// Reads like a std::set<Entity*> ordered by slot: iteration in ascending
/// slot order, find(), count(), size() and empty(). Slot order is the
/// records' address order within each block of the pool and the blocks'
/// order of creation beyond, so it follows from what the world did, never
/// from where memory happened to lie. Testing, adding and removing an
/// entity is one bit; a walk costs a pass over the bits and touches only the
/// members' records. It holds one bit per record slot, whatever the number
/// of members. Changing the set while walking it is not allowed; the
/// records may be added to meanwhile.
class EntityBitset {
  public:
    /// An entry: the entity's address.
    using value_type = Entity*;
    /// Entries are their own keys, as in std::set.
    using key_type = Entity*;
    /// A number of entries.
    using size_type = std::size_t;

    /// Ascending iteration by slot.
    class const_iterator {
      public:
        /// Forward only: the set is walked in ascending order.
        using iterator_category = std::forward_iterator_tag;
        /// An entry: the entity's address.
        using value_type = Entity*;
        /// The distance between two iterators.
        using difference_type = std::ptrdiff_t;
        /// Points at the entry, which the iterator holds.
        using pointer = Entity* const*;
        /// The entry, which the iterator holds.
        using reference = Entity* const&;

        /// An iterator into no set, equal only to others of its kind.
        const_iterator() = default;
        /// The entry.
        reference operator*() const { return current; }
        /// The entry.
        pointer operator->() const { return &current; }
        /// Moves to the next entry in ascending order.
        const_iterator& operator++()
        {
            advance();
            return *this;
        }
        /// Moves to the next entry; returns where it was.
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            advance();
            return before;
        }
        /// True when both point at the same entry of the same set.
        bool operator==(const const_iterator& other) const { return current == other.current; }
        /// The opposite of operator==().
        bool operator!=(const const_iterator& other) const { return current != other.current; }

      private:
        friend class EntityBitset;
        const_iterator(const EntityBitset& owner, std::size_t startWord, std::uint64_t startBits)
            : set(&owner), word(startWord), bits(startBits)
        {
            advance();
        }
        void advance();

        const EntityBitset* set = nullptr;
        std::size_t word = 0;
        std::uint64_t bits = 0;
        Entity* current = nullptr;
    };
    /// Entries cannot be changed in place: both iterators are const.
    using iterator = const_iterator;

    /// An empty set of the entities whose records are in `records`.
    explicit EntityBitset(const SlotPool<Entity>& records) : pool(&records) {}

    /// The lowest entry.
    const_iterator begin() const
    {
        return members == 0 ? end() : const_iterator(*this, lowestHint, words[lowestHint]);
    }
    /// Past the highest entry.
    const_iterator end() const { return const_iterator(); }

    /// How many entries there are.
    size_type size() const { return members; }
    /// True when there are none.
    bool empty() const { return members == 0; }

    /// True when the entity is in the set.
    bool contains(const Entity& entity) const
    {
        const std::size_t slot = entity.slot();
        return slot / 64 < words.size() && (words[slot / 64] >> (slot % 64) & 1u) != 0;
    }

    /// 1 when the entity is in the set, else 0.
    size_type count(Entity* entity) const { return entity != nullptr && contains(*entity) ? 1 : 0; }

    /// The entry, or end().
    const_iterator find(Entity* entity) const
    {
        if (entity == nullptr || !contains(*entity))
            return end();
        const std::size_t slot = entity->slot();
        return const_iterator(*this, slot / 64, words[slot / 64] & ~std::uint64_t(0) << (slot % 64));
    }

    /// Adds the entity unless it is there already; returns whether it was
    /// added. Throws std::bad_alloc, changing nothing, when the set cannot
    /// grow to the records' slots.
    bool insert(Entity& entity)
    {
        const std::size_t slot = entity.slot();
        if (slot / 64 >= words.size())
            grow();
        std::uint64_t& word = words[slot / 64];
        const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
        if ((word & bit) != 0)
            return false;
        word |= bit;
        if (members++ == 0) {
            lowestHint = highestHint = slot / 64;
        } else {
            lowestHint = std::min(lowestHint, slot / 64);
            highestHint = std::max(highestHint, slot / 64);
        }
        return true;
    }

    /// Removes the entity if it is there; returns whether it was.
    bool erase(Entity& entity)
    {
        if (!contains(entity))
            return false;
        const std::size_t slot = entity.slot();
        words[slot / 64] &= ~(std::uint64_t(1) << (slot % 64));
        // Members mostly leave from one end: the hints follow, so that
        // searches do not walk over the words emptied.
        if (--members != 0) {
            while (words[lowestHint] == 0)
                ++lowestHint;
            while (words[highestHint] == 0)
                --highestHint;
        }
        return true;
    }

    /// Removes and returns the lowest entry, or null when there is none.
    /// Taking entries one by one while others join, mostly above, costs a
    /// pass over the bits as a whole.
    Entity* takeLowest()
    {
        if (members == 0)
            return nullptr;
        while (words[lowestHint] == 0)
            ++lowestHint;
        std::uint64_t& word = words[lowestHint];
        const std::size_t slot = lowestHint * 64 + lowestSetBit(word);
        word &= word - 1;
        --members;
        return pool->at(static_cast<SlotPool<Entity>::Slot>(slot));
    }

    /// The member right before (or after) the entity in slot order, or
    /// null; the entity itself need not be a member.
    Entity* neighbour(const Entity& entity, bool after) const;

    /// True when `later` comes right after `earlier` in slot order, with no
    /// slot between them.
    static bool adjacent(const Entity& earlier, const Entity& later) { return earlier.slot() + 1 == later.slot(); }

    /// True when no member comes after the entity in slot order.
    bool isLast(const Entity& entity) const
    {
        const std::size_t slot = entity.slot();
        if (members == 0 || slot / 64 > highestHint)
            return true;
        const std::uint64_t above = slot % 64 == 63 ? 0 : ~std::uint64_t(0) << (slot % 64 + 1);
        return slot / 64 == highestHint && (words[slot / 64] & above) == 0;
    }

    /// Makes room for every slot the records have now, so that inserting
    /// any of their entities cannot fail. Throws std::bad_alloc, changing
    /// nothing.
    void reserve()
    {
        if (words.size() < pool->capacity() / 64)
            grow();
    }

    /// Removes every entry, keeping the room.
    void clear() noexcept
    {
        std::fill(words.begin(), words.end(), 0);
        members = 0;
    }

    /// Calls visit(entity) for every entry in ascending slot order.
    template <class Visit> void forEach(Visit visit) const
    {
        if (members == 0)
            return;
        // The records of a word follow each other in one block.
        for (std::size_t word = lowestHint; word <= highestHint; ++word) {
            std::uint64_t bits = words[word];
            if (bits == 0)
                continue;
            const auto first = static_cast<SlotPool<Entity>::Slot>(word * 64);
            auto* const records = reinterpret_cast<unsigned char*>(pool->at(first));
            for (; bits != 0; bits &= bits - 1)
                visit(
                    *std::launder(reinterpret_cast<Entity*>(records + lowestSetBit(bits) * sizeof(Entity))));
        }
    }

  private:
    static_assert(SlotPool<Entity>::firstShift >= 6, "a word of bits stays within one block of records");

    void grow();

    const SlotPool<Entity>* pool;
    std::vector<std::uint64_t> words;
    std::size_t members = 0;
    /// No entry lies in the words before lowestHint or after highestHint
    /// (while there are entries).
    std::size_t lowestHint = 0;
    std::size_t highestHint = 0;
};

} // namespace Korvex
