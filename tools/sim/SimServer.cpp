#include "SimServer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <future>

#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "SimLog.h"
#include "SimCommon.h"

namespace sim {

boost::asio::ip::address ListenAddress(const std::string& text, const char* option) {
    boost::system::error_code error;
    const boost::asio::ip::address address = boost::asio::ip::make_address(text, error);
    if (error)
        throw std::invalid_argument(std::string(option) + ": \"" + text +
                                    "\" is not an IP address (such as 127.0.0.1, 0.0.0.0 or ::1)");
    return address;
}



// The shipped data files lie at a fixed place relative to the program, or,
// in the simulator library, relative to that library: a user's test program
// may live anywhere, the library lies where it was installed. Installed, the
// data folder is beside bin/ (or lib/); in the build tree, a copy lies at the
// same place. No other folder is looked at.
namespace {
std::string FolderOfThisCode() {
#ifdef QUORL_SIM_DATA_FROM_LIBRARY
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&FolderOfThisCode), &info) == 0 || !info.dli_fname) return "";
    // The real file, not a version link or a relative name.
    char* real = realpath(info.dli_fname, nullptr);
    if (!real) return "";
    std::string self(real);
    free(real);
#else
    char link[4096];
    const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0) return "";
    std::string self(link, static_cast<std::size_t>(n));
#endif
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? "" : self.substr(0, slash);
}
}  // namespace

std::string DefaultDataDirectory() {
#ifdef QUORL_SIM_DATA_FROM_LIBRARY
    std::string relative = QUORL_SIM_DATA_FROM_LIBRARY;
#else
    std::string relative = QUORL_SIM_DATA_FROM_PROGRAM;
#endif
    std::string dir = FolderOfThisCode();
    if (dir.empty()) return relative;
    // The folder is a real path, so each leading ".." is its parent.
    while (relative.compare(0, 3, "../") == 0 && dir.rfind('/') != std::string::npos && dir.rfind('/') > 0) {
        dir.erase(dir.rfind('/'));
        relative.erase(0, 3);
    }
    return dir + "/" + relative;
}

