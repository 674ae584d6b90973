#include "SimServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <cmath>
#include <ctime>
#include <future>

#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "net/Log.h"

namespace sim {

namespace {

// GBK texts of the replies.
const char kOk[] = "\xb3\xc9\xb9\xa6";                                                                    // 成功
const char kBadLogin[] = "\xcd\xb6\xd7\xca\xd5\xdf\xb4\xfa\xc2\xeb\xbb\xf2\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3";  // 投资者代码或密码错误
const char kLoginFirst[] = "\xc7\xeb\xcf\xc8\xb5\xc7\xc2\xbc";                                            // 请先登录
const char kBadOldPassword[] = "\xbe\xc9\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3";                                // 旧密码错误
const char kNoInstrument[] = "\xba\xcf\xd4\xbc\xb2\xbb\xb4\xe6\xd4\xda";                                  // 合约不存在
const char kBadPriceOrQty[] = "\xbc\xdb\xb8\xf1\xbb\xf2\xca\xfd\xc1\xbf\xb4\xed\xce\xf3";                 // 价格或数量错误
const char kNoFunds[] = "\xd7\xca\xbd\xf0\xb2\xbb\xd7\xe3";                                               // 资金不足
const char kOverClose[] = "\xc6\xbd\xb2\xd6\xca\xfd\xc1\xbf\xb3\xac\xb9\xfd\xb3\xd6\xb2\xd6";             // 平仓数量超过持仓
const char kNoOrder[] = "\xb1\xa8\xb5\xa5\xb2\xbb\xb4\xe6\xd4\xda\xbb\xf2\xd2\xd1\xcd\xea\xb3\xc9";         // 报单不存在或已完成
const char kUnsupported[] = "\xb2\xbb\xd6\xa7\xb3\xd6\xb5\xc4\xc7\xeb\xc7\xf3";                           // 不支持的请求
const char kSystemName[] = "\xc4\xa3\xc4\xe2\xbd\xbb\xd2\xd7\xcf\xb5\xcd\xb3";                            // 模拟交易系统

const std::size_t kRecordsPerPackage = 8;  // small, so that ordinary answers span packages

template <std::size_t N>
void Set(char (&field)[N], const std::string& value) {
    const std::size_t n = value.size() < N - 1 ? value.size() : N - 1;
    memcpy(field, value.data(), n);
    field[n] = '\0';
}

std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }
#define TEXT(field) Text(field, sizeof(field))

std::string Clock() {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool Matches(const std::string& filter, const std::string& value) { return filter.empty() || filter == value; }

}  // namespace

// Beside an installed program, the data files lie at a fixed place relative
// to it; a program of the build tree reads them from the sources.
std::string DefaultDataDirectory() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        dir = dir.substr(0, dir.rfind('/') + 1) + QUORL_SIM_INSTALLED_DATA;
        struct stat info;
        if (stat((dir + "/reference.json").c_str(), &info) == 0) return dir;
    }
    return QUORL_SIM_DATA_DIR;
}

SimServer::SimServer(Options options)
    : m_Options(std::move(options)),
      m_TradeAcceptor(m_io),
      m_MdAcceptor(m_io),
      m_Random(m_Options.seed),
      m_QuoteTimer(m_io),
      m_SessionTimer(m_io) {
    if (m_Options.accounts.empty()) m_Options.accounts = DefaultDataDirectory() + "/accounts.json";
    if (m_Options.reference.empty()) m_Options.reference = DefaultDataDirectory() + "/reference.json";
    m_AccountData = LoadAccounts(m_Options.accounts);
    m_Reference = LoadReference(m_Options.reference);
    for (const AccountData& a : m_AccountData) m_Accounts[a.investor].data = a;
    for (std::size_t k = 0; k < m_Reference.instruments.size(); ++k) {
        const InstrumentData& i = m_Reference.instruments[k];
        m_Markets.emplace(i.id, InstrumentMarket(i, m_Options.seed + static_cast<unsigned int>(k), k));
    }
    m_TradingDay = m_Options.tradingDay;
    if (!m_TradingDay.empty() && !IsDate(m_TradingDay))
        throw std::invalid_argument("--trading-day: \"" + m_TradingDay + "\" is not a date (yyyy-mm-dd)");
    if (m_TradingDay.empty()) {
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char day[16];
        strftime(day, sizeof day, "%Y-%m-%d", &local);
        m_TradingDay = day;
    }
    using boost::asio::ip::tcp;
    const boost::asio::ip::address host = boost::asio::ip::make_address(m_Options.host);
    for (auto* a : {&m_TradeAcceptor, &m_MdAcceptor}) {
        const unsigned short port = a == &m_TradeAcceptor ? m_Options.tradePort : m_Options.mdPort;
        a->open(host.is_v4() ? tcp::v4() : tcp::v6());
        a->set_option(tcp::acceptor::reuse_address(true));
        a->bind(tcp::endpoint(host, port));
        a->listen();
    }
    m_nTradePort = m_TradeAcceptor.local_endpoint().port();
    m_nMdPort = m_MdAcceptor.local_endpoint().port();
    for (const ExchangeData& e : m_Reference.exchanges) PublishMarketStatus(e.id, '2');
}

SimServer::~SimServer() { Stop(); }

namespace {
// The faults new sessions take, one log line each.
void LogFaults(const Faults& f) {
    if (f.dropAfter) QUORL_LOG(QUORL_LOG_INFO, "fault for new sessions: close after %u packages sent", f.dropAfter);
    if (f.silent) QUORL_LOG(QUORL_LOG_INFO, "fault for new sessions: silent");
    if (f.oversizeAfter) QUORL_LOG(QUORL_LOG_INFO, "fault for new sessions: an oversized frame after %u packages", f.oversizeAfter);
    if (f.splitFrames) QUORL_LOG(QUORL_LOG_INFO, "fault for new sessions: frames written in small pieces");
    if (f.delayMs) QUORL_LOG(QUORL_LOG_INFO, "fault for new sessions: every package held %u ms", f.delayMs);
}
}  // namespace

