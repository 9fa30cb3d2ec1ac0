// Every C++ heap allocation of the benchmark program goes through the counting operator new
// below, so that a benchmark can report the allocations of its steady state. Include it in the
// one source file of a benchmark program.
#ifndef BENCH_COUNTING_NEW_H
#define BENCH_COUNTING_NEW_H

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<long> s_allocations{0};

} // namespace

void* operator new(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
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
