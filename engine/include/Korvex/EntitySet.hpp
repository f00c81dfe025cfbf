#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

namespace Korvex {

class Component;
class Entity;

/// A set of entities in ascending address order, kept in one array.
///
/// Reads like a std::set<Entity*>: iteration in ascending address order,
/// find(), count(), size(), empty(), insert() and erase(). Any insertion or
/// erasure invalidates every iterator, as in a sorted vector. Each entry can
/// carry one component pointer (const_iterator::component()), which a
/// system's passes read instead of looking the component up in the entity.
///
/// The array has one gap where the last change was made. Changes at or near
/// the place of the one before, and lookups near the last one found, cost
/// nearly nothing, so runs of ascending (or descending) changes stay cheap:
/// the order in which the world applies marks, and in which pools hand out
/// records. A change far from the last one moves the entries between the two
/// places, as a sorted vector would.
class EntitySet {
    struct Entry {
        Entity* entity;
        Component* component;
    };

  public:
    /// An entry: the entity's address.
    using value_type = Entity*;
    /// Entries are their own keys, as in std::set.
    using key_type = Entity*;
    /// A number of entries.
    using size_type = std::size_t;

    /// Ascending iteration over the entries on both sides of the gap.
    class const_iterator {
      public:
        /// Forward only: the set is walked in ascending order.
        using iterator_category = std::forward_iterator_tag;
        /// An entry: the entity's address.
        using value_type = Entity*;
        /// The distance between two iterators.
        using difference_type = std::ptrdiff_t;
        /// Points at an entry, which cannot be changed through it.
        using pointer = Entity* const*;
        /// An entry, which cannot be changed through it.
        using reference = Entity* const&;

        /// An iterator into no set, equal only to others of its kind.
        const_iterator() = default;
        /// The entry.
        reference operator*() const { return at->entity; }
        /// The entry.
        pointer operator->() const { return &at->entity; }
        /// The component kept with the entry (null if none was given).
        Component* component() const { return at->component; }
        /// Moves to the next entry in ascending order.
        const_iterator& operator++()
        {
            if (++at == gapBegin)
                at = gapEnd;
            return *this;
        }
        /// Moves to the next entry; returns where it was.
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        /// True when both point at the same entry of the same set.
        bool operator==(const const_iterator& other) const { return at == other.at; }
        /// The opposite of operator==().
        bool operator!=(const const_iterator& other) const { return at != other.at; }

      private:
        friend class EntitySet;
        const_iterator(const Entry* position, const Entry* gapFrom, const Entry* gapTo)
            : at(position == gapFrom ? gapTo : position), gapBegin(gapFrom), gapEnd(gapTo)
        {
        }
        const Entry* at = nullptr;
        const Entry* gapBegin = nullptr;
        const Entry* gapEnd = nullptr;
    };
    /// Entries cannot be changed in place: both iterators are const.
    using iterator = const_iterator;

    /// An empty set, holding no memory.
    EntitySet() = default;
    /// The same entries, with their components, in memory of its own.
    EntitySet(const EntitySet& other)
        : slots(other.capacity == 0 ? nullptr : new Entry[other.capacity]), capacity(other.capacity),
          gapBegin(other.gapBegin), gapEnd(other.gapEnd), count_(other.count_), finger(other.finger)
    {
        std::copy(other.slots.get(), other.slots.get() + gapBegin, slots.get());
        std::copy(other.slots.get() + gapEnd, other.slots.get() + capacity, slots.get() + gapEnd);
    }
    /// Takes the entries of `other`; on failure to allocate, keeps its own.
    EntitySet& operator=(const EntitySet& other)
    {
        EntitySet copy(other);
        swap(copy);
        return *this;
    }
    /// Moving leaves the source empty.
    EntitySet(EntitySet&& other) noexcept { swap(other); }
    /// Moving leaves the source empty.
    EntitySet& operator=(EntitySet&& other) noexcept
    {
        EntitySet taken(std::move(other));
        swap(taken);
        return *this;
    }

    /// The lowest entry.
    const_iterator begin() const { return iteratorAt(0); }
    /// Past the highest entry.
    const_iterator end() const { return iteratorAt(count_); }