void SimServer::Start() {
    LogFaults(m_Options.faults);
    Accept(m_TradeAcceptor, SimSession::kTrade);
    Accept(m_MdAcceptor, SimSession::kMarketData);
    m_QuoteStart = std::chrono::steady_clock::now();
    ArmTick();
    if (m_Options.sessionSeconds > 0) {
        m_SessionTimer.expires_from_now(boost::posix_time::seconds(m_Options.sessionSeconds));
        m_SessionTimer.async_wait([this](const boost::system::error_code& e) { SessionTimer(e); });
    }
    m_Thread = std::thread([this] { m_io.run(); });
}

void SimServer::Run() {
    // SIGINT and SIGTERM end the loop from its own thread.
    boost::asio::signal_set signals(m_io, SIGINT, SIGTERM);
    signals.async_wait([this](const boost::system::error_code& e, int) {
        if (!e) Shutdown();
    });
    Start();
    if (m_Thread.joinable()) m_Thread.join();
}

void SimServer::Shutdown() {
    boost::system::error_code ignored;
    m_TradeAcceptor.close(ignored);
    m_MdAcceptor.close(ignored);
    ++m_nQuoteGeneration;  // a round already posted does nothing
    m_QuoteTimer.cancel(ignored);
    m_SessionTimer.cancel(ignored);
    std::vector<boost::shared_ptr<SimSession>> sessions = m_Sessions;
    for (auto& s : sessions) s->Close();
    m_io.stop();
}

void SimServer::Stop() {
    if (!m_Thread.joinable()) return;
    boost::asio::post(m_io, [this] { Shutdown(); });
    if (m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

template <class F>
auto SimServer::OnLoop(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(f);
    auto result = task.get_future();
    boost::asio::post(m_io, [&task] { task(); });
    return result.get();
}

void SimServer::SetFaults(const Faults& faults) {
    OnLoop([&] {
        m_Options.faults = faults;
        LogFaults(faults);
        return 0;
    });
}

void SimServer::DropSessions() {
    OnLoop([&] {
        std::vector<boost::shared_ptr<SimSession>> sessions = m_Sessions;
        for (auto& s : sessions) s->Close();
        return 0;
    });
}

std::size_t SimServer::SessionCount() {
    return OnLoop([&] { return m_Sessions.size(); });
}

void SimServer::SetPrice(const std::string& instrument, double price, int levelQty) {
    OnLoop([&] {
        auto it = m_Markets.find(instrument);
        if (it == m_Markets.end()) return 0;
        it->second.SetPrice(price, levelQty);
        ApplyFills(it->second.Cross(m_Orders));
        PushQuote(it->second);
        return 0;
    });
}

void SimServer::SetQuoteRate(double perSecond) {
    OnLoop([&] {
        m_Options.quoteRate = perSecond;
        ++m_nQuoteGeneration;
        m_bWaitingForReaders = false;
        m_QuoteTimer.cancel();
        m_QuoteStart = std::chrono::steady_clock::now();
        m_nQuoteRounds = 0;
        ArmTick();
        return 0;
    });
}

void SimServer::Accept(boost::asio::ip::tcp::acceptor& acceptor, SimSession::Front front) {
    auto socket = std::make_shared<boost::asio::ip::tcp::socket>(m_io);
    acceptor.async_accept(*socket, [this, socket, &acceptor, front](const boost::system::error_code& e) {
        if (e) return;  // closed at Stop
        // The session takes the faults in force when it connects.
        boost::shared_ptr<SimSession> session(new SimSession(m_io, *this, front, m_Options.heartbeat, m_Options.faults,
                                                             m_nNextSession++, static_cast<unsigned>(m_Random())));
        session->Socket() = std::move(*socket);
        if (quorl::LogOn(QUORL_LOG_INFO)) {
            boost::system::error_code ignored;
            const auto peer = session->Socket().remote_endpoint(ignored);
            QUORL_LOG(QUORL_LOG_INFO, "session %u: %s front, from %s:%u", session->SessionNo(),
                      front == SimSession::kTrade ? "trading" : "market-data", peer.address().to_string().c_str(),
                      peer.port());
        }
        m_Sessions.push_back(session);
        session->Start(session);
        Accept(acceptor, front);
    });
}

void SimServer::OnClosed(SimSession& session) {
    QUORL_LOG(QUORL_LOG_INFO, "session %u: closed", session.SessionNo());
    for (auto it = m_Sessions.begin(); it != m_Sessions.end(); ++it)
        if (it->get() == &session) {
            m_Sessions.erase(it);
            return;
        }
}

namespace {
// Quotes skip a session holding more than this unsent; it gets the next ones.
const uint64_t kQuoteHighWater = 4u << 20;
// Rounds a late generator makes up at once before it lets other work run.
const unsigned long long kRoundsPerTick = 64;
// Rounds a tick makes as fast as possible.
const int kRoundsAsFastAsPossible = 8;
}  // namespace

bool SimServer::Behind(const SimSession& s) { return s.Unsent() > kQuoteHighWater; }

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
    for (auto& m : m_Markets) {
        m.second.Walk();
        ApplyFills(m.second.Cross(m_Orders));
        PushQuote(m.second);
    }
}

const std::string& SimServer::ClockText() {
    const time_t now = time(nullptr);
    if (now != m_nClockSecond) {
        m_nClockSecond = now;
        m_ClockText = Clock();
    }
    return m_ClockText;
}

void SimServer::SessionTimer(const boost::system::error_code& error) {
    if (error) return;
    m_bMarketsOpen = !m_bMarketsOpen;
    for (const ExchangeData& e : m_Reference.exchanges) PublishMarketStatus(e.id, m_bMarketsOpen ? '2' : '3');
    m_SessionTimer.expires_from_now(boost::posix_time::seconds(m_Options.sessionSeconds));
    m_SessionTimer.async_wait([this](const boost::system::error_code& e) { SessionTimer(e); });
}

// ------------------------------------------------------------------ replies

void SimServer::Reply(SimSession& s, unsigned short serviceNo, unsigned int requestID, int16_t rspNo, const char* text,
                      const CBMLFields* record, unsigned short tag) {
    if (rspNo != 0)
        QUORL_LOG(QUORL_LOG_INFO, "session %u: %s request %u refused: RspNo %d %s", s.SessionNo(),
                  quorl_decode::ServiceName(serviceNo, 0).c_str(), requestID, rspNo,
                  quorl_decode::GbkToUtf8(text, strlen(text)).c_str());
    CAPIPackage& p = s.Begin(serviceNo, requestID, 0);
    CDRAQFieldsRspInfo info;
    info.GetRecord()->RspNo = rspNo;
    Set(info.GetRecord()->RspDesc, text);
    p.PutFields(&info, draq_field::RspInfo::tag);
    if (record) p.PutFields(record, tag);
    s.Send();
}

template <class Fields>
void SimServer::ReplyList(SimSession& s, unsigned short serviceNo, unsigned int requestID, unsigned short listTag,
                          const std::vector<typename Fields::Record>& records) {
    // Long answers go over several packages; the end flag marks all but the last.
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(kRecordsPerPackage, records.size() - at);
        const bool last = at + n >= records.size();
        CAPIPackage& p = s.Begin(serviceNo, requestID, last ? 0 : 1);
        CDRAQFieldsRspInfo info;
        Set(info.GetRecord()->RspDesc, kOk);
        p.PutFields(&info, draq_field::RspInfo::tag);
        CBMLRecordSet set;
        p.PutRecordSet(listTag, &set);
        Fields fields;
        for (std::size_t i = at; i < at + n; ++i) {
            *fields.GetRecord() = records[i];
            set.Insert(&fields);
        }
        s.Send();
        at += n;
    } while (at < records.size());
}

