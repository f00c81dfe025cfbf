#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#include <new>
#include <stdexcept>
#include <vector>

namespace Korvex {

/// The index of the lowest set bit of a word that is not zero.
inline unsigned lowestSetBit(std::uint64_t word)
{
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward64(&index, word);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctzll(word));
#endif
}

/// The index of the highest set bit of a word that is not zero.
inline unsigned highestSetBit(std::uint64_t word)
{
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanReverse64(&index, word);
    return static_cast<unsigned>(index);
#else
    return 63 - static_cast<unsigned>(__builtin_clzll(word));
#endif
}

/// Storage for the objects of one type, in blocks, each place known by a
/// number of its own: its slot.
///
/// Objects never move, and a slot names the same place for the pool's whole
/// life: a slot is a four-byte reference, and a set of objects can be a
/// bitmap over slots. Slots run through the blocks in the order the blocks
/// were added, and construct() takes the lowest free slot, so the slots an
/// object gets, and any order by slot, follow from the pool's history alone,
/// whatever addresses the blocks have. Which places hold a live object is
/// one bit per place, so freeing costs the same however many objects go,
/// and a place can be kept out of use after its object is destroyed until
/// releaseKept() (a bulk destruction does that, so that nothing made
/// meanwhile lands where a destroyed object was). The blocks double from 64
/// places up to about 32 KiB (at most 1024 places), then stay at that size:
/// little room goes unused at any size, and large pools are made of few
/// blocks. They are allocated with plain operator new. Destroying the pool
/// destroys every object still alive, in slot order.
template <class T> class SlotPool {
  public:
    /// A place's number.
    using Slot = std::uint32_t;
    /// No place.
    static constexpr Slot none = ~Slot(0);

  private:
    static constexpr unsigned shiftFor(std::size_t size)
    {
        unsigned shift = 4;
        while (shift < 10 && (std::size_t(1) << (shift + 1)) * size <= 32768)
            ++shift;
        return shift;
    }

  public:
    /// log2 of the places in a full-sized block.
    static constexpr unsigned blockShift = shiftFor(sizeof(T));
    /// Places in a full-sized block.
    static constexpr Slot blockSize = Slot(1) << blockShift;

    SlotPool() = default;

    ~SlotPool()
    {
        for (Slot slot = 0; slot < capacity(); ++slot)
            if (isLive(slot))
                at(slot)->T::~T();
        for (unsigned char* places : bases)
            ::operator delete(places);
    }

    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    /// A value-initialised T in the lowest free slot, which goes to `slot`;
    /// null when no block can be allocated. An exception from T's
    /// constructor leaves the pool as it was.
    T* construct(Slot& slot)
    {
        const Slot found = lowestFree();
        if (found == none)
            return nullptr;
        T* object = new (placeOf(found)) T();
        live[found / 64] |= bitOf(found);
        slot = found;
        return object;
    }

    /// construct() without the slot.
    T* construct()
    {
        Slot slot = none;
        return construct(slot);
    }

    /// The object (live or not) in a slot of this pool.
    T* at(Slot slot) const { return std::launder(reinterpret_cast<T*>(placeOf(slot))); }

    /// True when the slot holds a live object.
    bool isLive(Slot slot) const { return (live[slot / 64] & bitOf(slot)) != 0; }

    /// The slot whose place contains the address, or `none`.
    Slot slotOf(const void* address) const
    {
        const std::less<const void*> below;
        if (below(address, recentBegin) || !below(address, recentEnd)) {
            auto after = std::upper_bound(byAddress.begin(), byAddress.end(), address,
                                          [&](const void* a, std::uint32_t b) { return below(a, bases[b]); });
            if (after == byAddress.begin() || !below(address, bases[*(after - 1)] + bytesIn(*(after - 1))))
                return none;
            const std::uint32_t block = *(after - 1);
            recentBegin = bases[block];
            recentEnd = bases[block] + bytesIn(block);
            recentFirst = firstSlotOf(block);
        }
        const auto offset =
            static_cast<std::size_t>(static_cast<const unsigned char*>(address) - recentBegin);
        return static_cast<Slot>(recentFirst + offset / sizeof(T));
    }

    /// True when the address lies in one of the pool's blocks.
    bool is_from(const T* object) const { return slotOf(object) != none; }

    /// The live object whose place contains the address, or null.
    T* liveObjectAt(const void* address) const
    {
        const Slot slot = slotOf(address);
        return slot == none || !isLive(slot) ? nullptr : at(slot);
    }

    /// Destroys the live object in the slot. Its place is free once the
    /// destructor has returned, or, when `keepPlace` is set, only after
    /// releaseKept(). While the destructor runs the object counts as gone
    /// and its place as taken.
    void destroy(Slot slot, bool keepPlace = false)
    {
        live[slot / 64] &= ~bitOf(slot);
        kept[slot / 64] |= bitOf(slot);
        // The destructor may make or destroy objects here, adding blocks.
        at(slot)->T::~T();
        if (keepPlace) {
            anyKept = true;
            return;
        }
        kept[slot / 64] &= ~bitOf(slot);
        freeWord = std::min<std::size_t>(freeWord, slot / 64);
    }

    /// Frees every place kept by destroy().
    void releaseKept()
    {
        if (!anyKept)
            return;
        anyKept = false;
        for (std::size_t word = 0; word < kept.size(); ++word)
            if (kept[word] != 0) {
                kept[word] = 0;
                freeWord = std::min(freeWord, word);
            }
    }

    /// How many slots the blocks hold; every slot is below this.
    Slot capacity() const { return slots; }

    /// Calls visit(object) for every slot whose bit is set in `bits`, a
    /// bitmap over this pool's slots (slot s is bit s % 64 of bits[s / 64]),
    /// in slot order. The objects must be live; visit() must not change the
    /// bitmap, but may make and destroy objects of the pool.
    template <class Visit> void forEachIn(const std::vector<std::uint64_t>& bits, Visit visit) const
    {
        for (std::size_t word = 0; word < bits.size(); ++word) {
            std::uint64_t set = bits[word];
            if (set == 0)
                continue;
            if constexpr (firstShift >= 6) {
                // A word lies in one block: its places follow each other.
                unsigned char* const first = placeOf(static_cast<Slot>(word * 64));
                if (set == ~std::uint64_t(0)) {
                    for (std::size_t i = 0; i < 64; ++i)
                        visit(*std::launder(reinterpret_cast<T*>(first + i * sizeof(T))));
                    continue;
                }
                for (; set != 0; set &= set - 1)
                    visit(*std::launder(reinterpret_cast<T*>(first + lowestSetBit(set) * sizeof(T))));
            } else {
                for (; set != 0; set &= set - 1)
                    visit(*at(static_cast<Slot>(word * 64 + lowestSetBit(set))));
            }
        }
    }

    /// log2 of the places in the first block; every block holds a multiple
    /// of them.
    static constexpr unsigned firstShift = blockShift < 6 ? blockShift : 6;

  private:
    /// Blocks before the first full-sized one: they hold, one after the
    /// other, 2^firstShift, 2^firstShift, 2^(firstShift + 1), ... places,
    /// blockSize in all.
    static constexpr std::uint32_t growing = blockShift - firstShift + 1;
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "over-aligned types need their own allocation");

    static std::uint64_t bitOf(Slot slot) { return std::uint64_t(1) << (slot % 64); }

    static Slot firstSlotOf(std::uint32_t block)
    {
        if (block >= growing)
            return (block - growing + 1) << blockShift;
        return block == 0 ? 0 : Slot(1) << (firstShift + block - 1);
    }

    static std::size_t bytesIn(std::uint32_t block)
    {
        const Slot places =
            block >= growing ? blockSize : Slot(1) << (firstShift + (block == 0 ? 0 : block - 1));
        return std::size_t(places) * sizeof(T);
    }

    unsigned char* placeOf(Slot slot) const
    {
        return starts[slot >> firstShift] + std::size_t(slot & ((Slot(1) << firstShift) - 1)) * sizeof(T);
    }

    /// The lowest free slot, adding a block when every place is taken;
    /// `none` when no block can be added.
    Slot lowestFree()
    {
        for (; freeWord < live.size(); ++freeWord) {
            std::uint64_t free = ~(live[freeWord] | kept[freeWord]);
            if (freeWord * 64 + 64 > slots)
                free &= (std::uint64_t(1) << (slots % 64)) - 1;
            if (free != 0)
                return static_cast<Slot>(freeWord * 64 + lowestSetBit(free));
        }
        return addBlock() ? lowestFree() : none;
    }

    bool addBlock()
    {
        const auto block = static_cast<std::uint32_t>(bases.size());
        const std::size_t bytes = bytesIn(block);
        const std::size_t grownSlots = std::size_t(slots) + bytes / sizeof(T);
        if (grownSlots >= none)
            return false;
        const std::size_t grownWords = (grownSlots + 63) / 64;
        const std::size_t runs = (bytes / sizeof(T)) >> firstShift;
        try {
            roomFor(bases, bases.size() + 1);
            roomFor(byAddress, byAddress.size() + 1);
            roomFor(starts, starts.size() + runs);
            roomFor(live, grownWords);
            roomFor(kept, grownWords);
        } catch (const std::bad_alloc&) {
            return false;
        }
        auto* places = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
        if (places == nullptr)
            return false;
        // Nothing below can fail: there is room in every list.
        const std::less<const void*> below;
        byAddress.insert(std::upper_bound(byAddress.begin(), byAddress.end(), places,
                                          [&](const void* a, std::uint32_t b) { return below(a, bases[b]); }),
                         block);
        bases.push_back(places);
        for (std::size_t run = 0; run < runs; ++run)
            starts.push_back(places + (run << firstShift) * sizeof(T));
        live.resize(grownWords, 0);
        kept.resize(grownWords, 0);
        // The last word may have been part full.
        freeWord = std::min<std::size_t>(freeWord, slots / 64);
        slots = static_cast<Slot>(grownSlots);
        return true;
    }

    /// Room for `size` elements, at least twice the room there was.
    template <class Vector> static void roomFor(Vector& vector, std::size_t size)
    {
        if (vector.capacity() < size)
            vector.reserve(std::max(size, 2 * vector.capacity()));
    }

    /// The blocks in the order they were added.
    std::vector<unsigned char*> bases;
    /// The place of every 2^firstShift-th slot, so that finding a place is
    /// one look-up however the blocks grew.
    std::vector<unsigned char*> starts;
    /// Block indices in ascending address order, for slotOf().
    std::vector<std::uint32_t> byAddress;
    /// A bit per slot: it holds a live object.
    std::vector<std::uint64_t> live;
    /// A bit per slot: destroyed, but not free before releaseKept().
    std::vector<std::uint64_t> kept;
    /// Slots in all blocks.
    Slot slots = 0;
    /// No slot is free in the words before this one.
    std::size_t freeWord = 0;
    /// The block slotOf() found last: its places and its first slot.
    mutable const unsigned char* recentBegin = nullptr;
    mutable const unsigned char* recentEnd = nullptr;
    mutable Slot recentFirst = 0;
    bool anyKept = false;
};

} // namespace Korvex
