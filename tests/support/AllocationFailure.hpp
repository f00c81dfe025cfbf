#pragma once

#include <cstddef>

namespace KorvexTest {

/// Makes the n-th allocation through operator new from now on fail, while it
/// lives: the throwing forms throw std::bad_alloc, the nothrow forms return
/// null. It also counts allocations and the bytes they hold.
///
/// Only in a program linked with AllocationFailure.cpp (the allocation tests,
/// the world benchmark), which replaces the global operator new and delete;
/// everywhere else nothing fails.
class AllocationFailure {
  public:
    /// The n-th allocation (1 for the next one) fails; 0 makes none fail.
    explicit AllocationFailure(std::size_t n);
    /// Nothing fails any more.
    ~AllocationFailure();

    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    /// Whether the allocation that was to fail was reached.
    bool failed() const;

    /// Allocations asked for since construction, the failed one included.
    std::size_t allocations() const;

    /// Bytes held by every allocation through operator new that is still
    /// alive, program-wide.
    static std::size_t liveBytes();
};

} // namespace KorvexTest
