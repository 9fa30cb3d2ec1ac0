// Counts every C++ heap allocation of the process: the benchmark program that includes this
// header (once, in its one source file) replaces the global operator new with a counting one.
//   const long before = bench::allocationCount();
//   ...steady-state work...
//   const long allocated = bench::allocationCount() - before;
#ifndef BENCH_COUNTING_NEW_H
#define BENCH_COUNTING_NEW_H

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench
{

inline std::atomic<long>& allocationCounter()
{
    static std::atomic<long> count{0};
    return count;
}

/** Allocations so far. */
inline long allocationCount()
{
    return allocationCounter().load();
}

} // namespace bench

void* operator new(size_t size)
{
    bench::allocationCounter().fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

#endif
