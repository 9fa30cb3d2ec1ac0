// Replaces the global operator new and delete of a benchmark program with ones that count every
// C++ heap allocation in s_allocations. Include it in one source file of the program only.
#ifndef BENCH_COUNTING_NEW_H
#define BENCH_COUNTING_NEW_H

#include <atomic>
#include <cstdlib>
#include <new>

static std::atomic<long> s_allocations{0};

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
