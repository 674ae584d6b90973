#ifndef TRADERAPI_PUBLISHEDIDENTITY_H
#define TRADERAPI_PUBLISHEDIDENTITY_H

#include "mirelquorl/QuorlVextExport.h"

// The broker and user of the last login request: written by the login on
// application threads, read without a lock by every translation on the
// network thread and by the requests that name the user. Each distinct
// identity is written once, to a slot of its own, and then published;
// returning to one seen before publishes its slot again. A slot is written
// again only once 32 distinct identities have been seen, and never the one
// being published, so the texts a reader holds do not change while a record
// is translated.

#include <atomic>
#include <cstring>
#include <mutex>

#include "traderapi/PublicText.h"

struct CIdentity {
    char broker[11];  // NUL-terminated
    char user[16];    // also the investor
};

class QUORL_EXPORT CPublishedIdentity {
public:
    CPublishedIdentity() : m_nCurrent(0), m_nUsed(1) { memset(m_Slots, 0, sizeof m_Slots); }
    CPublishedIdentity(const CPublishedIdentity&) = delete;
    CPublishedIdentity& operator=(const CPublishedIdentity&) = delete;

    // The current identity; any thread, never waits.
    const CIdentity& Get() const { return m_Slots[m_nCurrent.load(std::memory_order_acquire)]; }

    // Publishes broker and user (10 and 15 characters at most) and tells
    // whether the user differs from the one before. Application threads
    // only: writers wait for each other.
    template <std::size_t B, std::size_t U>
    bool Set(const char (&broker)[B], const char (&user)[U]) {
        CIdentity next;
        memset(&next, 0, sizeof next);
        quorl::CopyText(next.broker, broker, 10);
        quorl::CopyText(next.user, user, 15);
        std::lock_guard<std::mutex> lock(m_Writer);
        const unsigned current = m_nCurrent.load(std::memory_order_relaxed);
        const bool otherUser = memcmp(m_Slots[current].user, next.user, sizeof next.user) != 0;
        for (unsigned i = 0; i < m_nUsed && i < kSlots; ++i) {
            if (memcmp(&m_Slots[i], &next, sizeof next) == 0) {
                m_nCurrent.store(i, std::memory_order_release);
                return otherUser;
            }
        }
        unsigned slot = m_nUsed++ % kSlots;
        if (slot == current) slot = m_nUsed++ % kSlots;  // never the one being read
        m_Slots[slot] = next;
        m_nCurrent.store(slot, std::memory_order_release);
        return otherUser;
    }

private:
    enum : unsigned { kSlots = 32 };
    CIdentity m_Slots[kSlots];
    std::atomic<unsigned> m_nCurrent;
    unsigned m_nUsed;     // distinct identities seen, the empty one included
    std::mutex m_Writer;  // writers only: readers never wait
};

#endif
