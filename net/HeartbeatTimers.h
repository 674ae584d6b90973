#ifndef NET_HEARTBEATTIMERS_H
#define NET_HEARTBEATTIMERS_H

#include "mirelquorl/QuorlVextExport.h"

// The two clocks of a session, used by both ends: silence on the receiving
// side for the whole period closes the session; silence on the sending side
// for half the period sends a heartbeat.
//
// Reads and writes only note the time (NoteInput, NoteOutput): no timer is
// touched per package. One timer waits for the earlier of the two deadlines;
// when it fires, Due() tells what, if anything, is due by the times noted
// since, and the session arms it again for the next deadline.

#include <time.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <chrono>

// The monotonic clock at the kernel tick's resolution (a few milliseconds):
// a read is a load, cheap enough to note the time of every package, and
// fine enough for periods counted in seconds.
struct QUORL_EXPORT CCoarseClock {
    typedef std::chrono::nanoseconds duration;
    typedef duration::rep rep;
    typedef duration::period period;
    typedef std::chrono::time_point<CCoarseClock> time_point;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
    }
};

class QUORL_EXPORT CHeartbeatTimers {
public:
    typedef CCoarseClock Clock;
    enum Due { NOTHING_DUE, SILENT, QUIET };
    // The period both libraries keep: they beat after half of it without
    // output and drop a peer silent for all of it.
    enum : unsigned short { kLibraryPeriod = 120 };  // seconds

    CHeartbeatTimers(boost::asio::io_context& io, unsigned short periodSeconds)
        : CHeartbeatTimers(io, periodSeconds, static_cast<unsigned short>(periodSeconds / 2)) {}
    // A receive period and a send period of their own (whole seconds; a
    // send period of 0 counts as one).
    CHeartbeatTimers(boost::asio::io_context& io, unsigned short silentSeconds, unsigned short quietSeconds)
        : m_Timer(io),
          m_nPeriod(silentSeconds),
          m_nQuiet(quietSeconds > 0 ? quietSeconds : 1),
          m_LastInput(Clock::now()),
          m_nLastOutput(m_LastInput.time_since_epoch().count()) {}

    void NoteInput() { m_LastInput = Clock::now(); }
    // Any thread: a calling thread that writes its own request notes it too.
    void NoteOutput() { m_nLastOutput.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

    // Waits for the earlier deadline: the end of the receive period or of
    // half the send period, counted from the last input and output.
    template <class Handler>
    void Arm(Handler handler) {
        const Clock::time_point silent = m_LastInput + std::chrono::seconds(m_nPeriod);
        const Clock::time_point quiet = LastOutput() + QuietAfter();
        const Clock::time_point deadline = silent < quiet ? silent : quiet;
        const Clock::time_point now = Clock::now();
        // The timer runs on the precise clock: wait what is left, or a tick
        // of the coarse clock when it says the deadline has passed.
        m_Timer.expires_after(deadline > now ? deadline - now : std::chrono::milliseconds(1));
        m_Timer.async_wait(handler);
    }
    // What the clocks say now: the receive side silent for the whole period,
    // the send side quiet for half of it, or nothing.
    Due Check() const {
        const Clock::time_point now = Clock::now();
        if (now - m_LastInput >= std::chrono::seconds(m_nPeriod)) return SILENT;
        if (now - LastOutput() >= QuietAfter()) return QUIET;
        return NOTHING_DUE;
    }
    void Cancel() {
        boost::system::error_code ignored;
        m_Timer.cancel(ignored);
    }
    unsigned short Period() const { return m_nPeriod; }

private:
    std::chrono::seconds QuietAfter() const { return std::chrono::seconds(m_nQuiet); }
    Clock::time_point LastOutput() const {
        return Clock::time_point(Clock::duration(m_nLastOutput.load(std::memory_order_relaxed)));
    }

    boost::asio::steady_timer m_Timer;
    unsigned short m_nPeriod;
    unsigned short m_nQuiet;
    Clock::time_point m_LastInput;
    std::atomic<Clock::rep> m_nLastOutput;
};

#endif
