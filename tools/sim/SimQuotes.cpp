// Quotes: the generator, the quote record, subscriptions.

#include "SimServer.h"

#include "SimCommon.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "QuoteLevels.h"
#include "SimLog.h"

namespace sim {

namespace {
// Quotes skip a session holding more than this unsent; it gets the next ones.
const uint64_t kQuoteHighWater = 4u << 20;
// Rounds a late generator makes up at once before it lets other work run.
const unsigned long long kRoundsPerTick = 64;
// Rounds a tick makes as fast as possible.
const int kRoundsAsFastAsPossible = 8;
}  // namespace

namespace {
// The time of day of a second, made once a second.
const std::string& ClockOf(time_t second, time_t& cachedSecond, std::string& cachedText) {
    if (second != cachedSecond) {
        cachedSecond = second;
        cachedText = Clock(second);
    }
    return cachedText;
}
}  // namespace

// Output held for a commit counts: quotes must not pile up behind a slow disk.
bool SimServer::Behind(const SimSession& s) { return s.Unsent() + s.HeldBytes() > kQuoteHighWater; }

// At a finite rate, round n is due at m_QuoteStart + n / rate; a tick makes
// the rounds that are due. As fast as possible, a tick makes one round and
// the next follows at once while some subscriber keeps up; when every
// subscriber is behind, or nobody subscribes, it waits a millisecond.
void SimServer::ArmTick() {
    const double rate = m_Options.quoteRate;
    if (!(rate > 0)) return;
    const unsigned int generation = m_nQuoteGeneration;
    // A wait cut short by OnWritten ticks at once; one cut short by a new
    // rate or by shutdown finds the generation changed.
    auto tick = [this, generation](const boost::system::error_code&) { Tick(generation); };
    if (std::isinf(rate)) {
        bool someoneReads = false, someoneBehind = false;
        for (auto& s : m_Sessions) {
            if (!s->subscribed) continue;
            (Behind(*s) ? someoneBehind : someoneReads) = true;
        }
        if (someoneReads) {
            boost::asio::post(m_io, [this, generation] { Tick(generation); });
        } else {
            m_bWaitingForReaders = someoneBehind;
            m_QuoteTimer.expires_after(std::chrono::milliseconds(1));
            m_QuoteTimer.async_wait(tick);
        }
        return;
    }
    const auto due = m_QuoteStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(static_cast<double>(m_nQuoteRounds + 1) / rate));
    m_QuoteTimer.expires_at(due);
    m_QuoteTimer.async_wait(tick);
}

void SimServer::OnWritten(SimSession& session) {
    if (m_bWaitingForReaders && !Behind(session)) {
        m_bWaitingForReaders = false;
        m_QuoteTimer.cancel();
    }
}

void SimServer::Tick(unsigned int generation) {
    if (generation != m_nQuoteGeneration) return;  // the rate changed since
    Batch batch(*this);
    m_bWaitingForReaders = false;
    const double rate = m_Options.quoteRate;
    if (!(rate > 0)) return;
    if (std::isinf(rate)) {
        // Several rounds a tick, so that each write carries many quotes.
        for (int i = 0; i < kRoundsAsFastAsPossible; ++i) QuoteRound();
    } else {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_QuoteStart).count();
        const auto owed = static_cast<unsigned long long>(elapsed * rate);
        // Far behind (a paused process, a huge rate): skip what cannot be made up.
        if (owed > m_nQuoteRounds + kRoundsPerTick) m_nQuoteRounds = owed - kRoundsPerTick;
        for (; m_nQuoteRounds < owed; ++m_nQuoteRounds) QuoteRound();
    }
    ArmTick();
}

// One step of every market: a price move, the resting orders it reaches
// filled, a quote to its subscribers.
void SimServer::QuoteRound() {
    // Looked up once a round: usually every market is open.
    bool someClosed = false;
    for (const auto& e : m_MarketOpen) someClosed = someClosed || !e.second;
    const auto now = std::chrono::system_clock::now();
    if (m_RoundOrder.empty())
        for (auto& m : m_Markets) m_RoundOrder.push_back(&m.second);
    // Markets move on their own: every step first, so that the steps' chains
    // of arithmetic overlap, then each market's fills and quote in turn.
    for (InstrumentMarket* m : m_RoundOrder) {
        if (someClosed && !MarketOpen(m->Data().exchange)) continue;  // a closed market does not move
        m->Walk();
    }
    for (InstrumentMarket* m : m_RoundOrder) {
        if (someClosed && !MarketOpen(m->Data().exchange)) continue;
        ApplyFills(m->Cross(m_Orders));
        PushQuote(*m, now);
    }
}

const std::string& SimServer::ClockText() {
    return ClockOf(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()), m_nClockSecond, m_ClockText);
}

