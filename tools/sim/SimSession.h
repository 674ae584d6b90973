#ifndef TOOLS_SIM_SIMSESSION_H
#define TOOLS_SIM_SIMSESSION_H

// The server end of one session: the same TCP connection, frame cutting and
// heartbeat clocks as the libraries' sessions, with the packages handed to
// the simulator and the simulator's faults applied to what is sent.

#include <boost/asio/deadline_timer.hpp>
#include <ctime>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "API/APIPackage.h"
#include "HeldOutput.h"
#include "net/FrameStream.h"
#include "net/HeartbeatTimers.h"
#include "net/TcpConnection.h"

namespace sim {

class SimServer;

// Faults a session applies; all off by default.
struct Faults {
    unsigned int dropAfter = 0;      // close the session after this many packages sent
    bool silent = false;             // send nothing, answer nothing
    unsigned int oversizeAfter = 0;  // after this many packages, announce a frame of 8189 bytes
    bool splitFrames = false;        // write frames in small random pieces
    unsigned int delayMs = 0;        // hold every package this long
};

// The clocks of a session for the simulator's heartbeat period, kept within
// the libraries' period both ways so that none of their idle sessions is
// dropped: a heartbeat after half of it without output, but at least every
// 60 s (they drop a peer silent for 120 s); a client closed once silent for
// all of it, but never before 120 s (they beat after 60 s).
struct SessionHeartbeat {
    explicit SessionHeartbeat(unsigned short period);
    unsigned short silentSeconds, quietSeconds;
};

class SimSession : public CTcpConnection {
public:
    enum Front { kTrade, kMarketData };

    SimSession(boost::asio::io_context& io, SimServer& server, Front front, unsigned short heartbeat,
               const Faults& faults, unsigned int sessionNo, unsigned int seed);
    ~SimSession();

    void Start(boost::shared_ptr<SimSession> self);
    int HandleInput(char const* bytes, unsigned int count) override;
    void HandleDisconnected(char const* reason) override;
    void HandleWritten() override;

    // Starts a package in the send buffer; Send frames and queues it.
    CAPIPackage& Begin(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag);
    void Send();
    void Close();
    // Output of the server's current batch of work is held and leaves in
    // one write when the batch ends (ReleaseHeld) or, with a state file, is
    // sealed under the number of the commit it waits for (Seal) and leaves
    // once that commit is durable (ReleaseSealed), in order. Seal is true
    // when the session had no output sealed under that number yet.
    void ReleaseHeld();
    bool Seal(uint64_t commit);
    void ReleaseSealed(uint64_t commit);
    // Bytes queued and not yet written: on the socket, delayed and held.
    uint64_t Backlog() const { return Unsent() + m_nDelayedBytes + m_nHeldBytes; }
    // Output held for the batch or for a commit.
    uint64_t HeldBytes() const { return m_nHeldBytes; }

    Front GetFront() const { return m_Front; }
    unsigned int SessionNo() const { return m_nSessionNo; }
    bool Open() const { return !IsClosed() && m_pSelf; }

    // Session state kept by the simulator.
    std::string investor;  // set by a successful login
    time_t connectedAt = time(nullptr);
    time_t loggedInAt = 0;  // of the last successful login
    bool privateFlow = false;
    bool publicFlow = false;
    bool subscribed = false;  // to quotes of any instrument
    bool Subscribed(std::size_t market) const { return market < m_Quotes.size() && m_Quotes[market]; }
    void SetSubscribed(std::size_t market, bool on);
    void ClearSubscriptions();

private:
    void ArmHeartbeat();
    void Write(const char* frame, unsigned int length);
    void NoteHeld(bool first, unsigned int length);
    void Deliver(const char* frame, unsigned int length);
    // The most one write gives the socket: a 64 KiB segment less its headers.
    static const unsigned int kWriteSlice = 60 * 1024;
    void Drain(const boost::system::error_code& error);

    SimServer& m_Server;
    Front m_Front;
    Faults m_Faults;
    unsigned int m_nSessionNo;
    char* m_pAssembly;
    unsigned int m_nAssembled;
    std::vector<char> m_SendBuffer;
    CAPIPackage m_Package;
    char* m_pFrame = nullptr;  // where the package begun is built: the send buffer, or the held output's end
    bool m_bFrameHeld = false;
    CHeartbeatTimers m_Heartbeat;
    unsigned int m_nSent;
    std::deque<std::pair<boost::posix_time::ptime, std::vector<char>>> m_Delayed;
    boost::asio::deadline_timer m_DelayTimer;
    uint64_t m_nDelayedBytes = 0;
    HeldOutput m_Held;                                   // of the open batch
    std::deque<std::pair<uint64_t, HeldOutput>> m_Sealed;  // by commit number, oldest first
    uint64_t m_nHeldBytes = 0;                                  // held and sealed
    boost::shared_ptr<SimSession> m_pSelf;
    std::vector<char> m_Quotes;  // by market index: subscribed or not
};

}  // namespace sim

#endif
