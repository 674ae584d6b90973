#ifndef MIRELQUORL_BUS_HPP
#define MIRELQUORL_BUS_HPP

/**
 * @file bus.hpp
 * Quotes and trading-flow events from NATS JetStream, as quorl-bridge
 * publishes them, delivered through the callback classes of the libraries:
 * a strategy written against CQuorlVextMdSpi / CQuorlVextTraderSpi takes
 * its pushes from the bus or from the back end, by configuration.
 * Link mirelquorl::bus (CMake) or mirelquorl-bus (pkg-config); it links
 * libnats.
 *
 * @code
 * quorl::bus::SubscriberOptions o;
 * o.servers = "nats://10.0.0.1:4222,nats://10.0.0.2:4222";
 * o.subjects = {"quorl.md.SHFE.>", "quorl.trade.SIM.000101.>"};
 * o.start = quorl::bus::Start::last_per_subject;   // the last quote of each instrument first
 * quorl::bus::Subscriber bus(o);
 * bus.set_md_spi(&mdSpi);          // OnPushDepthMarketData
 * bus.set_trader_spi(&traderSpi);  // OnPushOrder, OnPushTrade, OnPushMarketStatus
 * if (bus.start() != 0) std::cerr << bus.last_error() << "\n";
 * @endcode
 *
 * Callbacks run on the bus's threads, one at a time; record pointers are
 * valid only during the callback, as with the libraries. Each message is
 * delivered once: a message seen again (by stream sequence, or a flow event
 * by its sequence number) is skipped and counted.
 */

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuorlVextMdApi.h"
#include "QuorlVextTraderApi.h"

#if defined(_WIN32)
#define QUORL_BUS_EXPORT
#else
/** Marks what the bus library exports. */
#define QUORL_BUS_EXPORT __attribute__((visibility("default")))
#endif

namespace quorl {
namespace bus {

/** Where a new subscriber starts in the streams. */
enum class Start {
    new_only,          ///< messages stored from now on
    all,               ///< everything the streams hold
    last_per_subject,  ///< the last message of each subject (the last quote of each instrument), then new ones
    from_time,         ///< messages stored from SubscriberOptions::start_time_ns on
};

/** How a subscriber connects. */
struct SubscriberOptions {
    std::string servers = "nats://127.0.0.1:4222";  ///< NATS URLs, comma-separated (a cluster)
    std::vector<std::string> subjects{"quorl.md.>"};  ///< subjects or wildcards under quorl.md / quorl.trade
    Start start = Start::new_only;
    int64_t start_time_ns = 0;  ///< Start::from_time: UTC nanoseconds since 1970
};

/** What is known of the message whose callback is running. */
struct Delivery {
    const char* subject;        ///< the message's subject
    uint64_t stream_sequence;   ///< its sequence number in its stream
    unsigned int flow_sequence; ///< the flow sequence number of a trading-flow event; 0 for quotes
    int64_t received_ns;        ///< when the bridge's library received it, UTC nanoseconds since 1970
    char trading_day[9];        ///< yyyymmdd
};

/** Running counts of a subscriber. */
struct Counters {
    uint64_t delivered;    ///< callbacks made
    uint64_t duplicates;   ///< messages skipped as already delivered
    uint64_t undecodable;  ///< messages skipped as unreadable or of an unknown record
    uint64_t failed;       ///< messages given up because their delivery threw (a callback's exception)
};

/** A bus subscriber that calls the push callbacks of the libraries' classes. */
class QUORL_BUS_EXPORT Subscriber {
public:
    explicit Subscriber(SubscriberOptions options);
    /** Stops first: no callback runs after the destructor returns. */
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    /** Receives OnPushDepthMarketData. Before start(). */
    void set_md_spi(zub_mirel::CQuorlVextMdSpi* spi);
    /** Receives OnPushOrder, OnPushTrade and OnPushMarketStatus. Before start(). */
    void set_trader_spi(zub_mirel::CQuorlVextTraderSpi* spi);

    /**
     * Connects and subscribes. Returns 0, or -1 with the reason in
     * last_error() (no server reached, a subject no stream holds, ...).
     */
    int start();
    /** Unsubscribes and disconnects; returns once no callback runs. Not from a callback. */
    void stop();

    const std::string& last_error() const;
    Counters counters() const;

    /** The message whose callback runs on this thread; null outside callbacks. */
    static const Delivery* current();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bus
}  // namespace quorl

#endif
