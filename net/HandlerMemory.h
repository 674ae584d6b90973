#ifndef NET_HANDLERMEMORY_H
#define NET_HANDLERMEMORY_H

#include "mirelquorl/QuorlVextExport.h"

// Memory for the one operation of a kind that a connection has outstanding
// at a time (its read, its write): the operation's state lives in the
// connection instead of on the heap. Network thread only. Should a second
// operation be asked for while the first still holds the memory, or need
// more of it, the heap serves it.

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

class QUORL_EXPORT CHandlerMemory {
public:
    CHandlerMemory() : m_bInUse(false) {}
    CHandlerMemory(const CHandlerMemory&) = delete;
    CHandlerMemory& operator=(const CHandlerMemory&) = delete;

    void* Allocate(std::size_t size) {
        if (!m_bInUse && size <= sizeof m_Storage) {
            m_bInUse = true;
            return m_Storage;
        }
        return ::operator new(size);
    }
    void Deallocate(void* p) {
        if (p == m_Storage)
            m_bInUse = false;
        else
            ::operator delete(p);
    }

private:
    alignas(std::max_align_t) unsigned char m_Storage[512];
    bool m_bInUse;
};

// The same for an operation started from any thread.
class QUORL_EXPORT CSharedHandlerMemory {
public:
    CSharedHandlerMemory() : m_bInUse(false) {}
    CSharedHandlerMemory(const CSharedHandlerMemory&) = delete;
    CSharedHandlerMemory& operator=(const CSharedHandlerMemory&) = delete;

    void* Allocate(std::size_t size) {
        if (size <= sizeof m_Storage && !m_bInUse.exchange(true, std::memory_order_acquire)) return m_Storage;
        return ::operator new(size);
    }
    void Deallocate(void* p) {
        if (p == m_Storage)
            m_bInUse.store(false, std::memory_order_release);
        else
            ::operator delete(p);
    }

private:
    alignas(std::max_align_t) unsigned char m_Storage[256];
    std::atomic<bool> m_bInUse;
};

template <class T, class Memory = CHandlerMemory>
class HandlerAllocator {
public:
    typedef T value_type;
    explicit HandlerAllocator(Memory& memory) : m_pMemory(&memory) {}
    template <class U>
    HandlerAllocator(const HandlerAllocator<U, Memory>& other) : m_pMemory(other.m_pMemory) {}
    T* allocate(std::size_t n) { return static_cast<T*>(m_pMemory->Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { m_pMemory->Deallocate(p); }
    template <class U>
    bool operator==(const HandlerAllocator<U, Memory>& other) const { return m_pMemory == other.m_pMemory; }
    template <class U>
    bool operator!=(const HandlerAllocator<U, Memory>& other) const { return m_pMemory != other.m_pMemory; }

    template <class U>
    struct rebind {
        typedef HandlerAllocator<U, Memory> other;
    };

    Memory* m_pMemory;
};

// A completion handler whose operation state goes in `memory`.
template <class Handler, class Memory = CHandlerMemory>
class HandlerWithMemory {
public:
    typedef HandlerAllocator<Handler, Memory> allocator_type;
    HandlerWithMemory(Memory& memory, Handler handler) : m_pMemory(&memory), m_Handler(std::move(handler)) {}
    allocator_type get_allocator() const noexcept { return allocator_type(*m_pMemory); }
    template <class... Args>
    void operator()(Args&&... args) {
        m_Handler(std::forward<Args>(args)...);
    }

private:
    Memory* m_pMemory;
    Handler m_Handler;
};

template <class Handler, class Memory>
HandlerWithMemory<Handler, Memory> WithMemory(Memory& memory, Handler handler) {
    return HandlerWithMemory<Handler, Memory>(memory, std::move(handler));
}

#endif
