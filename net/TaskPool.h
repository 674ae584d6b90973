#ifndef NET_TASKPOOL_H
#define NET_TASKPOOL_H

#include "mirelquorl/QuorlVextExport.h"

// Memory for the tasks that carry requests from application threads to the
// network thread: a fixed set of blocks, taken on one thread and given back
// on another, so that a request in steady state costs no heap allocation.
// Lock-free (a stack of free blocks whose head carries a change count
// against reuse races); when every block is in use, or a task is larger
// than a block, the heap serves it as before. The blocks are one heap
// block of their own, taken at construction but never written until used:
// the stack hands out the most recently freed block first, so an idle or
// lightly loaded service keeps only the few blocks it uses resident.
//
// TaskAllocator<T> is the allocator Asio uses for a handler that names it
// (see PooledTask).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

class QUORL_EXPORT CTaskPool {
public:
    enum : std::size_t { kBlockSize = 1024, kBlocks = 128 };  // a request task is about 500 bytes

    CTaskPool() : m_Head(Pack(0, 0)), m_pBlocks(static_cast<Block*>(std::malloc(sizeof(Block) * kBlocks))) {
        // Block i links to i + 1; index kBlocks ends the list. Indices are
        // stored one higher so that 0 means "none". Without the blocks the
        // list stays empty and the heap serves every task.
        for (std::size_t i = 0; i < kBlocks; ++i) m_Next[i].store(static_cast<uint32_t>(i + 2 <= kBlocks ? i + 2 : 0));
        if (m_pBlocks) m_Head.store(Pack(1, 0));
    }
    ~CTaskPool() { std::free(m_pBlocks); }
    CTaskPool(const CTaskPool&) = delete;
    CTaskPool& operator=(const CTaskPool&) = delete;

    void* Allocate(std::size_t size) {
        if (size <= kBlockSize) {
            uint64_t head = m_Head.load(std::memory_order_acquire);
            while (Index(head) != 0) {
                const uint32_t next = m_Next[Index(head) - 1].load(std::memory_order_relaxed);
                if (m_Head.compare_exchange_weak(head, Pack(next, Count(head) + 1), std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
                    return m_pBlocks[Index(head) - 1].bytes;
            }
        }
        return ::operator new(size);
    }

    void Deallocate(void* p) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        const uintptr_t first = reinterpret_cast<uintptr_t>(m_pBlocks);
        if (!m_pBlocks || at < first || at >= first + sizeof(Block) * kBlocks) {
            ::operator delete(p);
            return;
        }
        const uint32_t index = static_cast<uint32_t>((at - first) / sizeof(Block)) + 1;
        uint64_t head = m_Head.load(std::memory_order_acquire);
        do {
            m_Next[index - 1].store(Index(head), std::memory_order_relaxed);
        } while (!m_Head.compare_exchange_weak(head, Pack(index, Count(head) + 1), std::memory_order_acq_rel,
                                               std::memory_order_acquire));
    }

    // Blocks free now; for tests.
    std::size_t FreeBlocks() const {
        std::size_t n = 0;
        for (uint32_t i = Index(m_Head.load()); i != 0 && n <= kBlocks; i = m_Next[i - 1].load()) ++n;
        return n;
    }

private:
    struct alignas(std::max_align_t) Block {
        char bytes[kBlockSize];
    };
    static uint64_t Pack(uint32_t index, uint32_t count) { return (uint64_t(count) << 32) | index; }
    static uint32_t Index(uint64_t head) { return static_cast<uint32_t>(head); }
    static uint32_t Count(uint64_t head) { return static_cast<uint32_t>(head >> 32); }

    std::atomic<uint64_t> m_Head;
    std::atomic<uint32_t> m_Next[kBlocks];
    Block* m_pBlocks;
};

template <class T>
class TaskAllocator {
public:
    typedef T value_type;
    explicit TaskAllocator(CTaskPool& pool) : m_pPool(&pool) {}
    template <class U>
    TaskAllocator(const TaskAllocator<U>& other) : m_pPool(other.m_pPool) {}

    T* allocate(std::size_t n) { return static_cast<T*>(m_pPool->Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { m_pPool->Deallocate(p); }
    template <class U>
    bool operator==(const TaskAllocator<U>& other) const { return m_pPool == other.m_pPool; }
    template <class U>
    bool operator!=(const TaskAllocator<U>& other) const { return m_pPool != other.m_pPool; }

    CTaskPool* m_pPool;
};

// A task whose memory comes from the pool.
template <class Task>
class PooledTask {
public:
    typedef TaskAllocator<void> allocator_type;
    PooledTask(CTaskPool& pool, Task task) : m_pPool(&pool), m_Task(std::move(task)) {}
    allocator_type get_allocator() const noexcept { return allocator_type(*m_pPool); }
    void operator()() { m_Task(); }

private:
    CTaskPool* m_pPool;
    Task m_Task;
};

#endif