    /// How many entries there are.
    size_type size() const { return count_; }
    /// True when there are none.
    bool empty() const { return count_ == 0; }

    /// The entry, or end().
    const_iterator find(Entity* entity) const
    {
        const std::size_t at = lowerBound(entity);
        return at < count_ && (*this)[at] == entity ? iteratorAt(at) : end();
    }

    /// 1 when the entity is in the set, else 0.
    size_type count(Entity* entity) const
    {
        const std::size_t at = lowerBound(entity);
        return at < count_ && (*this)[at] == entity ? 1 : 0;
    }

    /// Adds the entity, with the component to keep beside it, unless it is
    /// there already; returns where it is and whether it was added. Throws
    /// std::bad_alloc, changing nothing, when the set cannot grow.
    std::pair<const_iterator, bool> insert(Entity* entity, Component* component = nullptr)
    {
        // Pools hand out ascending addresses: most newcomers go at the end.
        if (gapEnd == capacity && gapBegin != capacity &&
            (count_ == 0 || std::less<Entity*>()(slots[gapBegin - 1].entity, entity))) {
            slots[gapBegin++] = Entry{entity, component};
            finger = count_++;
            return {iteratorAt(finger), true};
        }
        const std::size_t at = lowerBound(entity);
        if (at < count_ && (*this)[at] == entity)
            return {iteratorAt(at), false};
        if (gapEnd == gapBegin)
            grow(at);
        else
            moveGapTo(at);
        slots[gapBegin++] = Entry{entity, component};
        ++count_;
        return {iteratorAt(at), true};
    }

    /// Removes the entity if it is there; returns how many were removed.
    size_type erase(Entity* entity)
    {
        const std::size_t at = lowerBound(entity);
        if (at == count_ || (*this)[at] != entity)
            return 0;
        eraseAt(at);
        return 1;
    }

    /// Removes the entry the iterator points at; returns the one after it.
    const_iterator erase(const_iterator position)
    {
        const std::size_t at = indexOf(position.at);
        eraseAt(at);
        return iteratorAt(at);
    }

    /// Makes room for `wanted` entries in all, so that inserting until there
    /// are that many cannot fail. Throws std::bad_alloc, changing nothing.
    void reserve(size_type wanted)
    {
        if (wanted <= capacity)
            return;
        moveGapTo(count_);
        grow(count_, wanted);
    }

    /// Gives back room beyond an eighth of the entries (the array grows by
    /// doubling). Keeps the room when no smaller array can be had.
    void trim() noexcept
    {
        const std::size_t wanted = count_ + count_ / 8 + 8;
        if (capacity <= wanted)
            return;
        std::unique_ptr<Entry[]> trimmed(new (std::nothrow) Entry[wanted]);
        if (!trimmed)
            return;
        std::copy(slots.get(), slots.get() + gapBegin, trimmed.get());
        std::copy(slots.get() + gapEnd, slots.get() + capacity, trimmed.get() + gapBegin);
        slots = std::move(trimmed);
        capacity = wanted;
        gapBegin = count_;
        gapEnd = wanted;
    }

    /// Removes every entry and gives the array back.
    void clear() noexcept
    {
        slots.reset();
        capacity = gapBegin = gapEnd = count_ = 0;
        finger = 0;
    }

    /// Exchanges the entries (and the memory) of two sets.
    void swap(EntitySet& other) noexcept
    {
        slots.swap(other.slots);
        std::swap(capacity, other.capacity);
        std::swap(gapBegin, other.gapBegin);
        std::swap(gapEnd, other.gapEnd);
        std::swap(count_, other.count_);
        std::swap(finger, other.finger);
    }

    /// The same entities, in the same order.
    friend bool operator==(const EntitySet& l, const EntitySet& r)
    {
        return l.size() == r.size() && std::equal(l.begin(), l.end(), r.begin());
    }
    /// The opposite of operator==().
    friend bool operator!=(const EntitySet& l, const EntitySet& r) { return !(l == r); }

  private:
    /// Where the i-th entry in ascending order sits in the array.
    std::size_t physical(std::size_t i) const { return i < gapBegin ? i : i + (gapEnd - gapBegin); }

