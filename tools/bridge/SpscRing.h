#ifndef TOOLS_BRIDGE_SPSCRING_H
#define TOOLS_BRIDGE_SPSCRING_H

// A ring of preallocated slots between one producer thread (a library's
// network thread) and one consumer thread (a publisher): no lock, no
// allocation after construction.

#include <atomic>
#include <cstddef>
#include <memory>

template <class T>
class SpscRing {
public:
    explicit SpscRing(std::size_t capacity) : m_Slots(new T[capacity]), m_nCapacity(capacity) {}

    // The slot to fill, or null when the ring is full. Producer only.
    T* Claim() {
        const std::size_t head = m_nHead.load(std::memory_order_relaxed);
        if (head - m_nTail.load(std::memory_order_acquire) >= m_nCapacity) return nullptr;
        return &m_Slots[head % m_nCapacity];
    }
    // Hands the claimed slot to the consumer.
    void Commit() { m_nHead.store(m_nHead.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // The oldest filled slot, or null. Consumer only.
    T* Front() {
        const std::size_t tail = m_nTail.load(std::memory_order_relaxed);
        if (tail == m_nHead.load(std::memory_order_acquire)) return nullptr;
        return &m_Slots[tail % m_nCapacity];
    }
    void Pop() { m_nTail.store(m_nTail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    std::size_t Size() const { return m_nHead.load(std::memory_order_acquire) - m_nTail.load(std::memory_order_acquire); }

private:
    std::unique_ptr<T[]> m_Slots;
    const std::size_t m_nCapacity;
    alignas(64) std::atomic<std::size_t> m_nHead{0};
    alignas(64) std::atomic<std::size_t> m_nTail{0};
};

#endif
