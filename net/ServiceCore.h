#ifndef NET_SERVICECORE_H
#define NET_SERVICECORE_H

#include "mirelquorl/QuorlVextExport.h"

// What the trading and the quote service objects share: the network event
// loop and its thread, the front list, the connector and the callback, the
// start and stop of the connection, and the posting of a request to the
// current session.
//
//   application thread: Run / Stop / request -> post(task) --+
//   network thread:     event loop <--------------------------+
//                         connector -> session -> callback (Spi)

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "net/LibraryThread.h"
#include "net/NetworkLoop.h"
#include "net/ServerConnection.h"
#include "net/ServerConnector.h"
#include "net/SessionStatus.h"
#include "net/TaskPool.h"
#include "net/TcpSettings.h"

template <class SpiType>
class QUORL_EXPORT CServiceCore {
public:
    typedef SpiType Spi;

    // For the session, on the network thread.
    Spi* GetSpi() const { return m_pSpi.load(std::memory_order_acquire); }
    bool OnNetworkThread() const { return m_Thread.get_id() == boost::this_thread::get_id(); }
    // The link as the connector and its sessions report it.
    CLinkState& Link() { return m_Link; }

    // Fills started, connected, front, unsent_bytes, last_disconnect and
    // connect_attempts; any thread, callbacks included.
    void ReadLink(quorl_session_state& state) {
        boost::shared_ptr<CServerConnection> session;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            state.started = m_pConnector ? 1 : 0;
            if (m_pConnector) session = m_pConnector->GetCurrentSession();
        }
        state.unsent_bytes = session ? session->Unsent() : 0;
        m_Link.Read(state);
    }

protected:
    enum : unsigned short { kHeartbeatPeriod = CHeartbeatTimers::kLibraryPeriod };  // seconds
    enum : unsigned int { kTaskOverhead = 64 };         // a posted task beside its record copy

    CServiceCore() : m_pConnector(nullptr), m_pSpi(nullptr), m_pStoppedFromLoop(nullptr) {}
    ~CServiceCore() {
        StopCore();
        // A stop from the network thread itself could not wait for it.
        if (m_Thread.joinable() && !OnNetworkThread()) m_Thread.join();
        delete m_pStoppedFromLoop;
    }
    CServiceCore(const CServiceCore&) = delete;
    CServiceCore& operator=(const CServiceCore&) = delete;

    void SetSpi(Spi* spi) { m_pSpi.store(spi, std::memory_order_release); }

    int AddFront(const char* address) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Fronts.push_back(address ? address : "");
        return 0;
    }

    // Creates the connector and the network thread, on which the first
    // attempt starts: nothing here waits for the network.
    int RunCore(CServerService* owner) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_pConnector) return 0;
        CServerConnector* connector =
            new CServerConnector(m_io, m_Fronts, nTcpSndSiz, nTcpRcvSiz, kHeartbeatPeriod, owner);
        m_pConnector = connector;
        // The connector outlives the thread, which is joined before it is deleted.
        boost::asio::post(m_io, [connector] { connector->AsyncConnect(); });
        m_Thread = boost::thread([this, spin = quorl::BusyPollMicros()] {
            quorl::MarkLibraryThread();
            quorl::RunNetworkLoop(m_io, spin);
        });
        return 0;
    }

    // Stops the loop and waits for the network thread before the connector
    // (and with it the session) goes. From the network thread itself, whose
    // handler is still running, the connector is kept until the object goes,
    // after the thread has been joined.
    int StopCore() {
        CServerConnector* connector;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            connector = m_pConnector;
            m_pConnector = nullptr;
        }
        if (!connector) return 0;
        m_io.stop();
        if (OnNetworkThread()) {
            delete m_pStoppedFromLoop;
            m_pStoppedFromLoop = connector;
            return 0;
        }
        if (m_Thread.joinable()) m_Thread.join();
        delete connector;
        return 0;
    }

    // Frees the object; from inside one of its own handlers the loop is only
    // stopped and the object freed from a thread of its own.
    template <class Self>
    static void ReleaseObject(Self* self, CServiceCore* core) {
        core->SetSpi(nullptr);
        if (core->OnNetworkThread()) {
            core->m_io.stop();
            boost::thread([self] { delete self; }).detach();
            return;
        }
        delete self;
    }

    boost::shared_ptr<CServerConnection> CurrentSession() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_pConnector ? m_pConnector->GetCurrentSession() : boost::shared_ptr<CServerConnection>();
    }

    // Sends a request: the calling thread writes it itself when the
    // session's sending side is idle (0, or the sender's -1); otherwise the
    // record is copied into a task that runs the session's sender on the
    // network thread, behind what is queued there (0 when posted). -1
    // without a session or record, when the session is closed, or when it
    // already holds as much unsent as it may (the task's copy counts until
    // the sender has queued its bytes). The calling thread's request failure
    // tells which.
    template <class Record>
    int Post(const Record* record, unsigned int requestID, int (CServerConnection::*sender)(Record&, unsigned int)) {
        if (!record) return quorl::Failed(QUORL_REASON_NULL_ARGUMENT);
        boost::shared_ptr<CServerConnection> session;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_pConnector) return quorl::Failed(QUORL_REASON_NOT_STARTED);
            session = m_pConnector->GetCurrentSession();
        }
        if (!session) return quorl::Failed(QUORL_REASON_NO_SESSION);
        const int direct = session->SendFromCaller(sender, *record, requestID, session);
        if (direct != CServerConnection::kBusy) {
            if (direct < 0) return quorl::Failed(QUORL_REASON_NO_SESSION);
            quorl::SetRequestFailure(QUORL_REASON_NONE);
            return 0;
        }
        const unsigned int held = sizeof(Record) + kTaskOverhead;
        if (!session->ReserveUnsent(held)) return quorl::Failed(QUORL_REASON_UNSENT_LIMIT);
        quorl::SetRequestFailure(QUORL_REASON_NONE);
        session->NotePosted();
        auto task = [session, copy = *record, requestID, sender, held]() mutable {
            ((*session).*sender)(copy, requestID);
            session->ReleaseUnsent(held);
            session->DonePosted();
        };
        boost::asio::post(m_io, PooledTask<decltype(task)>(m_TaskPool, std::move(task)));
        return 0;
    }

    // Runs a sender that needs the network thread's state there, in order
    // with the requests posted by Post.
    template <class Task>
    int PostToSession(const boost::shared_ptr<CServerConnection>& session, Task run) {
        session->NotePosted();
        auto task = [session, run]() mutable {
            run(*session);
            session->DonePosted();
        };
        boost::asio::post(m_io, PooledTask<decltype(task)>(m_TaskPool, std::move(task)));
        return 0;
    }

    CTaskPool m_TaskPool;  // before the loop: tasks it still holds go back first
    boost::asio::io_context m_io;
    CServerConnector* m_pConnector;
    std::vector<std::string> m_Fronts;
    std::atomic<Spi*> m_pSpi;
    boost::thread m_Thread;
    CServerConnector* m_pStoppedFromLoop;  // stopped from the network thread; deleted after the join
    std::mutex m_Mutex;  // the connector pointer and the front list, against application threads
    CLinkState m_Link;
};

#endif
