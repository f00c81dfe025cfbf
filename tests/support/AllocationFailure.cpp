// Replaces the global operator new and delete for the test program that
// links this file, so that AllocationFailure can make a chosen allocation
// fail and count what is alive. Each block carries its size in a header.
#include "support/AllocationFailure.hpp"

#include <cstdlib>
#include <new>

namespace {

// As large as the strictest ordinary alignment, so the pointer handed out, malloc's block plus
// this header, is still aligned for any ordinary type.
constexpr std::size_t header = alignof(std::max_align_t);

std::size_t allocationsSoFar = 0;
std::size_t failAt = 0; // 0: nothing fails
bool failedYet = false;
std::size_t live = 0;

void* allocate(std::size_t size) noexcept
{
    ++allocationsSoFar;
    // The count is raised before this test, so a failAt of 1 hits the very next allocation. It
    // equals failAt just once: that allocation fails and later ones go to malloc again.
    if (failAt != 0 && allocationsSoFar == failAt) {
        failedYet = true;
        return nullptr;
    }
    void* block = std::malloc(size + header);
    if (block == nullptr)
        return nullptr;
    *static_cast<std::size_t*>(block) = size;
    live += size;
    return static_cast<char*>(block) + header;
}

// Takes the size from the header, so the plain, array, sized and nothrow forms of delete can all
// end here without being told it. Null is let through, as delete requires.
void release(void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - header;
    live -= *static_cast<std::size_t*>(block);
    std::free(block);
}

void* allocateOrThrow(std::size_t size)
{
    void* pointer = allocate(size);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}

namespace KorvexTest {

AllocationFailure::AllocationFailure(std::size_t n)
{
    // `live` is not reset with the others: blocks made earlier may still be freed from here on,
    // and release() subtracts their sizes.
    allocationsSoFar = 0;
    failedYet = false;
    failAt = n;
}

AllocationFailure::~AllocationFailure()
{
    failAt = 0;
}

bool AllocationFailure::failed() const
{
    return failedYet;
}

std::size_t AllocationFailure::allocations() const
{
    return allocationsSoFar;
}

// Adds up the sizes asked for, headers left out: live blocks of 16 and 8 bytes give 24.
std::size_t AllocationFailure::liveBytes()
{
    return live;
}

} // namespace KorvexTest