// ----------------------------------------------------------------- dispatch

void SimServer::OnPackage(SimSession& s, const char* bytes, unsigned int length) {
    // Bytes that are not an API package at all end the session.
    CBMLPackage whole;
    whole.Init(const_cast<char*>(bytes), 0, length, nullptr);
    if (whole.FindPos(1009) < 0) return s.Close();
    CAPIPackage p;
    p.Init(bytes, length);
    const unsigned short serviceNo = p.GetServiceNo();
    const unsigned int requestID = static_cast<unsigned int>(p.GetRequestID());
    if (serviceNo == 0) return;  // heartbeat
    if (serviceNo == 116) return Login(s, p);
    if (s.investor.empty()) return Reply(s, static_cast<unsigned short>(serviceNo + 1), requestID, 2, kLoginFirst);
    if (serviceNo == 118) return Logout(s, p);
    if (s.GetFront() == SimSession::kMarketData) {
        if (serviceNo == 7 || serviceNo == 9) return Subscribe(s, p, serviceNo == 7);
    } else {
        switch (serviceNo) {
            case 120: return ChangePassword(s, p);
            case 3: return SubscribeFlows(s, p);
            case 122: return InsertOrder(s, p);
            case 127: return CancelOrder(s, p);
            default:
                if (Query(s, p)) return;
        }
    }
    Reply(s, static_cast<unsigned short>(serviceNo + 1), requestID, 9, kUnsupported);
}

void SimServer::Login(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsLoginReq request;
    p.GetFields(&request, draq_field::LoginReq::tag);
    const stDRAQLoginReq& in = *request.GetRecord();
    CDRAQFieldsLoginRsp reply;
    stDRAQLoginRsp& out = *reply.GetRecord();
    Set(out.InvestorID, TEXT(in.InvestorID));
    auto it = m_Accounts.find(TEXT(in.InvestorID));
    // Unknown investor and wrong password look the same to the client.
    if (it == m_Accounts.end() || it->second.data.password != TEXT(in.InvestorPassword)) {
        Reply(s, 117, static_cast<unsigned>(p.GetRequestID()), 1, kBadLogin, &reply, draq_field::LoginRsp::tag);
        return;
    }
    s.investor = it->first;
    QUORL_LOG(QUORL_LOG_INFO, "session %u: investor %s logged in", s.SessionNo(), s.investor.c_str());
    s.privateFlow = s.publicFlow = false;
    Set(out.TradeDate, m_TradingDay);
    Set(out.InvestorName, it->second.data.name);
    Set(out.SysName, kSystemName);
    const int64_t front = s.GetFront() == SimSession::kTrade ? 1 : 2;
    out.SessionID = (front << 32) | s.SessionNo();
    Reply(s, 117, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, draq_field::LoginRsp::tag);
}

void SimServer::Logout(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsLogoutRsp reply;
    Set(reply.GetRecord()->InvestorID, s.investor);
    s.investor.clear();
    s.privateFlow = s.publicFlow = false;
    s.ClearSubscriptions();
    Reply(s, 119, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, draq_field::LogoutRsp::tag);
}

void SimServer::ChangePassword(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsChangePasswordReq request;
    p.GetFields(&request, draq_field::ChangePasswordReq::tag);
    Account& a = m_Accounts.at(s.investor);
    CDRAQFieldsChangePasswordRsp reply;
    Set(reply.GetRecord()->InvestorID, s.investor);
    const std::string newPassword = TEXT(request.GetRecord()->InvestorNewPassword);
    if (a.data.password != TEXT(request.GetRecord()->InvestorOldPassword) || newPassword.empty()) {
        Reply(s, 121, static_cast<unsigned>(p.GetRequestID()), 3, kBadOldPassword, &reply, draq_field::ChangePasswordRsp::tag);
        return;
    }
    a.data.password = newPassword;
    Reply(s, 121, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, draq_field::ChangePasswordRsp::tag);
}

// -------------------------------------------------------------------- flows

