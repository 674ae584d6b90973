#ifndef QUOTAPI_PUBLISHEDDAY_H
#define QUOTAPI_PUBLISHEDDAY_H

#include "mirelquorl/QuorlVextExport.h"

// A trading day written on the network thread and read through a pointer on
// any thread, without a lock on either side. Each distinct day is written
// once, to a slot of its own, and then published; returning to a day seen
// before publishes its slot again. A slot is written again only once 31
// distinct days have been seen, and never the one published, so the text
// behind a returned pointer does not change while it is read. Slot 0 holds
// the empty day for good.

#include <atomic>
#include <cstring>

class QUORL_EXPORT CPublishedDay {
public:
    CPublishedDay() : m_nCurrent(0), m_nUsed(0) { memset(m_Slots, 0, sizeof m_Slots); }
    CPublishedDay(const CPublishedDay&) = delete;
    CPublishedDay& operator=(const CPublishedDay&) = delete;

    // The current day, NUL-terminated; any thread.
    const char* Get() const { return m_Slots[m_nCurrent.load(std::memory_order_acquire)]; }

    // One writing thread at a time (the network thread).
    void Set(const char (&day)[9]) {
        char text[9];
        memcpy(text, day, sizeof text);
        text[8] = '\0';
        const unsigned written = m_nUsed < kSlots - 1 ? m_nUsed : kSlots - 1;
        for (unsigned i = 0; i <= written; ++i) {
            if (memcmp(m_Slots[i], text, sizeof text) == 0) {
                m_nCurrent.store(i, std::memory_order_release);
                return;
            }
        }
        unsigned slot = 1 + m_nUsed++ % (kSlots - 1);
        if (slot == m_nCurrent.load(std::memory_order_acquire)) slot = 1 + m_nUsed++ % (kSlots - 1);  // never the one being read
        memcpy(m_Slots[slot], text, sizeof text);
        m_nCurrent.store(slot, std::memory_order_release);
    }

    // Back to the empty day; any thread, beside the writer.
    void Clear() { m_nCurrent.store(0, std::memory_order_release); }

private:
    enum : unsigned { kSlots = 32 };
    char m_Slots[kSlots][9];
    std::atomic<unsigned> m_nCurrent;
    unsigned m_nUsed;  // distinct days written to slots 1 and above; the writer's own
};

#endif
