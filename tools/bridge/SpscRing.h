#ifndef TOOLS_BRIDGE_SPSCRING_H
#define TOOLS_BRIDGE_SPSCRING_H

// A ring of preallocated slots between one producer thread (a library's
// network thread) and one consumer thread (a publisher): no lock, no
// allocation after construction.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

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

// The ring, and behind it a list that takes what does not fit while the
// consumer is behind (a bus unreachable for long): the producer never waits
// and nothing is lost. Once the list is in use everything goes there until
// the consumer has emptied it, so the consumer sees the producer's order.
// The list allocates; the ring alone does not.
template <class T>
class SpillRing {
public:
    explicit SpillRing(std::size_t capacity) : m_Ring(capacity) {}

    // The slot to fill, never null. Producer only; Commit() hands it over.
    // Spilled() tells whether it goes to the list.
    T* Claim() {
        if (!m_bSpilling.load(std::memory_order_acquire))
            if (T* slot = m_Ring.Claim()) {
                m_bStaged = false;
                return slot;
            }
        m_bStaged = true;
        return &m_Staged;
    }
    void Commit() {
        if (!m_bStaged) {
            m_Ring.Commit();
            return;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Spill.push_back(m_Staged);
        m_bSpilling.store(true, std::memory_order_release);
    }
    bool Spilled() const { return m_bStaged; }

    // The oldest entry, or null. Consumer only. The pointer stays valid
    // until Pop(), whatever the producer adds meanwhile.
    T* Front() {
        if (T* slot = m_Ring.Front()) {
            m_bFrontSpilled = false;
            return slot;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        // Since the look above the producer may have filled the ring and then
        // spilled: while the list holds anything, the ring holds only older
        // entries, so it is looked at again first.
        if (T* slot = m_Ring.Front()) {
            m_bFrontSpilled = false;
            return slot;
        }
        if (m_Spill.empty()) {
            m_bSpilling.store(false, std::memory_order_release);
            return nullptr;
        }
        m_bFrontSpilled = true;
        return &m_Spill.front();
    }
    void Pop() {
        if (!m_bFrontSpilled) {
            m_Ring.Pop();
            return;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Spill.pop_front();
    }

private:
    SpscRing<T> m_Ring;
    std::atomic<bool> m_bSpilling{false};
    T m_Staged{};                 // producer only
    bool m_bStaged = false;       // producer only
    bool m_bFrontSpilled = false;  // consumer only
    std::mutex m_Lock;            // guards m_Spill
    std::deque<T> m_Spill;
};

#endif
