#pragma once

#include <boost/pool/object_pool.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace Korvex {

/// A boost::object_pool that can take back many chunks in one pass.
///
/// The pool keeps its free list sorted by address (its destructor relies on
/// that to tell live objects from free ones) and free() walks the list from
/// the front to find each chunk's place, so freeing k chunks one by one costs
/// up to k times the length of the list. releaseSorted() merges an ascending
/// run of chunks into the list in a single walk instead. Everything else is
/// the plain boost::object_pool.
template <class T> class BulkObjectPool : public boost::object_pool<T> {
  public:
    /// First block of firstBlockSize objects, later blocks doubling, at most
    /// maxBlockSize objects per block (0: no maximum).
    explicit BulkObjectPool(std::size_t firstBlockSize = 32, std::size_t maxBlockSize = 0)
        : boost::object_pool<T>(firstBlockSize, maxBlockSize)
    {
    }

    /// Returns the storage of objects of this pool whose destructors have
    /// already run, given in any order (the vector is reordered). Allocates
    /// nothing. A bulk
    /// destruction hands its chunks over as a few ascending runs (one per
    /// block, as ids follow the pool's allocation order); each run is merged
    /// in on its own, highest first, so that no run walks past the ones
    /// merged before it. Many runs get a sort and a single merge instead.
    template <class Pointer> void release(std::vector<Pointer>& chunks)
    {
        const std::less<const void*> below;
        const auto address = [](Pointer chunk) { return static_cast<void*>(chunk); };
        std::array<std::size_t, maxRuns> runStarts;
        std::size_t runs = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i == 0 || !below(chunks[i - 1], chunks[i])) {
                if (runs == maxRuns) {
                    std::sort(chunks.begin(), chunks.end(), below);
                    releaseSorted(chunks.begin(), chunks.end(), address);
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
            releaseSorted(chunks.begin() + static_cast<std::ptrdiff_t>(start),
                          chunks.begin() + static_cast<std::ptrdiff_t>(end), address);
        }
    }

    /// Returns the storage of objects of this pool whose destructors have
    /// already run; address(*it) gives the address of each. [begin, end) must
    /// be in ascending address order, without duplicates; the free list stays
    /// sorted. Allocates nothing.
    template <class Iterator, class Address> void releaseSorted(Iterator begin, Iterator end, Address address)
    {
        void* previous = nullptr;
        void* next = this->first;
        for (; begin != end; ++begin) {
            void* const chunk = address(*begin);
            while (next != nullptr && std::less<void*>()(next, chunk)) {
                previous = next;
                next = this->nextof(next);
            }
            this->nextof(chunk) = next;
            if (previous == nullptr)
                this->first = chunk;
            else
                this->nextof(previous) = chunk;
            previous = chunk;
        }
    }

  private:
    static constexpr std::size_t maxRuns = 64;
};

} // namespace Korvex
