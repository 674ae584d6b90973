#ifndef NET_HANDLERMEMORY_H
#define NET_HANDLERMEMORY_H

#include "traderapi/QuorlVextExport.h"

// Memory for the one operation of a kind that a connection has outstanding
// at a time (its read, its write): the operation's state lives in the
// connection instead of on the heap. Network thread only. Should a second
// operation be asked for while the first still holds the memory, or need
// more of it, the heap serves it.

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

template <class T>
class HandlerAllocator {
public:
    typedef T value_type;
    explicit HandlerAllocator(CHandlerMemory& memory) : m_pMemory(&memory) {}
    template <class U>
    HandlerAllocator(const HandlerAllocator<U>& other) : m_pMemory(other.m_pMemory) {}
    T* allocate(std::size_t n) { return static_cast<T*>(m_pMemory->Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) { m_pMemory->Deallocate(p); }
    template <class U>
    bool operator==(const HandlerAllocator<U>& other) const { return m_pMemory == other.m_pMemory; }
    template <class U>
    bool operator!=(const HandlerAllocator<U>& other) const { return m_pMemory != other.m_pMemory; }

    CHandlerMemory* m_pMemory;
};

// A completion handler whose operation state goes in `memory`.
template <class Handler>
class HandlerWithMemory {
public:
    typedef HandlerAllocator<Handler> allocator_type;
    HandlerWithMemory(CHandlerMemory& memory, Handler handler) : m_pMemory(&memory), m_Handler(std::move(handler)) {}
    allocator_type get_allocator() const noexcept { return allocator_type(*m_pMemory); }
    template <class... Args>
    void operator()(Args&&... args) {
        m_Handler(std::forward<Args>(args)...);
    }

private:
    CHandlerMemory* m_pMemory;
    Handler m_Handler;
};

template <class Handler>
HandlerWithMemory<Handler> WithMemory(CHandlerMemory& memory, Handler handler) {
    return HandlerWithMemory<Handler>(memory, std::move(handler));
}

#endif