    /// The entity of the i-th entry in ascending order.
    Entity* operator[](std::size_t i) const { return slots[physical(i)].entity; }

    const_iterator iteratorAt(std::size_t i) const
    {
        const Entry* base = slots.get();
        return const_iterator(base + physical(i), base + gapBegin, base + gapEnd);
    }

    std::size_t indexOf(const Entry* at) const
    {
        const auto place = static_cast<std::size_t>(at - slots.get());
        return place < gapBegin ? place : place - (gapEnd - gapBegin);
    }

    /// The index of the first entry not below the entity. Searches outwards
    /// from the last index found, in steps that double, then halves the
    /// bracket: nearly free next to the last lookup, logarithmic anywhere.
    std::size_t lowerBound(Entity* entity) const
    {
        // The usual caller asks for the entity it asked for last, or for the
        // next one up: a membership test followed by a mark or an erase, or
        // a walk through the set in order.
        if (finger < count_) {
            if ((*this)[finger] == entity)
                return finger;
            if (finger + 1 < count_ && (*this)[finger + 1] == entity)
                return ++finger;
        }
        return search(entity);
    }

    /// lowerBound() away from the last index found.
    std::size_t search(Entity* entity) const
    {
        const std::less<Entity*> below;
        if (count_ == 0)
            return 0;
        std::size_t low = 0;
        std::size_t high = count_;
        const std::size_t probe = std::min(finger, count_ - 1);
        if (below((*this)[probe], entity)) {
            // The answer lies above the probe.
            low = probe + 1;
            for (std::size_t step = 1; low < high; step *= 2) {
                const std::size_t next = probe + step;
                if (next >= count_ || !below((*this)[next], entity)) {
                    high = std::min(next, count_);
                    break;
                }
                low = next + 1;
            }
        } else {
            // The answer is the probe or lies below it.
            high = probe;
            for (std::size_t step = 1; low < high; step *= 2) {
                if (step > probe)
                    break;
                const std::size_t next = probe - step;
                if (below((*this)[next], entity)) {
                    low = next + 1;
                    break;
                }
                high = next;
            }
        }
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (below((*this)[middle], entity))
                low = middle + 1;
            else
                high = middle;
        }
        finger = low;
        return low;
    }

    /// Moves the gap so that `at` entries lie before it.
    void moveGapTo(std::size_t at)
    {
        Entry* base = slots.get();
        if (at < gapBegin) {
            std::copy_backward(base + at, base + gapBegin, base + gapEnd);
            gapEnd -= gapBegin - at;
            gapBegin = at;
        } else if (at > gapBegin) {
            const std::size_t moved = at - gapBegin;
            std::copy(base + gapEnd, base + gapEnd + moved, base + gapBegin);
            gapBegin += moved;
            gapEnd += moved;
        }
    }

    /// Reallocates with twice the room or `atLeast`, whichever is more, the
    /// gap at `at`.
    void grow(std::size_t at, std::size_t atLeast = 0)
    {
        const std::size_t grownCapacity = std::max({std::size_t(8), 2 * capacity, atLeast});
        std::unique_ptr<Entry[]> grown(new Entry[grownCapacity]);
        // No gap before `at`: the entries sit in order from the array's start.
        std::copy(slots.get(), slots.get() + at, grown.get());
        std::copy(slots.get() + at, slots.get() + count_, grown.get() + grownCapacity - (count_ - at));
        slots = std::move(grown);
        gapBegin = at;
        gapEnd = grownCapacity - (count_ - at);
        capacity = grownCapacity;
    }

    void eraseAt(std::size_t at)
    {
        moveGapTo(at);
        ++gapEnd;
        --count_;
        finger = at;
    }

    /// Entries in [0, gapBegin) and [gapEnd, capacity).
    std::unique_ptr<Entry[]> slots;
    std::size_t capacity = 0;
    std::size_t gapBegin = 0;
    std::size_t gapEnd = 0;
    std::size_t count_ = 0;
    /// Where the last lookup ended.
    mutable std::size_t finger = 0;
};

} // namespace Korvex
