#ifndef TRADERAPI_PASSWORDUPDATES_H
#define TRADERAPI_PASSWORDUPDATES_H

#include "mirelquorl/QuorlVextExport.h"

// The password updates sent and not yet answered: one copy per request, so
// that each reply echoes the passwords of its own request, whatever else is
// in flight. A copy is wiped when it leaves: after its reply, when its
// session ends (no reply can come any more), and at destruction. Requests
// are added on application threads and answered on the network thread;
// copies are named by ticket, never by position, so that a lost session
// may forget them all while a request is still on its way out.

#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <utility>

#include "mirelquorl/QuorlVextTraderStruct.h"

class QUORL_EXPORT CPasswordUpdates {
    struct Entry {
        int requestID;
        uint64_t serial;
        zub_mirel::CQuorlVextUserPasswordUpdateField update;
    };

public:
    // Names one copy: its request number and the serial it was added under,
    // unique for the object's life. A ticket outlives its copy harmlessly.
    struct Ticket {
        int requestID;
        uint64_t serial;
    };

    CPasswordUpdates() = default;
    CPasswordUpdates(const CPasswordUpdates&) = delete;
    CPasswordUpdates& operator=(const CPasswordUpdates&) = delete;
    ~CPasswordUpdates() { Clear(); }

    // Keeps a copy for the reply to requestID.
    Ticket Add(int requestID, const zub_mirel::CQuorlVextUserPasswordUpdateField& update) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const uint64_t serial = ++m_nLastSerial;
        m_Entries.push_back(Entry{requestID, serial, update});
        return Ticket{requestID, serial};
    }
    // Forgets a copy whose request was never sent. The copy may be gone
    // already (its session ended meanwhile), and another copy may have the
    // same request number: only this very copy is forgotten, if still there.
    void Drop(const Ticket& ticket) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (Iterator it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            if (it->serial != ticket.serial || it->requestID != ticket.requestID) continue;
            Erase(it);
            return;
        }
    }
    // Moves the oldest copy for requestID to out; false when there is none.
    bool Take(int requestID, zub_mirel::CQuorlVextUserPasswordUpdateField& out) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (Iterator it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            if (it->requestID != requestID) continue;
            out = it->update;
            Erase(it);
            return true;
        }
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        while (!m_Entries.empty()) Erase(m_Entries.begin());
    }

private:
    typedef std::list<Entry>::iterator Iterator;

    void Erase(Iterator it) {
        explicit_bzero(&it->update, sizeof it->update);
        m_Entries.erase(it);
    }

    std::mutex m_Mutex;
    std::list<Entry> m_Entries;
    uint64_t m_nLastSerial = 0;
};

#endif
