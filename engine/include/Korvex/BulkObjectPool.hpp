#pragma once

#include <boost/pool/object_pool.hpp>

#include <cstddef>
#include <functional>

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
};

} // namespace Korvex
