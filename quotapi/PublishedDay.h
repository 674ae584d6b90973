#ifndef QUOTAPI_PUBLISHEDDAY_H
#define QUOTAPI_PUBLISHEDDAY_H

#include "traderapi/QuorlVextExport.h"

// A trading day written on the network thread and read through a pointer on
// application threads. Each distinct day is written once, to a slot of its
// own, and then published; returning to a day seen before publishes its slot
// again. A slot is written again only once 32 distinct days have been seen,
// so the text behind a returned pointer does not change while it is read.

#include <atomic>
#include <cstring>
#include <mutex>

class QUORL_EXPORT CPublishedDay {
public:
    CPublishedDay() : m_nCurrent(0), m_nUsed(1) { memset(m_Slots, 0, sizeof m_Slots); }
    CPublishedDay(const CPublishedDay&) = delete;
    CPublishedDay& operator=(const CPublishedDay&) = delete;

    // The current day, NUL-terminated; any thread.
    const char* Get() const { return m_Slots[m_nCurrent.load(std::memory_order_acquire)]; }

    void Set(const char (&day)[9]) {
        char text[9];
        memcpy(text, day, sizeof text);
        text[8] = '\0';
        std::lock_guard<std::mutex> lock(m_Writer);
        for (unsigned i = 0; i < m_nUsed && i < kSlots; ++i) {
            if (memcmp(m_Slots[i], text, sizeof text) == 0) {
                m_nCurrent.store(i, std::memory_order_release);
                return;
            }
        }
        unsigned slot = m_nUsed++ % kSlots;
        if (slot == m_nCurrent.load(std::memory_order_relaxed)) slot = m_nUsed++ % kSlots;  // never the one being read
        memcpy(m_Slots[slot], text, sizeof text);
        m_nCurrent.store(slot, std::memory_order_release);
    }

private:
    enum : unsigned { kSlots = 32 };
    char m_Slots[kSlots][9];
    std::atomic<unsigned> m_nCurrent;
    unsigned m_nUsed;     // distinct days seen, the empty one included
    std::mutex m_Writer;  // writers only: readers never wait
};

#endif
