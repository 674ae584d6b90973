#ifndef TRADERAPI_PASSWORDUPDATES_H
#define TRADERAPI_PASSWORDUPDATES_H

#include "traderapi/QuorlVextExport.h"

// The password updates sent and not yet answered: one copy per request, so
// that each reply echoes the passwords of its own request, whatever else is
// in flight. A copy is wiped when it leaves: after its reply, when its
// session ends (no reply can come any more), and at destruction. Requests
// are added on application threads and answered on the network thread.

#include <cstring>
#include <list>
#include <mutex>
#include <utility>

#include "traderapi/QuorlVextTraderStruct.h"

class QUORL_EXPORT CPasswordUpdates {
    struct Entry {
        int requestID;
        zub_mirel::CQuorlVextUserPasswordUpdateField update;
    };

public:
    typedef std::list<Entry>::iterator Handle;

    CPasswordUpdates() = default;
    CPasswordUpdates(const CPasswordUpdates&) = delete;
    CPasswordUpdates& operator=(const CPasswordUpdates&) = delete;
    ~CPasswordUpdates() { Clear(); }

    // Keeps a copy for the reply to requestID.
    Handle Add(int requestID, const zub_mirel::CQuorlVextUserPasswordUpdateField& update) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries.insert(m_Entries.end(), Entry{requestID, update});
    }
    // Forgets a copy whose request was never sent.
    void Drop(Handle handle) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Erase(handle);
    }
    // Moves the oldest copy for requestID to out; false when there is none.
    bool Take(int requestID, zub_mirel::CQuorlVextUserPasswordUpdateField& out) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (Handle it = m_Entries.begin(); it != m_Entries.end(); ++it) {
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
    void Erase(Handle handle) {
        explicit_bzero(&handle->update, sizeof handle->update);
        m_Entries.erase(handle);
    }

    std::mutex m_Mutex;
    std::list<Entry> m_Entries;
};

#endif