void SimServer::SubscribeFlows(SimSession& s, CAPIPackage& p) {
    CBMLRecordSet requested;
    p.GetRecordSet(draq_field::FlowSubscribeReqList::tag, &requested);
    CDRAQFieldsFlowSubscribeReq entry;
    struct Resume {
        unsigned short flowNo;
        unsigned int after;
    };
    std::vector<Resume> resumes;
    Flow& privateFlow = m_Accounts.at(s.investor).flow;
    while (requested.Fetch(&entry)) {
        const unsigned short flowNo = entry.GetRecord()->FlowID == 1 ? 1 : 2;
        const Flow& flow = flowNo == 1 ? privateFlow : m_PublicFlow;
        unsigned int after = static_cast<unsigned int>(entry.GetRecord()->PkgNo);
        // "Only new ones": resume behind the last notification there is.
        if (after == 0xFFFFFFFFu || after > flow.Last()) after = flow.Last();
        resumes.push_back(Resume{flowNo, after});
    }
    CAPIPackage& rsp = s.Begin(4, 0, 0);
    CDRAQFieldsRspInfo info;
    Set(info.GetRecord()->RspDesc, kOk);
    rsp.PutFields(&info, draq_field::RspInfo::tag);
    CBMLRecordSet list;
    rsp.PutRecordSet(draq_field::FlowSubscribeRspList::tag, &list);
    CDRAQFieldsFlowSubscribeRsp out;
    for (const Resume& r : resumes) {
        out.GetRecord()->FlowID = r.flowNo;
        out.GetRecord()->PkgNo = static_cast<int32_t>(r.after);
        list.Insert(&out);
    }
    s.Send();
    for (const Resume& r : resumes) {
        if (r.flowNo == 1) {
            s.privateFlow = true;
            Replay(s, 1, privateFlow, r.after);
        } else {
            s.publicFlow = true;
            Replay(s, 2, m_PublicFlow, r.after);
        }
    }
}

void SimServer::Replay(SimSession& s, unsigned short flowNo, const Flow& flow, unsigned int after) {
    unsigned int sequence = after + 1 < flow.first ? flow.first : after + 1;
    for (; sequence <= flow.Last() && s.Open(); ++sequence)
        SendNotification(s, flowNo, sequence, flow.entries[sequence - flow.first]);
}

void SimServer::SendNotification(SimSession& s, unsigned short flowNo, unsigned int sequence, const Notification& n) {
    CAPIPackage& p = s.Begin(flowNo, static_cast<unsigned int>(n.kind), sequence);
    CBMLPackage nested;
    if (p.PutPackage(n.tag, &nested) == 0) nested.PutBuffer(n.fields.data(), static_cast<unsigned>(n.fields.size()));
    s.Send();
}

template <class Fields>
void SimServer::Publish(Flow& flow, int kind, unsigned short tag, const typename Fields::Record& record,
                        const std::string& investor) {
    char buffer[8188];
    const int n = DRAQEncode(record, buffer, sizeof buffer);
    flow.entries.push_back(Notification{kind, tag, std::vector<char>(buffer, buffer + (n > 0 ? n : 0))});
    // Replay needs the day's notifications; beyond the bound the oldest go.
    if (flow.entries.size() > m_Options.maxFlow) {
        flow.entries.pop_front();
        ++flow.first;
    }
    const unsigned short flowNo = investor.empty() ? 2 : 1;
    std::vector<boost::shared_ptr<SimSession>> sessions = m_Sessions;
    for (auto& s : sessions) {
        const bool wants = flowNo == 1 ? s->privateFlow && s->investor == investor : s->publicFlow;
        if (wants && s->Open()) SendNotification(*s, flowNo, flow.Last(), flow.entries.back());
    }
}

void SimServer::PublishMarketStatus(const std::string& exchange, char status) {
    auto publish = [this, exchange, status] {
        stDRAQMarketStatusNty nty = {};
        nty.MarketStatus = status;
        Set(nty.ExchangeID, exchange);
        nty.TradeSection = 1;
        Set(nty.TimeBegin, Clock());
        Publish<CDRAQFieldsMarketStatusNty>(m_PublicFlow, 129, draq_field::MarketStatusNty::tag, nty, "");
        return 0;
    };
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        OnLoop(publish);
    else
        publish();
}

// ------------------------------------------------------------------- orders

void SimServer::InsertOrder(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsInputOrder request;
    stDRAQInputOrder& in = *request.GetRecord();
    DRAQGetRecord(p, draq_field::InputOrder::tag, in);
    const unsigned int requestID = static_cast<unsigned int>(p.GetRequestID());
    Account& a = m_Accounts.at(s.investor);
    auto market = m_Markets.find(TEXT(in.InstrumentID));
    if (market == m_Markets.end())
        return Reply(s, 123, requestID, 4, kNoInstrument, &request, draq_field::InputOrder::tag);
    InstrumentMarket& m = market->second;
    const InstrumentData& d = m.Data();
    const bool isMarket = in.PriceType == 'M';
    const double ticks = in.Price / d.tick;
    if (in.Qty <= 0 || (!isMarket && (!(in.Price > 0) || std::fabs(ticks - std::round(ticks)) > 1e-6)))
        return Reply(s, 123, requestID, 5, kBadPriceOrQty, &request, draq_field::InputOrder::tag);
    const char side = in.BSFlag == 'B' ? 'B' : 'S';
    const char offset = in.OCFlag == 'C' || in.OCFlag == 'T' ? 'C' : 'O';
    const double price = isMarket ? (side == 'B' ? m.Ask(0) : m.Bid(0)) : in.Price;
    const double notional = price * in.Qty * d.unit;
    double frozen = 0;
    if (offset == 'O') {
        frozen = notional * d.marginRate;
        if (frozen + notional * d.feeRate > a.Free() + 1e-6)
            return Reply(s, 123, requestID, 6, kNoFunds, &request, draq_field::InputOrder::tag);
    } else {
        Position& held = a.positions[{d.id, side == 'B' ? 'S' : 'B'}];
        if (in.Qty > held.qty - held.closing)
            return Reply(s, 123, requestID, 7, kOverClose, &request, draq_field::InputOrder::tag);
        held.closing += in.Qty;
    }
    const long id = m_nNextOrder++;
    SimOrder& o = m_Orders[id];
    o.id = id;
    o.investor = s.investor;
    o.side = side;
    o.offset = offset;
    o.priceType = isMarket ? 'M' : 'L';
    o.price = in.Price;
    o.qty = o.left = in.Qty;
    o.frozenMargin = frozen;
    a.frozen += frozen;
    a.orders.push_back(id);

    stDRAQOrder& r = m_OrderRecords[id];
    memset(&r, 0, sizeof r);
    Set(r.InvestorID, s.investor);
    Set(r.TradeDate, m_TradingDay);
    char number[32];
    snprintf(number, sizeof number, "%012ld", id);
    Set(r.OrderID, number);
    snprintf(number, sizeof number, "S%011ld", id);
    Set(r.OrderSysID, number);
    Set(r.OrderDate, m_TradingDay);
    Set(r.OrderTime, ClockText());
    Set(r.InstrumentID, d.id);
    r.BSFlag = side;
    r.OCFlag = in.OCFlag;
    r.PriceType = o.priceType;
    r.Price = in.Price;
    r.Qty = in.Qty;
    r.QtyLeft = in.Qty;
    r.OrderStatus = 'I';
    Set(r.ExchangeID, d.exchange);
    r.SessionID = in.SessionID;
    memcpy(r.OrderRef, in.OrderRef, sizeof r.OrderRef);
    r.RequestID = in.RequestID;
    r.TimeCondition = in.TimeCondition;
    r.VolumeCondition = in.VolumeCondition;
    r.OrderSubmitStatus = '3';
    memcpy(r.ClientID, in.ClientID, sizeof r.ClientID);
    a.ordersBySysID[TEXT(r.OrderSysID)] = id;
    if (r.OrderRef[0]) a.ordersByRef[{r.SessionID, TEXT(r.OrderRef)}] = id;

    QUORL_LOG(QUORL_LOG_INFO, "session %u: order %s of %s: %s %s %d %s at %s%.10g", s.SessionNo(), TEXT(r.OrderSysID).c_str(),
              s.investor.c_str(), side == 'B' ? "buy" : "sell", offset == 'O' ? "open" : "close", in.Qty, d.id.c_str(),
              isMarket ? "market, " : "", isMarket ? price : in.Price);
    Reply(s, 123, requestID, 0, kOk, &request, draq_field::InputOrder::tag);
    PublishOrder(id);
    ApplyFills(m.Match(o, m_Orders));
    SimOrder& placed = m_Orders.at(id);
    if (placed.status == 'I' && placed.left > 0 && placed.priceType == 'M') {
        // What a market order cannot take from the market is cancelled.
        placed.status = 'C';
        Finish(placed);
        PublishOrder(id);
    }
    PushQuote(m);
}

