#include "SimSession.h"

#include <boost/asio/ip/tcp.hpp>
#include <algorithm>
#include <cstdlib>

#include "SimServer.h"
#include "bml/BMLWire.h"
#include "SimLog.h"

namespace sim {

SimSession::SimSession(boost::asio::io_context& io, SimServer& server, Front front, unsigned short heartbeat,
                       const Faults& faults, unsigned int sessionNo, unsigned int seed)
    // Split frames come from a send chunk of a few bytes: no write spans two chunks.
    : CTcpConnection(io, faults.splitFrames ? 1 + seed % 13 : 1048576, 65536),
      m_Server(server),
      m_Front(front),
      m_Faults(faults),
      m_nSessionNo(sessionNo),
      m_pAssembly(static_cast<char*>(malloc(quorl::FRAME_BUFFER_SIZE))),
      m_nAssembled(0),
      m_SendBuffer(quorl::FRAME_BUFFER_SIZE),
      m_Heartbeat(io, SessionHeartbeat(heartbeat).silentSeconds, SessionHeartbeat(heartbeat).quietSeconds),
      m_nSent(0),
      m_DelayTimer(io) {}

SimSession::~SimSession() { free(m_pAssembly); }

SessionHeartbeat::SessionHeartbeat(unsigned short period)
    : silentSeconds(std::max<unsigned short>(period, CHeartbeatTimers::kLibraryPeriod)),
      quietSeconds(static_cast<unsigned short>(std::min<unsigned short>(period, CHeartbeatTimers::kLibraryPeriod) / 2)) {}

// The session holds a reference to itself from here on. It must be set before ArmHeartbeat, which
// does nothing without it.
void SimSession::Start(boost::shared_ptr<SimSession> self) {
    m_pSelf = self;
    boost::system::error_code ignored;
    Socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    HandleConnected(self);
    m_Heartbeat.NoteInput();
    m_Heartbeat.NoteOutput();
    ArmHeartbeat();
}

// At the heartbeat clocks' deadline: a silent client is dropped, a quiet
// session sends a heartbeat; then the next deadline.
void SimSession::ArmHeartbeat() {
    boost::shared_ptr<SimSession> self = m_pSelf;
    if (!self) return;
    m_Heartbeat.Arm([self](const boost::system::error_code& e) {
        // A cancelled wait arrives here with an error and ends the cycle. The captured pointer
        // keeps the object alive until then.
        if (e || self->IsClosed()) return;
        switch (self->m_Heartbeat.Check()) {
            case CHeartbeatTimers::SILENT:
                self->Close();
                return;
            case CHeartbeatTimers::QUIET:
                self->Begin(0, 0, 0);
                self->Send();
                // Send returns before its own NoteOutput under the silent and oversize faults, so
                // the output is noted here as well.
                self->m_Heartbeat.NoteOutput();  // even when a fault holds it back
                break;
            case CHeartbeatTimers::NOTHING_DUE:
                break;
        }
        // If Send closed the session, m_pSelf is empty by now and no new wait starts.
        self->ArmHeartbeat();
    });
}

// Returns 0 to go on reading and -1 once the session has been closed.
int SimSession::HandleInput(char const* bytes, unsigned int count) {
    if (!m_pAssembly) {
        Close();
        return -1;
    }
    m_Heartbeat.NoteInput();
    // Lives until the function returns, so the answers to all packages cut from this input belong
    // to one batch.
    SimServer::Batch batch(m_Server);
    const quorl::FrameResult result =
        quorl::CutFrames(m_pAssembly, m_nAssembled, bytes, count, [this](const char* package, unsigned int length) {
            // A silent session still cuts frames, so broken input closes it all the same. The
            // handler may close the session; returning 1 then stops the cutting.
            if (!m_Faults.silent) m_Server.OnPackage(*this, package, length);
            return IsClosed() ? 1 : 0;
        });
    if (result == quorl::FRAMES_DONE) return 0;
    // Oversized or otherwise broken input ends this session, and only this one.
    Close();
    return -1;
}

void SimSession::HandleDisconnected(char const*) {
    m_Heartbeat.Cancel();
    boost::system::error_code ignored;
    m_DelayTimer.cancel(ignored);
    // What a closed session still held is of no use to anyone.
    m_Held.Release();
    m_Sealed.clear();
    m_nHeldBytes = 0;
    m_Delayed.clear();
    m_nDelayedBytes = 0;
    boost::shared_ptr<SimSession> keep;
    keep.swap(m_pSelf);
    if (keep) m_Server.OnClosed(*this);
}

void SimSession::Close() {
    if (IsClosed()) return;
    Disconnect();
    HandleDisconnected("");
}

// While the server holds output, the package is built where it will be held.
CAPIPackage& SimSession::Begin(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag) {
    m_pFrame = m_SendBuffer.data();
    m_bFrameHeld = false;
    if (m_Server.Holding() && !IsClosed()) {
        if (char* room = m_Held.Room(quorl::FRAME_BUFFER_SIZE)) {
            m_pFrame = room;
            m_bFrameHeld = true;
        }
    }
    m_Package.Init(serviceNo, requestID, endFlag, m_pFrame + 4, quorl::FRAME_PACKAGE_MAX);
    return m_Package;
}

void SimSession::Send() {
    if (IsClosed() || m_Faults.silent) return;
    const unsigned int length = m_Package.GetLength();
    bml::Put32(m_pFrame, length);
    ++m_nSent;
    if (m_Faults.oversizeAfter && m_nSent > m_Faults.oversizeAfter) {
        SIM_LOG(QUORL_LOG_INFO, "session %u: fault: a frame announcing 8189 bytes", SessionNo());
        char oversized[8] = {0, 0, 0x1F, static_cast<char>(0xFD), 0, 0, 0, 0};  // 8189 bytes announced
        Write(oversized, sizeof oversized);
        return;
    }
    if (m_bFrameHeld && m_Server.Holding()) {
        const bool first = m_Held.Empty();
        m_Held.Commit(length + 4);
        NoteHeld(first, length + 4);
    } else {
        Write(m_pFrame, length + 4);
    }
    m_bFrameHeld = false;
    m_Server.NoteSent(length + 4);
    if (m_Faults.dropAfter && m_nSent >= m_Faults.dropAfter) {
        SIM_LOG(QUORL_LOG_INFO, "session %u: fault: dropped after %u packages", SessionNo(), m_nSent);
        Close();
        return;
    }
    // A client that does not read cannot make the simulator grow without bound.
    if (Backlog() > m_Server.MaxUnsent()) {
        SIM_LOG(QUORL_LOG_WARNING, "session %u: closed: %llu bytes unsent, over the limit of %llu (the client does not read)",
                  SessionNo(), static_cast<unsigned long long>(Backlog()),
                  static_cast<unsigned long long>(m_Server.MaxUnsent()));
        m_Server.NoteClosedForUnsent();
        Close();
    }
}

void SimSession::Write(const char* frame, unsigned int length) {
    if (m_Server.Holding()) {
        const bool first = m_Held.Empty();
        if (!m_Held.Append(frame, length)) {
            // Without room the stream cannot stay whole: give the session up.
            SIM_LOG(QUORL_LOG_ERROR, "session %u: closed: no memory to hold its output", SessionNo());
            Close();
            return;
        }
        NoteHeld(first, length);
        return;
    }
    Deliver(frame, length);
}

// Bytes just added to the batch's output; the server learns of the session
// with its first.
void SimSession::NoteHeld(bool first, unsigned int length) {
    if (first) m_Server.NoteHeld(m_pSelf);
    m_nHeldBytes += length;
}

void SimSession::ReleaseHeld() {
    if (m_Held.Empty()) return;
    // The buffer is kept for the next batch.
    if (!IsClosed()) Deliver(m_Held.Data(), static_cast<unsigned>(m_Held.Size()));
    m_nHeldBytes -= m_Held.Size();
    m_Held.Clear();
}

bool SimSession::Seal(uint64_t commit) {
    if (m_Held.Empty()) return false;
    if (!m_Sealed.empty() && m_Sealed.back().first == commit) {
        if (!m_Sealed.back().second.Append(m_Held.Data(), m_Held.Size())) {
            SIM_LOG(QUORL_LOG_ERROR, "session %u: closed: no memory to hold its output", SessionNo());
            Close();
            return false;
        }
        m_Held.Clear();
        return false;
    }
    m_Sealed.emplace_back(commit, std::move(m_Held));
    return true;
}

void SimSession::ReleaseSealed(uint64_t commit) {
    while (!m_Sealed.empty() && m_Sealed.front().first <= commit) {
        // Taken out first: a delivery that closes the session empties the list.
        HeldOutput bytes = std::move(m_Sealed.front().second);
        m_Sealed.pop_front();
        m_nHeldBytes -= bytes.Size();
        if (!IsClosed()) Deliver(bytes.Data(), static_cast<unsigned>(bytes.Size()));
    }
}

// Output is noted for the heartbeat here, once per write, when it leaves.
void SimSession::Deliver(const char* frame, unsigned int length) {
    m_Heartbeat.NoteOutput();
    if (m_Faults.delayMs == 0) {
        // Split frames come from the send chunks' size: they must be queued.
        if (m_Faults.splitFrames) {
            CTcpConnection::Send(frame, length);
            return;
        }
        // A write of more than one loopback segment is cut by the stack,
        // and then costs the sender about twice as much per byte: a batch
        // leaves in writes of at most one.
        while (length > kWriteSlice) {
            CTcpConnection::SendNow(frame, kWriteSlice);
            frame += kWriteSlice;
            length -= kWriteSlice;
        }
        CTcpConnection::SendNow(frame, length);
        return;
    }
    const auto due = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(m_Faults.delayMs);
    m_Delayed.emplace_back(due, std::vector<char>(frame, frame + length));
    m_nDelayedBytes += length;
    if (m_Delayed.size() == 1) {
        m_DelayTimer.expires_at(due);
        boost::shared_ptr<SimSession> self = m_pSelf;
        m_DelayTimer.async_wait([self](const boost::system::error_code& e) { self->Drain(e); });
    }
}

// Sends the held frames that are due, in order, and waits for the next.
void SimSession::Drain(const boost::system::error_code& error) {
    if (error || IsClosed()) return;
    const auto now = boost::posix_time::microsec_clock::universal_time();
    while (!m_Delayed.empty() && m_Delayed.front().first <= now) {
        CTcpConnection::Send(m_Delayed.front().second.data(), static_cast<unsigned>(m_Delayed.front().second.size()));
        m_nDelayedBytes -= m_Delayed.front().second.size();
        m_Delayed.pop_front();
    }
    if (!m_Delayed.empty()) {
        m_DelayTimer.expires_at(m_Delayed.front().first);
        boost::shared_ptr<SimSession> self = m_pSelf;
        if (self) m_DelayTimer.async_wait([self](const boost::system::error_code& e) { self->Drain(e); });
    }
}

void SimSession::HandleWritten() {
    if (subscribed) m_Server.OnWritten(*this);
}

void SimSession::SetSubscribed(std::size_t market, bool on) {
    // Markets not seen before start as unsubscribed.
    if (market >= m_Quotes.size()) m_Quotes.resize(market + 1, 0);
    m_Quotes[market] = on;
    // The flag is worked out again from all markets: with 2 and 5 on, switching 2 off leaves it
    // true because of 5.
    subscribed = false;
    for (char q : m_Quotes) subscribed = subscribed || q;
}

void SimSession::ClearSubscriptions() {
    m_Quotes.clear();
    subscribed = false;
}

}  // namespace sim