SimServer::SimServer(Options options)
    : m_Options(std::move(options)),
      m_TradeAcceptor(m_io),
      m_MdAcceptor(m_io),
      m_Random(m_Options.seed),
      m_QuoteTimer(m_io),
      m_SessionTimer(m_io),
      m_ReplayTimer(m_io) {
    if (!IsQuoteRate(m_Options.quoteRate))
        throw std::invalid_argument("--quote-rate: must be 0 to 1e6 quotes a second, or as fast as possible");
    // As the command line takes it: a shorter period closes every session at once.
    if (m_Options.heartbeat < 2 || m_Options.heartbeat > 3600)
        throw std::invalid_argument("--heartbeat: must be 2 to 3600 seconds");
    if (m_Options.accounts.empty() || m_Options.reference.empty()) {
        const std::string data = DefaultDataDirectory();
        struct stat info;
        if (stat(data.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
#ifdef QUORL_SIM_DATA_FROM_LIBRARY
            throw DataError("the data folder " + data + " is missing (reinstall, or name the files in SimulatorOptions::accounts and ::reference)");
#else
            throw DataError("the data folder " + data + " is missing (reinstall, or name the files with --accounts and --reference)");
#endif
        if (m_Options.accounts.empty()) m_Options.accounts = data + "/accounts.json";
        if (m_Options.reference.empty()) m_Options.reference = data + "/reference.json";
    }
    m_AccountData = LoadAccounts(m_Options.accounts);
    m_Reference = LoadReference(m_Options.reference);
    for (const AccountData& a : m_AccountData) m_Accounts[a.investor].data = a;
    for (std::size_t k = 0; k < m_Reference.instruments.size(); ++k) {
        const InstrumentData& i = m_Reference.instruments[k];
        m_Markets.emplace(i.id, InstrumentMarket(i, m_Options.seed + static_cast<unsigned int>(k), k));
    }
    for (const ExchangeData& e : m_Reference.exchanges) m_MarketOpen[e.id] = true;
    if (m_Options.replaySource || !m_Options.replay.empty()) {
        auto known = [this](const std::string& id) { return m_Markets.count(id) > 0; };
        m_Replay = m_Options.replaySource ? m_Options.replaySource(known) : LoadReplay(m_Options.replay, known);
        if (!(m_Options.replaySpeed > 0)) throw std::invalid_argument("--replay-speed: must be more than 0");
    }
    m_TradingDay = m_Options.tradingDay;
    if (!m_TradingDay.empty() && !IsDate(m_TradingDay))
        throw std::invalid_argument("--trading-day: \"" + m_TradingDay + "\" is not a date (yyyy-mm-dd)");
    if (!m_Options.state.empty()) {
        m_pStore.reset(new SimStore(m_Options.state));
        m_pChanges.reset(new SimStore::Changes);
        LoadState();
        // Kept from now on in the form the file stores, made once here
        // rather than in the path of an account's first order.
        for (auto& entry : m_Accounts) entry.second.HashPassword();
    }
    if (m_TradingDay.empty()) {
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char day[16];
        strftime(day, sizeof day, "%Y-%m-%d", &local);
        m_TradingDay = day;
    }
    // Instruments past their expiry still trade until the next day roll
    // takes them away: said once, so that a roll emptying the market is no
    // surprise (the shipped data's instruments expire in 2026).
    std::size_t expired = 0;
    for (const auto& m : m_Markets) expired += m.second.Data().expires < m_TradingDay ? 1 : 0;
    if (expired)
        SIM_LOG(QUORL_LOG_WARNING, "%zu of %zu instruments expired before the trading day %s; they trade until the next "
                "day roll, which removes them (give --trading-day, or reference data of later instruments)",
                expired, m_Markets.size(), m_TradingDay.c_str());
    using boost::asio::ip::tcp;
    const boost::asio::ip::address host = ListenAddress(m_Options.host, "--host");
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
    if (m_pStore) {
        m_pChanges->SetMeta("trading_day", m_TradingDay);
        if (!m_pStore->Write(*m_pChanges)) throw StateError(m_pStore->Path() + ": cannot be written");
        m_pChanges.reset(new SimStore::Changes);
        m_pCommitter.reset(new SimCommitter(*m_pStore, [this](uint64_t commit, bool durable) {
            boost::asio::post(m_io, [this, commit, durable] { OnCommitted(commit, durable); });
        }));
    }
}

// A batch's output leaves in one write per session; with a state file,
// once what the batch changed is committed. Once the state file cannot be
// written the simulator takes no more changes: it must not answer what it
// could not keep.
void SimServer::EndBatch() {
    if (!m_pStore) {
        for (auto& s : m_Held) s->ReleaseHeld();
        m_Held.clear();
        return;
    }
    SealHeld();
    if (!m_bCommitting) CommitOpen();
}

void SimServer::DropBatch() {
    m_bRefusing = true;
    if (m_pStore) m_pChanges.reset(new SimStore::Changes);
}

void SimServer::SealHeld() {
    for (auto& s : m_Held)
        if (s->Seal(m_nOpenCommit)) m_OpenSessions.push_back(s);
    m_Held.clear();
}

void SimServer::CommitOpen() {
    if (m_bRefusing || m_pChanges->Empty()) {
        // Nothing to make durable (or nothing can be): the output of the
        // refusals made since leaves.
        if (m_bRefusing) m_pChanges.reset(new SimStore::Changes);
        for (auto& s : m_OpenSessions) s->ReleaseSealed(m_nOpenCommit);
        m_OpenSessions.clear();
        return;
    }
    m_bCommitting = true;
    m_nCommitting = m_nOpenCommit;
    m_CommitStart = std::chrono::steady_clock::now();
    m_CommittingSessions.swap(m_OpenSessions);
    m_pCommitter->Submit(std::move(m_pChanges), m_nOpenCommit++);
    m_pChanges.reset(new SimStore::Changes);
    if (!m_bPollingCommit) {
        m_bPollingCommit = true;
        boost::asio::post(m_io, [this] { PollCommit(); });
    }
}

namespace {
// How long the loop looks for the end of a commit before it leaves that to
// the committing thread's hand-back: a commit takes tens of microseconds,
// waking a sleeping thread about as long; a longer one waits on the disk.
const auto kCommitPoll = std::chrono::milliseconds(1);
}  // namespace

// One look at a time is queued: a hand-back that came first leaves the
// look queued for the next commit.
void SimServer::PollCommit() {
    m_bPollingCommit = false;
    if (!m_bCommitting) return;
    const uint64_t written = m_pCommitter->Written();
    if (written >> 1 == m_nCommitting) return OnCommitted(m_nCommitting, written & 1);
    if (std::chrono::steady_clock::now() - m_CommitStart < kCommitPoll) {
        m_bPollingCommit = true;
        boost::asio::post(m_io, [this] { PollCommit(); });
    }
}

void SimServer::OnCommitted(uint64_t commit, bool durable) {
    // The hand-back of a commit the loop has seen end already.
    if (!m_bCommitting || commit != m_nCommitting) return;
    m_bCommitting = false;
    if (durable) {
        m_Metrics.CountCommit(std::chrono::duration<double>(std::chrono::steady_clock::now() - m_CommitStart).count());
        m_Metrics.lastCommit = commit;
        m_Metrics.lastCommitTime = std::chrono::system_clock::now();
    }
    std::vector<boost::shared_ptr<SimSession>> committed;
    committed.swap(m_CommittingSessions);
    if (!durable) {
        // Nothing of this commit or of the work done since leaves: every
        // session is closed with what it held.
        m_OpenSessions.clear();
        m_Held.clear();
        if (!m_bRefusing) StopTakingChanges();
        return;
    }
    for (auto& s : committed) s->ReleaseSealed(commit);
    if (m_nBatch > 0) return;  // the batch's end commits
    SealHeld();
    CommitOpen();
}

// The changes since the last commit are in memory only: what they produced
// is dropped with every session, so that no client is told of them; from
// now on logins are refused (so that nobody queries a state the file does
// not have), and the market stands still, since a move can fill orders.
// The file keeps every commit and is taken at the next start.
void SimServer::StopTakingChanges() {
    m_bRefusing = true;
    SIM_LOG(QUORL_LOG_ERROR,
              "the state file %s cannot be written: every session closed, logins and changes refused from now on; "
              "restart quorl-sim on the file once it can be written",
              m_pStore->Path().c_str());
    StopMarketAndSessions();
}

void SimServer::StopMarketAndSessions() {
    boost::system::error_code ignored;
    ++m_nQuoteGeneration;  // a round already posted does nothing
    m_QuoteTimer.cancel(ignored);
    m_SessionTimer.cancel(ignored);
    m_ReplayTimer.cancel(ignored);
    m_nReplayNext = m_Replay.size();
    std::vector<boost::shared_ptr<SimSession>> sessions = m_Sessions;
    for (auto& s : sessions) s->Close();
}

void SimServer::RefuseChanges() const {
    if (m_bRefusing)
        throw StateError(m_pStore->Path() + ": cannot be written (a write failed); quorl-sim takes no more changes");
}

void SimServer::EndLoop(const std::string& cause) {
    std::lock_guard<std::mutex> lock(m_LoopMutex);
    m_bLoopEnded = true;
    m_LoopEndCause = cause.empty() ? "quorl-sim has stopped" : "quorl-sim has stopped: " + cause;
    m_LoopChanged.notify_all();
}

SimServer::~SimServer() {
    Stop();
    if (!m_pCommitter) {
        FlushLog();
        return;
    }
    // What the last batches changed is kept, unless an error cut the work short.
    if (!m_bRefusing && !m_pChanges->Empty()) m_pCommitter->Submit(std::move(m_pChanges), m_nOpenCommit++);
    m_pCommitter->Finish();
    FlushLog();
}

namespace {
// The faults new sessions take, one log line each.
void LogFaults(const Faults& f) {
    if (f.dropAfter) SIM_LOG(QUORL_LOG_INFO, "fault for new sessions: close after %u packages sent", f.dropAfter);
    if (f.silent) SIM_LOG(QUORL_LOG_INFO, "fault for new sessions: silent");
    if (f.oversizeAfter) SIM_LOG(QUORL_LOG_INFO, "fault for new sessions: an oversized frame after %u packages", f.oversizeAfter);
    if (f.splitFrames) SIM_LOG(QUORL_LOG_INFO, "fault for new sessions: frames written in small pieces");
    if (f.delayMs) SIM_LOG(QUORL_LOG_INFO, "fault for new sessions: every package held %u ms", f.delayMs);
}
}  // namespace

void SimServer::Start() {
    LogFaults(m_Options.faults);
    Accept(m_TradeAcceptor, SimSession::kTrade);
    Accept(m_MdAcceptor, SimSession::kMarketData);
    m_QuoteStart = std::chrono::steady_clock::now();
    if (m_Replay.empty()) {
        ArmTick();
    } else {
        // Recorded quotes take the place of the random walk.
        m_ReplayStart = m_QuoteStart;
        boost::asio::post(m_io, [this] { ReplayTick(boost::system::error_code()); });
    }
    if (m_Options.sessionSeconds > 0) {
        m_SessionTimer.expires_from_now(boost::posix_time::seconds(m_Options.sessionSeconds));
        m_SessionTimer.async_wait([this](const boost::system::error_code& e) { SessionTimer(e); });
    }
    m_Thread = std::thread([this] {
        m_LoopThread = std::this_thread::get_id();
        std::string cause;
        try {
            m_io.run();
        } catch (const std::exception& e) {
            cause = e.what();
        } catch (...) {
            cause = "an unknown error";
        }
        if (!cause.empty()) {
            SIM_LOG(QUORL_LOG_ERROR, "stopping on an error: %s", cause.c_str());
            // The handler that failed may have written half its changes.
            if (m_pCommitter) m_pCommitter->Abandon(cause);
            m_bRefusing = true;
            Shutdown();
        }
        m_LoopThread = std::thread::id();
        EndLoop(cause);
    });
}

void SimServer::Run() {
    // SIGINT and SIGTERM end the loop from its own thread.
    boost::asio::signal_set signals(m_io, SIGINT, SIGTERM);
    signals.async_wait([this](const boost::system::error_code& e, int) {
        if (!e) Shutdown();
    });
    // SIGUSR1 starts the next trading day.
    boost::asio::signal_set roll(m_io, SIGUSR1);
    std::function<void(const boost::system::error_code&, int)> onRoll = [&](const boost::system::error_code& e, int) {
        if (e) return;
        if (m_bRefusing) {
            SIM_LOG(QUORL_LOG_ERROR, "day roll refused: the state file cannot be written");
        } else {
            Batch batch(*this);
            Roll(NextTradingDay(m_TradingDay));
        }
        roll.async_wait(onRoll);
    };
    roll.async_wait(onRoll);
    Start();
    if (m_Thread.joinable()) m_Thread.join();
}

void SimServer::Shutdown() {
    boost::system::error_code ignored;
    m_TradeAcceptor.close(ignored);
    m_MdAcceptor.close(ignored);
    StopMarketAndSessions();
    m_io.stop();
}

void SimServer::Stop() {
    if (!m_Thread.joinable()) return;
    boost::asio::post(m_io, [this] { Shutdown(); });
    if (m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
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

bool SimServer::DropSession(unsigned int sessionNo) {
    return OnLoop([&] {
        for (auto& s : m_Sessions)
            if (s->SessionNo() == sessionNo && s->Open()) {
                s->Close();
                return true;
            }
        return false;
    });
}

std::size_t SimServer::SessionCount() {
    return OnLoop([&] { return m_Sessions.size(); });
}

void SimServer::SetPrice(const std::string& instrument, double price, int levelQty) {
    // Checked here, so that the caller gets the error and not the loop.
    if (!(price > 0) || price > kMaxPrice)
        throw std::invalid_argument("price of " + instrument + ": must be more than 0 and at most 1e9");
    if (levelQty < 0) throw std::invalid_argument("level quantity: must be 0 or more");
    OnLoop([&] {
        RefuseChanges();
        auto it = m_Markets.find(instrument);
        if (it == m_Markets.end()) throw std::invalid_argument("no instrument \"" + instrument + "\"");
        it->second.SetPrice(price, levelQty);
        ApplyFills(it->second.Cross(m_Orders));
        PushQuote(it->second);
        return 0;
    });
}

void SimServer::SetQuoteRate(double perSecond) {
    if (!IsQuoteRate(perSecond))
        throw std::invalid_argument("quote rate: must be 0 to 1e6 quotes a second, or as fast as possible");
    OnLoop([&] {
        RefuseChanges();  // the market stands still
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
            SIM_LOG(QUORL_LOG_INFO, "session %u: %s front, from %s:%u", session->SessionNo(),
                      front == SimSession::kTrade ? "trading" : "market-data", peer.address().to_string().c_str(),
                      peer.port());
        }
        m_Sessions.push_back(session);
        session->Start(session);
        Accept(acceptor, front);
    });
}

void SimServer::OnClosed(SimSession& session) {
    SIM_LOG(QUORL_LOG_INFO, "session %u: closed", session.SessionNo());
    // A session may close while a loop over the sessions sends to it: it
    // leaves the list once that loop is done.
    SimSession* gone = &session;
    boost::asio::post(m_io, [this, gone] {
        for (auto it = m_Sessions.begin(); it != m_Sessions.end(); ++it)
            if (it->get() == gone) {
                m_Sessions.erase(it);
                return;
            }
    });
}
// ------------------------------------------------------------------ replies

void SimServer::Reply(SimSession& s, unsigned short serviceNo, unsigned int requestID, int16_t rspNo, const char* text,
                      const CBMLFields* record, unsigned short tag) {
    if (serviceNo == trade::OrderInsertRsp) m_Metrics.CountOrder(rspNo);
    if (serviceNo == trade::LoginRsp) ++(rspNo == 0 ? m_Metrics.loginsOk : m_Metrics.loginsRefused);
    if (rspNo != 0)
        SIM_LOG(QUORL_LOG_INFO, "session %u: %s request %u refused: RspNo %d %s", s.SessionNo(),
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

// ----------------------------------------------------------------- dispatch

void SimServer::OnPackage(SimSession& s, const char* bytes, unsigned int length) {
    // Bytes that are not an API package at all end the session.
    CBMLPackage whole;
    whole.Init(const_cast<char*>(bytes), 0, length, nullptr);
    if (whole.FindPos(API_TAG_HEAD) < 0) return s.Close();
    CAPIPackage p;
    p.Init(bytes, length);
    const unsigned short serviceNo = p.GetServiceNo();
    const unsigned int requestID = static_cast<unsigned int>(p.GetRequestID());
    if (serviceNo == 0) return;  // heartbeat
    if (serviceNo == trade::LoginReq) return Login(s, p);
    if (s.investor.empty()) return Reply(s, static_cast<unsigned short>(serviceNo + 1), requestID, 2, kLoginFirst);
    if (serviceNo == trade::LogoutReq) return Logout(s, p);
    if (s.GetFront() == SimSession::kMarketData) {
        if (serviceNo == quot::QuotSubscribeReq || serviceNo == quot::QuotUnSubscribeReq)
            return Subscribe(s, p, serviceNo == quot::QuotSubscribeReq);
    } else {
        switch (serviceNo) {
            case trade::ChangePasswordReq: return ChangePassword(s, p);
            case trade::FlowSubscribeReq: return SubscribeFlows(s, p);
            case trade::OrderInsertReq: return InsertOrder(s, p);
            case trade::OrderCancelReq: return CancelOrder(s, p);
            default:
                if (Query(s, p)) return;
        }
    }
    Reply(s, static_cast<unsigned short>(serviceNo + 1), requestID, 9, kUnsupported);
}
}  // namespace sim
