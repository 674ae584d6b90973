#ifndef BENCH_ALLOCATIONCOUNT_H
#define BENCH_ALLOCATIONCOUNT_H

// Counts every heap allocation of the program (every thread): include in
// exactly one source file of a benchmark program.

#include <atomic>
#include <cstdlib>
#include <new>

static std::atomic<long> g_Allocations{0};
void* operator new(std::size_t size) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }

#endif
