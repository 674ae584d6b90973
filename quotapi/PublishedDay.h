#ifndef QUOTAPI_PUBLISHEDDAY_H
#define QUOTAPI_PUBLISHEDDAY_H

// A trading day written on the network thread and read through a pointer on
// application threads. Each new value goes to a slot of its own, which is
// then published; a slot is written again only after 15 further changes of
// the day, so the text behind a returned pointer never changes while it is
// being read. Unchanged values are not written at all.

#include <atomic>
#include <cstring>
#include <mutex>

class CPublishedDay {
public:
    CPublishedDay() : m_nCurrent(0) { memset(m_Slots, 0, sizeof m_Slots); }
    CPublishedDay(const CPublishedDay&) = delete;
    CPublishedDay& operator=(const CPublishedDay&) = delete;

    // The current day, NUL-terminated; any thread.
    const char* Get() const { return m_Slots[m_nCurrent.load(std::memory_order_acquire)]; }

    void Set(const char (&day)[9]) {
        std::lock_guard<std::mutex> lock(m_Writer);
        const unsigned current = m_nCurrent.load(std::memory_order_relaxed);
        if (memcmp(m_Slots[current], day, sizeof day) == 0) return;
        const unsigned next = (current + 1) % kSlots;
        memcpy(m_Slots[next], day, sizeof day);
        m_Slots[next][8] = '\0';
        m_nCurrent.store(next, std::memory_order_release);
    }

private:
    enum : unsigned { kSlots = 16 };
    char m_Slots[kSlots][9];
    std::atomic<unsigned> m_nCurrent;
    std::mutex m_Writer;  // writers only: readers never wait
};

#endif
