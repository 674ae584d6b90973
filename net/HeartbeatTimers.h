#ifndef NET_HEARTBEATTIMERS_H
#define NET_HEARTBEATTIMERS_H

// The two clocks of a session, used by both ends: silence on the receiving
// side for the whole period closes the session; silence on the sending side
// for half the period sends a heartbeat. Every restart cancels the pending
// wait, whose handler then sees the operation-aborted error.

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_context.hpp>

class CHeartbeatTimers {
public:
    CHeartbeatTimers(boost::asio::io_context& io, unsigned short periodSeconds)
        : m_Receive(io), m_Send(io), m_nPeriod(periodSeconds) {}

    template <class Handler>
    void RestartReceive(Handler handler) {
        m_Receive.expires_from_now(boost::posix_time::seconds(m_nPeriod));
        m_Receive.async_wait(handler);
    }
    template <class Handler>
    void RestartSend(Handler handler) {
        m_Send.expires_from_now(boost::posix_time::seconds(m_nPeriod / 2));
        m_Send.async_wait(handler);
    }
    // False when the receive clock has been restarted since its last wait
    // completed: a completion queued before the restart is stale.
    bool ReceiveExpired() const {
        return m_Receive.expires_at() <= boost::asio::deadline_timer::traits_type::now();
    }
    void Cancel() {
        boost::system::error_code ignored;
        m_Send.cancel(ignored);
        m_Receive.cancel(ignored);
    }
    unsigned short Period() const { return m_nPeriod; }

private:
    boost::asio::deadline_timer m_Receive;
    boost::asio::deadline_timer m_Send;
    unsigned short m_nPeriod;
};

#endif
