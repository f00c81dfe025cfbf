#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

namespace Korvex {

/// Storage for the objects of one type, in blocks, with a free list kept in
/// address order and a record of which places hold a live object.
///
/// Objects never move. construct() hands out the lowest free place, so a
/// fresh pool hands out ascending addresses. Blocks either double from a
/// first size up to a maximum, or (proportional()) each add an eighth of
/// what the pool holds; they are allocated with plain operator new. Freeing
/// one object walks the free list from the front to keep it sorted;
/// release(), releaseSorted() and releaseKept() give many places back in one
/// walk instead. Destroying the pool destroys every object still alive, in
/// ascending address order.
template <class T> class BulkObjectPool {
  public:
    /// The first block holds firstBlockSize objects, each further block twice
    /// as many as the one before, up to largestBlockSize (0: no maximum).
    explicit BulkObjectPool(std::size_t firstBlockSize = 32, std::size_t largestBlockSize = 0)
        : nextBlockSize(std::max<std::size_t>(firstBlockSize, 1)), maxBlockSize(largestBlockSize)
    {
    }

    /// A pool whose blocks hold an eighth of the places it has when they are
    /// added, and at least minBlockSize: about an eighth of its places at
    /// most stay unused, whatever its size, and a large pool is made of few
    /// large blocks, so that passes over its objects stay within few pages.
    static BulkObjectPool proportional(std::size_t minBlockSize = 32)
    {
        return BulkObjectPool(minBlockSize, 0, true);
    }

    ~BulkObjectPool()
    {
        for (const Block& block : blocks) {
            for (std::size_t i = 0; i < block.count; ++i)
                if (isLive(block, i))
                    destroyObject(objectIn(block, i));
            ::operator delete(block.begin);
        }
    }

    BulkObjectPool(const BulkObjectPool&) = delete;
    BulkObjectPool& operator=(const BulkObjectPool&) = delete;
    BulkObjectPool(BulkObjectPool&&) = delete;
    BulkObjectPool& operator=(BulkObjectPool&&) = delete;

    /// A value-initialised T in the lowest free place, or null when no block
    /// can be allocated. An exception from T's constructor leaves the pool
    /// as it was.
    T* construct()
    {
        if (first == nullptr && !addBlock())
            return nullptr;
        void* place = first;
        first = nextOf(place);
        const Located at = locateOwn(place);
        T* object;
        try {
            object = new (place) T();
        } catch (...) {
            nextOf(place) = first;
            first = place;
            throw;
        }
        setLive(*at.block, at.index, true);
        return object;
    }

    /// Destroys a live object of this pool and frees its place. An object
    /// from elsewhere throws std::logic_error and changes nothing.
    void destroy(T* object)
    {
        const Located at = locateOwn(object);
        setLive(*at.block, at.index, false);
        destroyObject(object);
        void* const place = object;
        releaseSorted(&place, &place + 1, [](void* chunk) { return chunk; });
    }

    /// Destroys a live object of this pool but keeps its place out of the
    /// free list until releaseKept() gives it back. The object counts as gone
    /// at once: liveObjectAt() no longer finds it and the pool's destructor
    /// will not destroy it again.
    void destroyKeepingPlace(T* object)
    {
        const Located at = locateOwn(object);
        setLive(*at.block, at.index, false);
        destroyObject(object);
    }

    /// Destroys the live object whose place contains the address, keeping the
    /// place as destroyKeepingPlace() does, and returns the place; returns
    /// null, destroying nothing, when no live object of this pool is there.
    void* destroyLiveKeepingPlace(const void* address)
    {
        const Located at = locate(address);
        if (at.block == nullptr || !isLive(*at.block, at.index))
            return nullptr;
        setLive(*at.block, at.index, false);
        T* object = objectIn(*at.block, at.index);
        destroyObject(object);
        return object;
    }

    /// True when the address lies in one of the pool's blocks.
    bool is_from(const T* object) const { return locate(object).block != nullptr; }

    /// The live object whose place contains the address, or null.
    T* liveObjectAt(const void* address) const
    {
        const Located at = locate(address);
        if (at.block == nullptr || !isLive(*at.block, at.index))
            return nullptr;
        return objectIn(*at.block, at.index);
    }

    /// Returns the places of objects of this pool whose destructors have
    /// already run, given in any order (the vector is reordered). Allocates
    /// nothing. A bulk destruction hands its places over as a few ascending
    /// runs (one per block, as ids follow the pool's allocation order); each
    /// run is merged in on its own, highest first, so that no run walks past
    /// the ones merged before it. Many runs get a sort and a single merge
    /// instead.
    template <class Pointer> void release(std::vector<Pointer>& chunks) { merge<true>(chunks); }

    /// Records that `place` was kept right after `previous` (both by
    /// destroyKeepingPlace() or destroyLiveKeepingPlace()) by linking them
    /// when `place` lies above, while both are still in the cache: releaseKept()
    /// then gives a whole ascending run back without touching each place again.
    static void chainKept(void* previous, void* place)
    {
        if (std::less<void*>()(previous, place))
            nextOf(previous) = place;
    }

    /// Like release(), for places kept by destroyKeepingPlace() or
    /// destroyLiveKeepingPlace() (which the pool already counts as free),
    /// listed in the order they were kept, each chained to the one before it
    /// with chainKept(). Ascending runs within a block, if they are not too
    /// many and do not overlap, are spliced into the free list at their ends;
    /// anything else is merged place by place, as release() does.
    template <class Pointer> void releaseKept(std::vector<Pointer>& chunks)
    {
        const std::less<const void*> below;
        struct Run {
            void* first;
            void* last;
        };
        std::array<Run, maxSplicedRuns> runs;
        std::size_t count = 0;
        const Block* runBlock = nullptr;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            void* const chunk = chunks[i];
            // Blocks lie anywhere: a run that went on into another block
            // could enclose a third one.
            const Block* block = locate(chunk).block;
            if (i > 0 && block == runBlock && below(chunks[i - 1], chunk)) {
                runs[count - 1].last = chunk;
                continue;
            }
            if (count == maxSplicedRuns)
                return merge<false>(chunks);
            runs[count++] = Run{chunk, chunk};
            runBlock = block;
        }
        std::sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(count),
                  [&](const Run& l, const Run& r) { return below(l.first, r.first); });
        for (std::size_t i = 1; i < count; ++i)
            if (!below(runs[i - 1].last, runs[i].first))
                return merge<false>(chunks);
        // Ascending runs, each above the one before: one walk up the free
        // list, which touches a run's places only where free places lie
        // between them.
        void* previous = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            void* node = runs[i].first;
            void* const last = runs[i].last;
            for (;;) {
                void* next = previous == nullptr ? first : nextOf(previous);
                while (next != nullptr && below(next, node)) {
                    previous = next;
                    next = nextOf(next);
                }
                (previous == nullptr ? first : nextOf(previous)) = node;
                if (next == nullptr || below(last, next)) {
                    nextOf(last) = next;
                    previous = last;
                    break;
                }
                // A free place lies inside the run: the run's places below it
                // come first, then the free place, then the rest of the run.
                while (below(nextOf(node), next))
                    node = nextOf(node);
                void* const rest = nextOf(node);
                nextOf(node) = next;
                previous = next;
                node = rest;
            }
        }
    }

    /// Returns the places of objects of this pool whose destructors have
    /// already run; address(*it) gives the address of each. [begin, end) must
    /// be in ascending address order, without duplicates; the free list stays
    /// sorted. Allocates nothing.
    template <class Iterator, class Address> void releaseSorted(Iterator begin, Iterator end, Address address)
    {
        mergeSorted<true>(begin, end, address);
    }

  private:
    template <bool markFree, class Pointer> void merge(std::vector<Pointer>& chunks)
    {
        const std::less<const void*> below;
        const auto address = [](Pointer chunk) { return static_cast<void*>(chunk); };
        std::array<std::size_t, maxRuns> runStarts;
        std::size_t runs = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i == 0 || !below(chunks[i - 1], chunks[i])) {
                if (runs == maxRuns) {
                    std::sort(chunks.begin(), chunks.end(), below);
                    mergeSorted<markFree>(chunks.begin(), chunks.end(), address);
                    return;
                }
                runStarts[runs++] = i;
            }
        }
        std::sort(runStarts.begin(), runStarts.begin() + static_cast<std::ptrdiff_t>(runs),
                  [&](std::size_t l, std::size_t r) { return below(chunks[r], chunks[l]); });
        for (std::size_t run = 0; run < runs; ++run) {
            const std::size_t start = runStarts[run];
            std::size_t end = start + 1;
            while (end < chunks.size() && below(chunks[end - 1], chunks[end]))
                ++end;
            mergeSorted<markFree>(chunks.begin() + static_cast<std::ptrdiff_t>(start),
                                  chunks.begin() + static_cast<std::ptrdiff_t>(end), address);
        }
    }

    template <bool markFree, class Iterator, class Address>
    void mergeSorted(Iterator begin, Iterator end, Address address)
    {
        void* previous = nullptr;
        void* next = first;
        for (; begin != end; ++begin) {
            void* const chunk = address(*begin);
            if (markFree) {
                const Located at = locateOwn(chunk);
                setLive(*at.block, at.index, false);
            }
            while (next != nullptr && std::less<void*>()(next, chunk)) {
                previous = next;
                next = nextOf(next);
            }
            nextOf(chunk) = next;
            if (previous == nullptr)
                first = chunk;
            else
                nextOf(previous) = chunk;
            previous = chunk;
        }
    }

    BulkObjectPool(std::size_t smallestBlockSize, std::size_t largestBlockSize, bool growProportionally)
        : nextBlockSize(std::max<std::size_t>(smallestBlockSize, 1)), maxBlockSize(largestBlockSize),
          proportionalGrowth(growProportionally)
    {
    }

    static constexpr std::size_t maxRuns = 64;
    /// Enough for a run per block of a proportional pool of tens of millions.
    static constexpr std::size_t maxSplicedRuns = 160;
    static constexpr std::size_t alignment = std::max(alignof(T), alignof(void*));
    /// Distance between places: room for a T, or for the free list's link.
    static constexpr std::size_t stride =
        (std::max(sizeof(T), sizeof(void*)) + alignment - 1) / alignment * alignment;
    static_assert(alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "over-aligned types need their own allocation");

    /// One block: `count` places from `begin`, then one bit per place telling
    /// whether it holds a live object.
    struct Block {
        char* begin;
        std::size_t count;
        std::uint64_t* live;
    };

    struct Located {
        const Block* block;
        std::size_t index;
    };

    /// Every object here was made as a T, so its destructor is called
    /// directly rather than through the virtual table.
    static void destroyObject(T* object) { object->T::~T(); }

    static void*& nextOf(void* chunk) { return *static_cast<void**>(chunk); }

    static T* objectIn(const Block& block, std::size_t index)
    {
        return std::launder(reinterpret_cast<T*>(block.begin + index * stride));
    }

    static bool isLive(const Block& block, std::size_t index)
    {
        return (block.live[index / 64] >> (index % 64) & 1u) != 0;
    }

    static void setLive(const Block& block, std::size_t index, bool live)
    {
        const std::uint64_t bit = std::uint64_t(1) << (index % 64);
        if (live)
            block.live[index / 64] |= bit;
        else
            block.live[index / 64] &= ~bit;
    }

    /// The block and place that contain the address; a null block when the
    /// address is not in the pool. Successive calls mostly stay in one block,
    /// so the last block found is tried first.
    Located locate(const void* address) const
    {
        const std::less<const void*> below;
        if (blocks.empty())
            return {nullptr, 0};
        if (recent >= blocks.size() || below(address, blocks[recent].begin) ||
            !below(address, blocks[recent].begin + blocks[recent].count * stride)) {
            auto after = std::upper_bound(blocks.begin(), blocks.end(), address,
                                          [&](const void* a, const Block& b) { return below(a, b.begin); });
            if (after == blocks.begin())
                return {nullptr, 0};
            const Block& block = *(after - 1);
            if (!below(address, block.begin + block.count * stride))
                return {nullptr, 0};
            recent = static_cast<std::size_t>(after - 1 - blocks.begin());
        }
        const Block& block = blocks[recent];
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(address) - block.begin);
        return {&block, offset / stride};
    }

    /// locate() for an address that must be in the pool: one that is not
    /// throws std::logic_error instead of writing through a null block.
    Located locateOwn(const void* address) const
    {
        const Located at = locate(address);
        if (at.block == nullptr)
            throw std::logic_error("BulkObjectPool: the address is not in any of the pool's blocks");
        return at;
    }

    /// Allocates the next block and makes its places the free list (which is
    /// empty whenever a block is added).
    bool addBlock()
    {
        const std::size_t count = nextBlockSize;
        const std::size_t words = (count + 63) / 64;
        Block block{nullptr, count, nullptr};
        block.begin =
            static_cast<char*>(::operator new(count* stride + words * sizeof(std::uint64_t), std::nothrow));
        if (block.begin == nullptr)
            return false;
        block.live = reinterpret_cast<std::uint64_t*>(block.begin + count * stride);
        std::fill(block.live, block.live + words, 0);
        const std::less<const void*> below;
        const auto at = std::upper_bound(blocks.begin(), blocks.end(), block.begin,
                                         [&](const void* a, const Block& b) { return below(a, b.begin); });
        const auto index = static_cast<std::size_t>(at - blocks.begin());
        try {
            blocks.insert(at, block);
        } catch (const std::bad_alloc&) {
            ::operator delete(block.begin);
            return false;
        }
        recent = index;
        for (std::size_t i = 0; i + 1 < count; ++i)
            nextOf(block.begin + i * stride) = block.begin + (i + 1) * stride;
        nextOf(block.begin + (count - 1) * stride) = nullptr;
        first = block.begin;
        places += count;
        if (proportionalGrowth)
            nextBlockSize = std::max(minBlockSize, places / 8);
        else if (maxBlockSize == 0 || 2 * nextBlockSize <= maxBlockSize)
            nextBlockSize *= 2;
        else
            nextBlockSize = std::max(maxBlockSize, nextBlockSize);
        return true;
    }

    /// The blocks in ascending address order.
    std::vector<Block> blocks;
    /// Index of the block locate() found last.
    mutable std::size_t recent = 0;
    /// The lowest free place; each free place links to the next one up.
    void* first = nullptr;
    std::size_t nextBlockSize;
    std::size_t maxBlockSize;
    const std::size_t minBlockSize = nextBlockSize;
    bool proportionalGrowth = false;
    /// Places in all blocks.
    std::size_t places = 0;
};

} // namespace Korvex