void SimServer::CancelOrder(SimSession& s, CAPIPackage& p) {
    CDRAQFieldsOrderCancelReq request;
    p.GetFields(&request, draq_field::OrderCancelReq::tag);
    const stDRAQOrderCancelReq& in = *request.GetRecord();
    const unsigned int requestID = static_cast<unsigned int>(p.GetRequestID());
    Account& a = m_Accounts.at(s.investor);
    long found = 0;
    if (in.OrderSysID[0]) {
        auto it = a.ordersBySysID.find(TEXT(in.OrderSysID));
        if (it != a.ordersBySysID.end()) found = it->second;
    } else if (in.OrderRef[0]) {
        auto it = a.ordersByRef.find({in.SessionID, TEXT(in.OrderRef)});
        if (it != a.ordersByRef.end()) found = it->second;
    }
    if (!found || m_Orders.at(found).status != 'I')
        return Reply(s, 128, requestID, 8, kNoOrder, &request, draq_field::OrderCancelRsp::tag);
    SimOrder& o = m_Orders.at(found);
    m_Markets.at(TEXT(m_OrderRecords.at(found).InstrumentID)).Remove(found);
    o.status = 'C';
    Finish(o);
    QUORL_LOG(QUORL_LOG_INFO, "session %u: order %s cancelled", s.SessionNo(), TEXT(m_OrderRecords.at(found).OrderSysID).c_str());
    Reply(s, 128, requestID, 0, kOk, &request, draq_field::OrderCancelRsp::tag);
    PublishOrder(found);
}

void SimServer::Finish(SimOrder& o) {
    Account& a = m_Accounts.at(o.investor);
    if (o.offset == 'O') {
        a.frozen -= o.frozenMargin * o.left / o.qty;
    } else {
        const stDRAQOrder& r = m_OrderRecords.at(o.id);
        a.positions[{TEXT(r.InstrumentID), o.side == 'B' ? 'S' : 'B'}].closing -= o.left;
    }
}

void SimServer::PublishOrder(long id) {
    stDRAQOrder& r = m_OrderRecords.at(id);
    const SimOrder& o = m_Orders.at(id);
    r.QtyLeft = o.left;
    r.OrderStatus = o.status;
    Set(r.ModifyDate, m_TradingDay);
    Set(r.ModifyTime, ClockText());
    Account& a = m_Accounts.at(o.investor);
    Publish<CDRAQFieldsOrder>(a.flow, 124, draq_field::Order::tag, r, o.investor);
}

