#ifndef NET_SESSIONSTATUS_H
#define NET_SESSIONSTATUS_H

#include "mirelquorl/QuorlVextExport.h"

// What the status functions report about a library's requests and sessions:
// why the calling thread's last request failed, and how a service object's
// link stands.

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "mirelquorl/QuorlVextStatus.h"

namespace quorl {

// The reason (QUORL_REASON_...) of the calling thread's last request to this
// library. Each library keeps its own (the functions are not exported), so
// that a process with both reads each one's apart. One thread-local store.
void SetRequestFailure(int reason);
int RequestFailure();

// Returns -1 (QUORL_RESULT_FAILED) and notes why.
inline int Failed(int reason) {
    SetRequestFailure(reason);
    return -1;
}

}  // namespace quorl

// The link of a service object as the connector and its sessions see it:
// written on the network thread at each attempt, connection and loss (rare
// events, so a mutex is cheap there), read by the state query from any
// thread. Nothing on the path of a request or a package touches it.
class QUORL_EXPORT CLinkState {
public:
    CLinkState() : m_nAttempts(0), m_bConnected(false) {
        m_szFront[0] = '\0';
        m_szLastDisconnect[0] = '\0';
    }
    CLinkState(const CLinkState&) = delete;
    CLinkState& operator=(const CLinkState&) = delete;

    // An attempt on a front ("host:port" as registered without its scheme).
    void NoteAttempt(const std::string& front) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Copy(m_szFront, "tcp://", front.c_str());
        ++m_nAttempts;
    }
    void NoteConnected() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bConnected = true;
    }
    void NoteDisconnected(const char* reason) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bConnected = false;
        Copy(m_szLastDisconnect, "", reason && *reason ? reason : "closed");
    }
    // Fills connected, front, last_disconnect and connect_attempts.
    void Read(quorl_session_state& state) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        state.connected = m_bConnected ? 1 : 0;
        memcpy(state.front, m_szFront, sizeof state.front);
        memcpy(state.last_disconnect, m_szLastDisconnect, sizeof state.last_disconnect);
        state.connect_attempts = m_nAttempts;
    }

private:
    // prefix + text, cut to the field with its NUL.
    template <size_t N>
    static void Copy(char (&field)[N], const char* prefix, const char* text) {
        const size_t p = strnlen(prefix, N - 1);
        memcpy(field, prefix, p);
        const size_t t = strnlen(text, N - 1 - p);
        memcpy(field + p, text, t);
        field[p + t] = '\0';
    }

    mutable std::mutex m_Mutex;
    char m_szFront[128];
    char m_szLastDisconnect[128];
    unsigned int m_nAttempts;
    bool m_bConnected;
};

// The live API objects of one library, so that the state query turns a null
// or released pointer away instead of reading freed memory. An object
// leaves before it is freed; the query reads it under the same lock.
template <class Api>
class CLiveObjects {
public:
    static CLiveObjects& Instance() {
        static CLiveObjects* live = new CLiveObjects;  // never freed: objects may be released during exit
        return *live;
    }
    void Add(const Api* api) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Objects.insert(api);
    }
    void Remove(const Api* api) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Objects.erase(api);
    }
    // The state query: Impl::ReadState of a live object, no more than size
    // bytes of it written; -1 for a null or unknown object or a null state.
    template <class Impl>
    int ReadState(const Api* api, quorl_session_state* state, size_t size) {
        if (!api || !state) return -1;
        quorl_session_state full;
        memset(&full, 0, sizeof full);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Objects.count(api) == 0) return -1;
            static_cast<const Impl*>(api)->ReadState(full);
        }
        memcpy(state, &full, size < sizeof full ? size : sizeof full);
        return 0;
    }

private:
    std::mutex m_Mutex;
    std::unordered_set<const Api*> m_Objects;
};

#endif