const stDRAQQuot& SimServer::QuoteOf(const InstrumentMarket& m, std::chrono::system_clock::time_point now) {
    if (m_QuoteRecordsDay != m_TradingDay) {  // a new day: every record anew
        m_QuoteRecords.clear();
        m_QuoteRecordsDay = m_TradingDay;
    }
    if (m.Index() >= m_QuoteRecords.size()) m_QuoteRecords.resize(m.Index() + 1, stDRAQQuot{});
    stDRAQQuot& q = m_QuoteRecords[m.Index()];
    const InstrumentData& d = m.Data();
    if (!q.InstrumentID[0]) {
        Set(q.TradeDate, m_TradingDay);
        Set(q.InstrumentID, d.id);
        Set(q.ExchangeID, d.exchange);
        Set(q.ModifyDate, m_TradingDay);
    }
    q.Price = m.Last();
    q.PreClose = q.PreSettle = m.PreClose();
    q.OpenPrice = m.Volume() ? m.Open() : m.Last();
    q.HighestPrice = m.Volume() ? m.High() : m.Last();
    q.LowestPrice = m.Volume() ? m.Low() : m.Last();
    q.HighLimit = m.HighLimit();
    q.LowLimit = m.LowLimit();
    q.QtyTotal = m.Volume();
    q.Amount = m.Amount();
    q.OI = m.OpenInterest() > 0 ? m.OpenInterest() : static_cast<double>(m.Volume());
    // The simulator's clock to the millisecond, so that quotes of one second
    // can be told apart (recorded quotes too: only their time differences count).
    Set(q.ModifyTime, ClockOf(std::chrono::system_clock::to_time_t(now), m_nClockSecond, m_ClockText));
    q.UpdateMillisec = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    static_assert(sizeof kQuoteLevels / sizeof kQuoteLevels[0] == InstrumentMarket::kLevels, "every level quoted");
    for (int k = 0; k < InstrumentMarket::kLevels; ++k) {
        q.*kQuoteLevels[k].bid = m.Bid(k);
        q.*kQuoteLevels[k].ask = m.Ask(k);
        q.*kQuoteLevels[k].bidQty = m.BidQty(k);
        q.*kQuoteLevels[k].askQty = m.AskQty(k);
    }
    return q;
}

void SimServer::PushQuote(InstrumentMarket& m, std::chrono::system_clock::time_point now) {
    const std::size_t index = m.Index();
    auto wants = [index](const SimSession& s) { return s.subscribed && s.Subscribed(index) && s.Open() && !Behind(s); };
    // The record is made for the first session that wants it. Sending never
    // closes a session at once, so the list stays as it is.
    const stDRAQQuot* quote = nullptr;
    for (auto& s : m_Sessions) {
        if (!wants(*s)) continue;
        if (!quote) quote = &QuoteOf(m, now);
        CAPIPackage& p = s->Begin(quot::QuotNty, 0, 0);
        DRAQPutRecord(p, draq_field::Quot::tag, *quote);
        s->Send();
        ++m_Metrics.quotesPushed;
    }
}

void SimServer::Subscribe(SimSession& s, CAPIPackage& p, bool subscribe) {
    CDRAQFieldsQuotSubscribeReq request;
    p.GetFields(&request, subscribe ? draq_field::QuotSubscribeReq::tag : draq_field::QuotUnSubscribeReq::tag);
    const std::string instrument = TEXT(request.GetRecord()->InstrumentID);
    CDRAQFieldsQuotSubscribeRsp reply;
    Set(reply.GetRecord()->InstrumentID, instrument);
    const unsigned short serviceNo = subscribe ? quot::QuotSubscribeRsp : quot::QuotUnSubscribeRsp;
    const unsigned short tag = subscribe ? draq_field::QuotSubscribeRsp::tag : draq_field::QuotUnSubscribeRsp::tag;
    auto market = m_Markets.find(instrument);
    if (market == m_Markets.end())
        return Reply(s, serviceNo, static_cast<unsigned>(p.GetRequestID()), 4, kNoInstrument, &reply, tag);
    s.SetSubscribed(market->second.Index(), subscribe);
    Reply(s, serviceNo, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, tag);
    if (subscribe) PushQuote(market->second);
}
// Recorded quotes at their pace (time differences divided by the speed
// factor), or as fast as subscribers read at an infinite speed. Each one
// moves its market, fills the resting orders it reaches and is pushed.
void SimServer::ReplayTick(const boost::system::error_code& error) {
    if (error || m_nReplayNext >= m_Replay.size()) return;
    Batch batch(*this);
    const double speed = m_Options.replaySpeed;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_ReplayStart).count();
    const double origin = m_Replay.front().time;
    unsigned long long pushed = 0;
    while (m_nReplayNext < m_Replay.size()) {
        const ReplayQuote& q = m_Replay[m_nReplayNext];
        if (std::isinf(speed) ? pushed >= kRoundsPerTick : (q.time - origin) / speed > elapsed) break;
        auto it = m_Markets.find(q.instrument);
        if (it != m_Markets.end()) {  // an instrument expired since is skipped
            it->second.Replay(q);
            if (MarketOpen(it->second.Data().exchange)) ApplyFills(it->second.Cross(m_Orders));
            PushQuote(it->second);
        }
        ++m_nReplayNext;
        ++pushed;
    }
    if (m_nReplayNext >= m_Replay.size()) {
        SIM_LOG(QUORL_LOG_INFO, "replay finished: %zu quotes", m_Replay.size());
        return;
    }
    if (std::isinf(speed)) {
        m_ReplayTimer.expires_after(std::chrono::milliseconds(0));
    } else {
        const double due = (m_Replay[m_nReplayNext].time - origin) / speed;
        m_ReplayTimer.expires_at(m_ReplayStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(due)));
    }
    m_ReplayTimer.async_wait([this](const boost::system::error_code& e) { ReplayTick(e); });
}

}  // namespace sim