void SimServer::ApplyFills(const std::vector<Fill>& fills) {
    for (const Fill& f : fills) {
        SimOrder& o = m_Orders.at(f.orderId);
        const stDRAQOrder& r = m_OrderRecords.at(o.id);
        const std::string instrument = TEXT(r.InstrumentID);
        const InstrumentData& d = m_Markets.at(instrument).Data();
        Account& a = m_Accounts.at(o.investor);
        QUORL_LOG(QUORL_LOG_INFO, "fill: order %s of %s, %d %s at %.10g", TEXT(r.OrderSysID).c_str(), o.investor.c_str(), f.qty,
                  instrument.c_str(), f.price);
        const double notional = f.price * f.qty * d.unit;
        a.fee += notional * d.feeRate;
        if (o.offset == 'O') {
            a.frozen -= o.frozenMargin * f.qty / o.qty;
            Position& pos = a.positions[{instrument, o.side}];
            const double margin = notional * d.marginRate;
            pos.qty += f.qty;
            pos.cost += f.price * f.qty;
            pos.margin += margin;
            a.margin += margin;
        } else {
            Position& pos = a.positions[{instrument, o.side == 'B' ? 'S' : 'B'}];
            const int before = pos.qty;
            const double average = before > 0 ? pos.cost / before : f.price;
            const double released = before > 0 ? pos.margin * f.qty / before : 0;
            const double direction = o.side == 'S' ? 1 : -1;  // selling closes a long position
            a.closedPL += (f.price - average) * f.qty * d.unit * direction;
            pos.qty -= f.qty;
            pos.closing -= f.qty;
            pos.cost -= average * f.qty;
            pos.margin -= released;
            a.margin -= released;
            int left = f.qty;  // details close oldest first
            while (left > 0 && !pos.openDetails.empty()) {
                stDRAQPosiDetail& detail = a.details[pos.openDetails.front()];
                const int n = std::min(left, detail.QtyLeft);
                if (n > 0) detail.Margin -= detail.Margin * n / detail.QtyLeft;
                detail.QtyLeft -= n;
                left -= n;
                if (detail.QtyLeft <= 0) pos.openDetails.pop_front();
            }
        }
        stDRAQTrade t = {};
        char number[32];
        snprintf(number, sizeof number, "T%011ld", m_nNextTrade++);
        Set(t.MatchID, number);
        Set(t.InvestorID, o.investor);
        Set(t.TradeDate, m_TradingDay);
        memcpy(t.OrderID, r.OrderID, sizeof t.OrderID);
        Set(t.InstrumentID, instrument);
        t.BSFlag = o.side;
        t.OCFlag = r.OCFlag;
        t.Price = f.price;
        t.Qty = f.qty;
        Set(t.MatchDate, m_TradingDay);
        Set(t.MatchTime, ClockText());
        t.FeeRate = d.feeRate;
        Set(t.ExchangeID, d.exchange);
        memcpy(t.OrderSysID, r.OrderSysID, sizeof t.OrderSysID);
        memcpy(t.OrderRef, r.OrderRef, sizeof t.OrderRef);
        a.trades.push_back(t);
        if (o.offset == 'O') {
            stDRAQPosiDetail detail = {};
            Set(detail.TradeDate, m_TradingDay);
            memcpy(detail.MatchID, t.MatchID, sizeof detail.MatchID);
            memcpy(detail.OrderID, r.OrderID, sizeof detail.OrderID);
            Set(detail.InvestorID, o.investor);
            Set(detail.InstrumentID, instrument);
            detail.BSFlag = o.side;
            detail.Price = detail.CreatePrice = f.price;
            detail.Qty = detail.QtyLeft = f.qty;
            detail.Margin = notional * d.marginRate;
            detail.MarginRateType = 'R';
            detail.MarginRate = d.marginRate;
            Set(detail.ExchangeID, d.exchange);
            Set(detail.CreateTradeDate, m_TradingDay);
            a.positions[{instrument, o.side}].openDetails.push_back(a.details.size());
            a.details.push_back(detail);
        }
        Publish<CDRAQFieldsTrade>(a.flow, 130, draq_field::Trade::tag, t, o.investor);
        if (o.left == 0 && o.status == 'I') o.status = 'F';
        PublishOrder(o.id);
    }
}

// ------------------------------------------------------------- market data

stDRAQQuot SimServer::QuoteOf(const InstrumentMarket& m) {
    stDRAQQuot q = {};
    const InstrumentData& d = m.Data();
    Set(q.TradeDate, m_TradingDay);
    Set(q.InstrumentID, d.id);
    Set(q.ExchangeID, d.exchange);
    q.Price = m.Last();
    q.PreClose = q.PreSettle = m.PreClose();
    q.OpenPrice = m.Volume() ? m.Open() : m.Last();
    q.HighestPrice = m.Volume() ? m.High() : m.Last();
    q.LowestPrice = m.Volume() ? m.Low() : m.Last();
    q.HighLimit = std::round(m.PreClose() * 1.1 / d.tick) * d.tick;
    q.LowLimit = std::round(m.PreClose() * 0.9 / d.tick) * d.tick;
    q.QtyTotal = m.Volume();
    q.Amount = m.Amount();
    q.OI = m.Volume();
    Set(q.ModifyDate, m_TradingDay);
    Set(q.ModifyTime, ClockText());
    double* bids[] = {&q.BidPrice, &q.BidPrice2, &q.BidPrice3, &q.BidPrice4, &q.BidPrice5,
                      &q.BidPrice6, &q.BidPrice7, &q.BidPrice8, &q.BidPrice9, &q.BidPrice10};
    double* asks[] = {&q.AskPrice, &q.AskPrice2, &q.AskPrice3, &q.AskPrice4, &q.AskPrice5,
                      &q.AskPrice6, &q.AskPrice7, &q.AskPrice8, &q.AskPrice9, &q.AskPrice10};
    int32_t* bidQty[] = {&q.BidQty, &q.BidQty2, &q.BidQty3, &q.BidQty4, &q.BidQty5,
                         &q.BidQty6, &q.BidQty7, &q.BidQty8, &q.BidQty9, &q.BidQty10};
    int32_t* askQty[] = {&q.AskQty, &q.AskQty2, &q.AskQty3, &q.AskQty4, &q.AskQty5,
                         &q.AskQty6, &q.AskQty7, &q.AskQty8, &q.AskQty9, &q.AskQty10};
    for (int k = 0; k < InstrumentMarket::kLevels; ++k) {
        *bids[k] = m.Bid(k);
        *asks[k] = m.Ask(k);
        *bidQty[k] = m.BidQty(k);
        *askQty[k] = m.AskQty(k);
    }
    return q;
}

void SimServer::PushQuote(InstrumentMarket& m) {
    const std::size_t index = m.Index();
    auto wants = [index](const SimSession& s) { return s.subscribed && s.Subscribed(index) && s.Open() && !Behind(s); };
    bool anyone = false;
    for (auto& s : m_Sessions) anyone = anyone || wants(*s);
    if (!anyone) return;
    const stDRAQQuot quote = QuoteOf(m);
    // Sending never closes a session at once, so the list stays as it is.
    for (auto& s : m_Sessions) {
        if (!wants(*s)) continue;
        CAPIPackage& p = s->Begin(125, 0, 0);
        DRAQPutRecord(p, draq_field::Quot::tag, quote);
        s->Send();
    }
}

void SimServer::Subscribe(SimSession& s, CAPIPackage& p, bool subscribe) {
    CDRAQFieldsQuotSubscribeReq request;
    p.GetFields(&request, subscribe ? draq_field::QuotSubscribeReq::tag : draq_field::QuotUnSubscribeReq::tag);
    const std::string instrument = TEXT(request.GetRecord()->InstrumentID);
    CDRAQFieldsQuotSubscribeRsp reply;
    Set(reply.GetRecord()->InstrumentID, instrument);
    const unsigned short serviceNo = subscribe ? 8 : 10;
    const unsigned short tag = subscribe ? draq_field::QuotSubscribeRsp::tag : draq_field::QuotUnSubscribeRsp::tag;
    auto market = m_Markets.find(instrument);
    if (market == m_Markets.end())
        return Reply(s, serviceNo, static_cast<unsigned>(p.GetRequestID()), 4, kNoInstrument, &reply, tag);
    s.SetSubscribed(market->second.Index(), subscribe);
    Reply(s, serviceNo, static_cast<unsigned>(p.GetRequestID()), 0, kOk, &reply, tag);
    if (subscribe) PushQuote(market->second);
}

// ------------------------------------------------------------------ queries

bool SimServer::Query(SimSession& s, CAPIPackage& p) {
    const unsigned short serviceNo = p.GetServiceNo();
    const unsigned int id = static_cast<unsigned int>(p.GetRequestID());
    Account& a = m_Accounts.at(s.investor);
    switch (serviceNo) {
        case 131: {
            CDRAQFieldsQuotQueryReq q;
            p.GetFields(&q, draq_field::QuotQueryReq::tag);
            std::vector<stDRAQQuot> out;
            for (auto& m : m_Markets)
                if (Matches(TEXT(q.GetRecord()->InstrumentID), m.first) && Matches(TEXT(q.GetRecord()->ExchangeID), m.second.Data().exchange))
                    out.push_back(QuoteOf(m.second));
            ReplyList<CDRAQFieldsQuot>(s, 132, id, draq_field::QuotList::tag, out);
            return true;
        }
        case 137: {
            CDRAQFieldsOrderQueryReq q;
            p.GetFields(&q, draq_field::OrderQueryReq::tag);
            const stDRAQOrderQueryReq& f = *q.GetRecord();
            std::vector<stDRAQOrder> out;
            for (long order : a.orders) {
                const stDRAQOrder& r = m_OrderRecords.at(order);
                if (Matches(TEXT(f.InstrumentID), TEXT(r.InstrumentID)) && Matches(TEXT(f.ExchangeID), TEXT(r.ExchangeID)) &&
                    Matches(TEXT(f.OrderSysID), TEXT(r.OrderSysID)))
                    out.push_back(r);
            }
            ReplyList<CDRAQFieldsOrder>(s, 138, id, draq_field::OrderList::tag, out);
            return true;
        }
        case 139: {
            CDRAQFieldsTradeQueryReq q;
            p.GetFields(&q, draq_field::TradeQueryReq::tag);
            const stDRAQTradeQueryReq& f = *q.GetRecord();
            std::vector<stDRAQTrade> out;
            for (const stDRAQTrade& t : a.trades)
                if (Matches(TEXT(f.InstrumentID), TEXT(t.InstrumentID)) && Matches(TEXT(f.ExchangeID), TEXT(t.ExchangeID)) &&
                    Matches(TEXT(f.MatchID), TEXT(t.MatchID)))
                    out.push_back(t);
            ReplyList<CDRAQFieldsTrade>(s, 140, id, draq_field::TradeList::tag, out);
            return true;
        }
        case 141: {
            CDRAQFieldsPosiQueryReq q;
            p.GetFields(&q, draq_field::PosiQueryReq::tag);
            std::vector<stDRAQPosi> out;
            for (const auto& entry : a.positions) {
                const Position& pos = entry.second;
                const InstrumentMarket& m = m_Markets.at(entry.first.first);
                if (pos.qty == 0 || !Matches(TEXT(q.GetRecord()->InstrumentID), entry.first.first) ||
                    !Matches(TEXT(q.GetRecord()->ExchangeID), m.Data().exchange))
                    continue;
                stDRAQPosi r = {};
                Set(r.TradeDate, m_TradingDay);
                Set(r.InvestorID, s.investor);
                Set(r.ExchangeID, m.Data().exchange);
                Set(r.InstrumentID, entry.first.first);
                r.BSFlag = entry.first.second;
                r.Qty = r.TodayQty = pos.qty;
                r.Price = pos.cost / pos.qty;
                r.Cost = r.OpenCost = pos.cost * m.Data().unit;
                r.Margin = pos.margin;
                r.FloatingPL = (m.Last() * pos.qty - pos.cost) * m.Data().unit * (r.BSFlag == 'B' ? 1 : -1);
                r.PositionDate = '1';
                r.MarginRateType = 'R';
                r.MarginRate = m.Data().marginRate;
                r.PreSettle = m.PreClose();
                r.SettlePrice = m.Last();
                (r.BSFlag == 'B' ? r.ShortFrozen : r.LongFrozen) = pos.closing;
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsPosi>(s, 142, id, draq_field::PosiList::tag, out);
            return true;
        }
        case 143: {
            stDRAQFund r = {};
            Set(r.TradeDate, m_TradingDay);
            Set(r.InvestorID, s.investor);
            Set(r.InvestorName, a.data.name);
            r.LastBalance = a.data.balance;
            r.Margin = a.margin;
            r.FrozenMargin = a.frozen;
            r.Fee = a.fee;
            r.ClosedPL = a.closedPL;
            for (const auto& entry : a.positions) {
                const Position& pos = entry.second;
                if (pos.qty == 0) continue;
                const InstrumentMarket& m = m_Markets.at(entry.first.first);
                r.FloatingPL += (m.Last() * pos.qty - pos.cost) * m.Data().unit * (entry.first.second == 'B' ? 1 : -1);
            }
            r.FreeBalance = a.Free();
            r.FloatBalance = a.data.balance + a.closedPL - a.fee + r.FloatingPL;
            ReplyList<CDRAQFieldsFund>(s, 144, id, draq_field::FundList::tag, {r});
            return true;
        }
        case 145: {
            CDRAQFieldsInstrumentQueryReq q;
            p.GetFields(&q, draq_field::InstrumentQueryReq::tag);
            std::vector<stDRAQInstrument> out;
            for (const InstrumentData& d : m_Reference.instruments) {
                if (!Matches(TEXT(q.GetRecord()->InstrumentID), d.id) || !Matches(TEXT(q.GetRecord()->ExchangeID), d.exchange)) continue;
                stDRAQInstrument r = {};
                Set(r.InstrumentID, d.id);
                Set(r.InstrumentName, d.name);
                r.FeeType = 'R';
                r.FeeRate = r.CloseFeeRate = r.CloseTodayFeeRate = d.feeRate;
                r.MarginRateType = 'R';
                r.MarginRate = d.marginRate;
                r.TradeUnit = d.unit;
                r.MinMovement = d.tick;
                Set(r.GoodsName, d.product);
                Set(r.ExchangeID, d.exchange);
                r.InstrumentType = 'F';
                Set(r.ExpiredDate, d.expires);
                Set(r.OpenDate, d.opens);
                r.PreClose = r.PreSettle = d.price;
                r.ShortAllowed = 1;
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsInstrument>(s, 146, id, draq_field::InstrumentList::tag, out);
            return true;
        }
        case 147: {
            CDRAQFieldsPosiDetailQueryReq q;
            p.GetFields(&q, draq_field::PosiDetailQueryReq::tag);
            std::vector<stDRAQPosiDetail> out;
            for (const stDRAQPosiDetail& d : a.details)
                if (d.QtyLeft > 0 && Matches(TEXT(q.GetRecord()->InstrumentID), TEXT(d.InstrumentID)) &&
                    Matches(TEXT(q.GetRecord()->ExchangeID), TEXT(d.ExchangeID)))
                    out.push_back(d);
            ReplyList<CDRAQFieldsPosiDetail>(s, 148, id, draq_field::PosiDetailList::tag, out);
            return true;
        }
        case 301: {
            CDRAQFieldsProductQueryReq q;
            p.GetFields(&q, draq_field::ProductQueryReq::tag);
            const stDRAQProductQueryReq& f = *q.GetRecord();
            std::vector<stDRAQProduct> out;
            for (const ProductData& d : m_Reference.products) {
                if (!Matches(TEXT(f.ProductID), d.id) || !Matches(TEXT(f.ExchangeID), d.exchange) ||
                    (f.InstrumentType && f.InstrumentType != d.productClass))
                    continue;
                stDRAQProduct r = {};
                Set(r.ExchangeID, d.exchange);
                r.InstrumentType = d.productClass;
                Set(r.ProductID, d.id);
                Set(r.ProductName, d.name);
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsProduct>(s, 302, id, draq_field::ProductList::tag, out);
            return true;
        }
        case 303: {
            CDRAQFieldsExchangeQueryReq q;
            p.GetFields(&q, draq_field::ExchangeQueryReq::tag);
            std::vector<stDRAQExchange> out;
            for (const ExchangeData& d : m_Reference.exchanges) {
                if (!Matches(TEXT(q.GetRecord()->ExchangeID), d.id)) continue;
                stDRAQExchange r = {};
                Set(r.ExchangeID, d.id);
                Set(r.ExchangeName, d.name);
                out.push_back(r);
            }
            ReplyList<CDRAQFieldsExchange>(s, 304, id, draq_field::ExchangeList::tag, out);
            return true;
        }
        case 305:
        case 307:
        case 309: {
            CDRAQFieldsInvestorFeeRateQueryReq q;  // one layout for the three rate queries
            p.GetFields(&q, serviceNo == 305 ? draq_field::InvestorFeeRateQueryReq::tag
                                             : serviceNo == 307 ? draq_field::InvestorMarginRateQueryReq::tag
                                                                : draq_field::ExchangeMarginRateQueryReq::tag);
            std::vector<stDRAQInvestorFeeRate> fees;
            std::vector<stDRAQInvestorMarginRate> margins;
            std::vector<stDRAQExchangeMarginRate> exchangeMargins;
            for (const InstrumentData& d : m_Reference.instruments) {
                if (!Matches(TEXT(q.GetRecord()->InstrumentID), d.id) || !Matches(TEXT(q.GetRecord()->ExchangeID), d.exchange)) continue;
                stDRAQInvestorFeeRate fee = {};
                Set(fee.InvestorID, s.investor);
                Set(fee.ExchangeID, d.exchange);
                Set(fee.InstrumentID, d.id);
                fee.FeeType = 'R';
                fee.FeeRate = fee.CloseFeeRate = fee.CloseTodayFeeRate = d.feeRate;
                fees.push_back(fee);
                stDRAQInvestorMarginRate margin = {};
                Set(margin.InvestorID, s.investor);
                Set(margin.ExchangeID, d.exchange);
                Set(margin.InstrumentID, d.id);
                margin.MarginRateType = 'R';
                margin.LongMarginRate = margin.ShortMarginRate = d.marginRate;
                margins.push_back(margin);
                stDRAQExchangeMarginRate exchange = {};
                Set(exchange.ExchangeID, d.exchange);
                Set(exchange.InstrumentID, d.id);
                exchange.MarginRateType = 'R';
                exchange.LongMarginRate = exchange.ShortMarginRate = d.marginRate;
                exchangeMargins.push_back(exchange);
            }
            if (serviceNo == 305) ReplyList<CDRAQFieldsInvestorFeeRate>(s, 306, id, draq_field::InvestorFeeRateList::tag, fees);
            if (serviceNo == 307) ReplyList<CDRAQFieldsInvestorMarginRate>(s, 308, id, draq_field::InvestorMarginRateList::tag, margins);
            if (serviceNo == 309)
                ReplyList<CDRAQFieldsExchangeMarginRate>(s, 310, id, draq_field::ExchangeMarginRateList::tag, exchangeMargins);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace sim
