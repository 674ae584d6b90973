// The simulator as a back end that keeps what it has said: its state file
// across a kill, trading days, closed markets, bounded output, recorded
// quotes and the checks of its data files. Clients are the trading library
// through its public interface.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <condition_variable>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "API/APIPackage.h"
#include "DRAQ/DRAQRecordCodec.h"
#include <mirelquorl/simulator.hpp>
#include "SimCommon.h"
#include "SimData.h"
#include "SimPassword.h"
#include "SimReplay.h"
#include "SimServer.h"
#include "SimStore.h"
#include "bml/BMLWire.h"
#include "net/Log.h"
#include "support/SimTrader.h"

namespace {

using namespace testing_support;
using quorl_sim::EmbeddedSimulator;
using quorl_sim::SimulatorOptions;
using std::chrono::milliseconds;

// A directory of its own per test, removed at the end.
class TempDir {
public:
    TempDir() {
        char path[] = "/tmp/quorl-sim-state-XXXXXX";
        m_Path = mkdtemp(path);
    }
    ~TempDir() { std::system(("rm -rf '" + m_Path + "'").c_str()); }
    std::string File(const std::string& name, const std::string& content = "") const {
        const std::string path = m_Path + "/" + name;
        if (!content.empty()) std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::string m_Path;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SimulatorOptions Quiet(const std::string& state = "") {
    SimulatorOptions o;
    o.quoteRate = 0;
    o.tradingDay = "2025-12-15";  // before every shipped instrument expires
    o.state = state;
    return o;
}

// The last pushed state of each order, by OrderSysID.
std::map<std::string, CQuorlVextOrderField> LastStates(Trader& t) {
    std::map<std::string, CQuorlVextOrderField> last;
    for (const CQuorlVextOrderField& o : t.Orders()) last[o.OrderSysID] = o;
    return last;
}

std::vector<CQuorlVextTradeField> Trades(Trader& t) {
    std::vector<CQuorlVextTradeField> out;
    for (const TraderCall& c : t.spi.CallsAt(kPushTrade)) out.push_back(Trader::As<CQuorlVextTradeField>(c));
    return out;
}

// Runs a control of the simulator on a thread of its own: the text of what
// it threw, "" when it returned, "no answer" when it still waits after ten
// seconds (the thread is then left behind).
std::string ControlOutcome(std::function<void()> control) {
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = outcome->get_future();
    std::thread([control, outcome] {
        try {
            control();
            outcome->set_value("");
        } catch (const std::exception& e) {
            outcome->set_value(e.what());
        }
    }).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "no answer";
    return result.get();
}

// Stands in for a full disk: a database connection opened while this is
// above 0 may grow its file by that many pages only.
std::atomic<int> g_PagesLeft{0};

int LimitPages(sqlite3* db, char**, const sqlite3_api_routines*) {
    const int pages = g_PagesLeft.load();
    if (pages <= 0) return SQLITE_OK;
    sqlite3_stmt* s = nullptr;
    int count = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        count = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_exec(db, ("PRAGMA max_page_count=" + std::to_string(count + pages)).c_str(), nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

// Stands in for a slow disk: while armed, each commit of a database
// connection opened after Install waits, on the thread that commits, until
// the test lets it through (or makes it fail).
class CommitGate {
public:
    static CommitGate& The() {
        static CommitGate gate;
        return gate;
    }
    static void Install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Attach)); }
    static void Uninstall() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Attach)); }
    void Arm() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bArmed = true;
        m_nAllowed = 0;
        m_bFail = false;
    }
    // Every commit passes again.
    void Disarm() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bArmed = false;
        m_Changed.notify_all();
    }
    // Waits until a commit waits at the gate; false after ten seconds.
    bool WaitForCommit() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_nWaiting > 0; });
    }
    // Lets the waiting commit through, durable or failed.
    void Let(bool fail = false) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_nAllowed;
        m_bFail = fail;
        m_Changed.notify_all();
    }

private:
    static int Attach(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_commit_hook(db, &OnCommit, nullptr);
        return SQLITE_OK;
    }
    // Non-zero turns the commit into a rollback.
    static int OnCommit(void*) {
        CommitGate& g = The();
        std::unique_lock<std::mutex> lock(g.m_Mutex);
        if (!g.m_bArmed) return 0;
        ++g.m_nWaiting;
        g.m_Changed.notify_all();
        g.m_Changed.wait(lock, [&] { return !g.m_bArmed || g.m_nAllowed > 0; });
        --g.m_nWaiting;
        if (!g.m_bArmed) return 0;
        --g.m_nAllowed;
        return g.m_bFail ? 1 : 0;
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bArmed = false;
    bool m_bFail = false;
    int m_nAllowed = 0;
    int m_nWaiting = 0;
};

// Installs the gate for one test and opens it again at the end, whatever
// the test's outcome, so that nothing waits for ever.
struct GateForTest {
    GateForTest() { CommitGate::Install(); }
    ~GateForTest() {
        CommitGate::The().Disarm();
        CommitGate::Uninstall();
    }
};

// The pushes of the orders with these references, in their order.
std::vector<std::string> PushedRefs(Trader& t, const std::set<std::string>& refs) {
    std::vector<std::string> out;
    for (const CQuorlVextOrderField& o : t.Orders())
        if (refs.count(o.OrderRef)) out.push_back(o.OrderRef);
    return out;
}

// A client that speaks the protocol by hand and never reads what it is sent.
class RawClient {
public:
    explicit RawClient(const std::string& front) : m_Socket(m_io), m_Frame(8192) {
        const std::string hostPort = front.substr(6);
        boost::asio::connect(m_Socket, boost::asio::ip::tcp::resolver(m_io).resolve(
                                           hostPort.substr(0, hostPort.find(':')), hostPort.substr(hostPort.find(':') + 1)));
    }
    // Sends one request; false once the simulator has closed the session.
    bool Send(unsigned short serviceNo, const std::function<void(CAPIPackage&)>& body = nullptr) {
        CAPIPackage p;
        p.Init(serviceNo, ++m_nRequest, 0, m_Frame.data() + 4, 8188);
        if (body) body(p);
        bml::Put32(m_Frame.data(), p.GetLength());
        boost::system::error_code error;
        boost::asio::write(m_Socket, boost::asio::buffer(m_Frame.data(), p.GetLength() + 4), error);
        return !error;
    }
    bool Login(const char* investor, const char* password) {
        stDRAQLoginReq login = {};
        strcpy(login.InvestorID, investor);
        strcpy(login.InvestorPassword, password);
        return Send(116, [&](CAPIPackage& p) { DRAQPutRecord(p, draq_field::LoginReq::tag, login); });
    }
    // Writes fail at once instead of waiting for room.
    void NonBlocking() { m_Socket.non_blocking(true); }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_Socket;
    std::vector<char> m_Frame;
    unsigned int m_nRequest = 0;
};

// ------------------------------------------------------------ the process

#ifdef QUORL_SIM_PROGRAM

unsigned short FreePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// quorl-sim as a process of its own, so that it can be killed.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) : m_Args(std::move(args)) { Start(); }
    ~SimProcess() { Kill(); }
    void Start() {
        m_Pid = fork();
        if (m_Pid == 0) {
            std::vector<char*> argv;
            static std::string program = QUORL_SIM_PROGRAM;
            argv.push_back(&program[0]);
            for (std::string& a : m_Args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    pid_t Pid() const { return m_Pid; }
    void Kill() {
        if (m_Pid <= 0) return;
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

private:
    std::vector<std::string> m_Args;
    pid_t m_Pid = -1;
};

const char kRichAccounts[] =
    R"({"accounts": [{"investor": "000101", "password": "111111", "name": "test", "balance": 1000000000.0}]})";

// A client streams orders; the simulator is killed in the middle and
// restarted on the same state file. The client's notifications, across the
// kill, equal the flow a fresh client reads from its beginning: none lost,
// none twice. Positions and account follow from the trades.
TEST(SimulatorState, KilledMidStreamLosesNothingAndRepeatsNothing) {
    TempDir dir;
    const unsigned short port = FreePort();
    const std::vector<std::string> args = {"--state", dir.File("sim.state"), "--trade-port", std::to_string(port),
                                           "--md-port", std::to_string(FreePort()), "--accounts",
                                           dir.File("accounts.json", kRichAccounts), "--quote-rate", "50",
                                           "--trading-day", "2025-12-15", "--log-level", "warning"};
    SimProcess sim(args);
    const std::string front = "tcp://127.0.0.1:" + std::to_string(port);
    Trader a(front, QUORL_TERT_RESTART);
    ASSERT_EQ(a.Login("000101", "111111"), 0);
    std::size_t session = 1;
    const int kOrders = 300, kKillAt = 150;
    std::size_t pushesAtKill = 0;
    int placed = 0;
    for (int i = 0; i < kOrders; ++i) {
        if (i == kKillAt) {
            pushesAtKill = a.spi.CallsAt(kPushOrder).size();
            sim.Kill();
            sim.Start();
        }
        CQuorlVextInputOrderField order = {};
        const bool copper = i % 2 == 0;
        strcpy(order.InstrumentID, copper ? "cu2601" : "al2601");
        strcpy(order.ExchangeID, "SHFE");
        order.Direction = i % 4 < 2 ? '0' : '1';
        order.OCFlag = '0';
        order.PriceType = i % 5 == 0 ? '1' : '2';  // some market orders, the rest limits near the market
        const double start = copper ? 71230 : 20400, tick = copper ? 10 : 5;
        order.Price = start + tick * ((i * 7) % 21 - 10);
        order.Qty = 1 + i % 3;
        snprintf(order.OrderRef, sizeof order.OrderRef, "%d", i + 1);
        // Across the kill, requests wait for the next session and its login.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "no session after the restart";
            const std::size_t ups = a.spi.CallsAt(kLinkUp).size();
            if (ups > session) {
                session = ups;
                ASSERT_EQ(a.Login("000101", "111111", session), 0);
            }
            if (a.api->ReqOrderInsert(&order, a.NextRequest()) == 0) break;
            std::this_thread::sleep_for(milliseconds(5));
        }
        ++placed;
        std::this_thread::sleep_for(milliseconds(3));
    }
    ASSERT_EQ(placed, kOrders);
    ASSERT_GE(a.spi.CallsAt(kLinkUp).size(), 2u) << "the kill must have cut the session";
    ASSERT_GT(pushesAtKill, 0u);

    // Orders still resting are cancelled, so that the flow comes to rest.
    ASSERT_TRUE(WaitUntil([&] { return a.spi.CallsAt(kPushOrder).size() > pushesAtKill + 100; }));
    std::this_thread::sleep_for(milliseconds(300));
    for (const auto& entry : LastStates(a)) {
        if (entry.second.OrderStatus != '3' && entry.second.OrderStatus != '1') continue;
        CQuorlVextInputOrderActionField cancel = {};
        strcpy(cancel.OrderSysID, entry.first.c_str());
        strcpy(cancel.ExchangeID, "SHFE");
        EXPECT_EQ(a.api->ReqOrderAction(&cancel, a.NextRequest()), 0);
    }
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& entry : LastStates(a))
            if (entry.second.OrderStatus != '0' && entry.second.OrderStatus != '5') return false;
        return true;
    })) << "every order filled or cancelled";

    Trader b(front, QUORL_TERT_RESTART);
    ASSERT_EQ(b.Login("000101", "111111"), 0);
    ASSERT_TRUE(WaitUntil([&] {
        return b.spi.CallsAt(kPushOrder).size() >= a.spi.CallsAt(kPushOrder).size() &&
               b.spi.CallsAt(kPushTrade).size() >= a.spi.CallsAt(kPushTrade).size();
    }));
    std::this_thread::sleep_for(milliseconds(300));
    auto key = [](const CQuorlVextOrderField& o) { return std::make_tuple(std::string(o.OrderSysID), o.OrderStatus, o.QtyLeft); };
    const auto ordersA = a.Orders(), ordersB = b.Orders();
    ASSERT_EQ(ordersA.size(), ordersB.size());
    for (std::size_t i = 0; i < ordersA.size(); ++i) ASSERT_EQ(key(ordersA[i]), key(ordersB[i])) << "order notification " << i;
    const auto tradesA = Trades(a), tradesB = Trades(b);
    ASSERT_EQ(tradesA.size(), tradesB.size());
    std::set<std::string> ids;
    for (std::size_t i = 0; i < tradesA.size(); ++i) {
        EXPECT_STREQ(tradesA[i].MatchID, tradesB[i].MatchID) << "trade notification " << i;
        EXPECT_TRUE(ids.insert(tradesA[i].MatchID).second) << tradesA[i].MatchID << " twice";
    }
    ASSERT_GT(tradesA.size(), 100u);

    // Positions and account as the fills imply.
    std::map<std::pair<std::string, char>, int> held;
    double fee = 0, margin = 0;
    for (const auto& t : tradesB) {
        held[{t.InstrumentID, t.Direction == '0' ? '2' : '3'}] += t.Qty;
        fee += t.Price * t.Qty * 5 * 0.00005;
        margin += t.Price * t.Qty * 5 * 0.10;
    }
    EXPECT_EQ(b.api->ReqQryInvestorPosition(nullptr, b.NextRequest()), 0);
    EXPECT_EQ(b.api->ReqQryTradingAccount(nullptr, b.NextRequest()), 0);
    ASSERT_TRUE(b.spi.WaitFor([](const std::vector<TraderCall>& calls) {
        bool positions = false, account = false;
        for (const TraderCall& c : calls) {
            positions = positions || (c.slot == kQryPosition && c.last);
            account = account || c.slot == kQryAccount;
        }
        return positions && account;
    }));
    std::map<std::pair<std::string, char>, int> queried;
    for (const TraderCall& c : b.spi.CallsAt(kQryPosition)) {
        const auto p = Trader::As<CQuorlVextInvestorPositionField>(c);
        queried[{p.InstrumentID, p.PosiDirection}] = p.Qty;
    }
    EXPECT_EQ(queried, held);
    const auto account = Trader::As<CQuorlVextTradingAccountField>(b.spi.CallsAt(kQryAccount)[0]);
    EXPECT_NEAR(account.Fee, fee, 1e-4);
    EXPECT_NEAR(account.Margin, margin, 1e-3);
    EXPECT_NEAR(account.FrozenMargin, 0, 1e-6);
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
    return -1;
}

// Quotes at the highest rate to a subscriber that never reads: the
// simulator's memory stays under its output limit plus a fixed margin, and
// another client trades all along. QUORL_SOAK_SECONDS sets the duration
// (scripts/sim-soak.sh runs it for a minute).
TEST(SimulatorState, ASubscriberThatNeverReadsLeavesTheMemoryBounded) {
    const char* seconds = getenv("QUORL_SOAK_SECONDS");
    const auto duration = std::chrono::seconds(seconds ? atoi(seconds) : 5);
    const long limitKiB = 64 * 1024, marginKiB = 48 * 1024;
    const unsigned short tradePort = FreePort(), mdPort = FreePort();
    SimProcess sim({"--trade-port", std::to_string(tradePort), "--md-port", std::to_string(mdPort), "--quote-rate", "max",
                    "--max-unsent", "64M", "--log-level", "warning"});
    const std::string front = "tcp://127.0.0.1:" + std::to_string(tradePort);
    Trader t(front);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const long startKiB = ResidentKiB(sim.Pid());
    RawClient stuck("tcp://127.0.0.1:" + std::to_string(mdPort));
    ASSERT_TRUE(stuck.Login("000102", "222222"));
    for (const char* id : {"cu2601", "cu2602", "al2601", "al2602", "au2602", "au2604", "rb2601", "rb2605", "sc2602", "sc2603"})
        ASSERT_TRUE(stuck.Send(7, [id](CAPIPackage& p) {
            stDRAQQuotSubscribeReq r = {};
            strcpy(r.InstrumentID, id);
            DRAQPutRecord(p, draq_field::QuotSubscribeReq::tag, r);
        }));
    long peakKiB = 0;
    int orders = 0;
    for (const auto end = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < end;) {
        // Buy, then sell what was bought: the account never runs out.
        const bool buy = orders % 2 == 0;
        const int ref = t.Order("m2605", buy ? '0' : '1', buy ? '0' : '1', 0, 1, '1');
        ASSERT_TRUE(t.WaitStatus(ref, '0')) << "the other client must keep trading";
        ++orders;
        peakKiB = std::max(peakKiB, ResidentKiB(sim.Pid()));
        std::this_thread::sleep_for(milliseconds(50));
    }
    std::cout << "quorl-sim resident memory: " << startKiB << " KiB at the start, " << peakKiB << " KiB at the peak; "
              << orders << " orders filled meanwhile" << std::endl;
    EXPECT_GT(orders, 10);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory and quarantine say nothing of the simulator's own.
    (void)limitKiB;
    (void)marginKiB;
#else
    EXPECT_LT(peakKiB, std::max(startKiB, 0L) + limitKiB + marginKiB) << "from " << startKiB << " KiB";
#endif
}

// A second program on a state file in use says so, once.
TEST(SimulatorState, ASecondSimulatorOnAFileInUseSaysSoOnce) {
    TempDir dir;
    const std::string state = dir.File("sim.state");
    {
        EmbeddedSimulator first(Quiet(state));
        const std::string command = std::string(QUORL_SIM_PROGRAM) + " --trade-port 0 --md-port 0 --state '" + state + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 2);
        EXPECT_EQ(output, "quorl-sim: " + state + ": in use by another simulator (refused, left as it is)\n");
    }
    EmbeddedSimulator again(Quiet(state));  // free once the first has gone
}

// Bad flags stop the program with a message naming the flag.
TEST(SimulatorState, BadFlagsNameTheFlag) {
    TempDir dir;
    const std::string garbage = dir.File("garbage.state", "this is not a database, and it stays as it is\n");
    const std::string csv = dir.File("bad.csv", "0,cu2601,71000,1,1,1\n");
    const std::string folder = dir.File("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Of size 0 like an empty file: its mode was set to 0600 (a device's too).
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(chmod(fifo.c_str(), 0644), 0);
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--trading-day", "2025-13-45"}, "--trading-day"},
        {{"--trading-day", "tomorrow"}, "--trading-day"},
        {{"--max-unsent", "lots"}, "--max-unsent"},
        {{"--max-unsent", "17179869185G"}, "--max-unsent"},  // shifted it would wrap to 1 GiB
        {{"--max-unsent", "99999999999G"}, "--max-unsent"},
        {{"--replay-speed", "0"}, "--replay-speed"},
        {{"--state", garbage}, garbage + ": not a state file"},
        {{"--replay", csv}, csv + ": line 1"},
        // Read as files, a folder or an empty file served nothing, without a word.
        {{"--replay", folder}, folder + ": a folder, not a file"},
        {{"--replay", dir.File("empty.csv", "time,instrument,price,volume,bid1,bidqty1,ask1,askqty1\n")},
         "empty.csv: no quote of an instrument the simulator has"},
        {{"--accounts", folder}, folder + ": a folder, not a file"},
        {{"--host", "localhost"}, "--host: \"localhost\" is not an IP address"},
        {{"--http", "0", "--http-host", "localhost"}, "--http-host: \"localhost\" is not an IP address"},
        {{"--state", fifo}, fifo + ": not a regular file"},
        {{"--state", folder}, folder + ": not a regular file"},
        // An empty token left steering open; a huge rate spun without quoting.
        {{"--http", "0", "--http-token", ""}, "--http-token: empty"},
        {{"--quote-rate", "1e20"}, "--quote-rate"},
        {{"--quote-rate", "1000001"}, "--quote-rate"},
        // Read as 0, an empty port was any free port.
        {{"--trade-port", ""}, "--trade-port: a port number is wanted"},
        {{"--md-port", ""}, "--md-port: a port number is wanted"},
        {{"--http", ""}, "--http: a port number is wanted"},
    };
    for (const auto& c : cases) {
        std::string command = std::string(QUORL_SIM_PROGRAM) + " --trade-port 0 --md-port 0";
        for (const std::string& a : c.args) command += " '" + a + "'";
        command += " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = pclose(pipe);
        EXPECT_NE(WEXITSTATUS(status), 0) << command;
        EXPECT_NE(output.find(c.expected), std::string::npos) << command << "\n" << output;
    }
    EXPECT_EQ(ReadAll(garbage), "this is not a database, and it stays as it is\n");
    struct stat info;
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

#endif  // QUORL_SIM_PROGRAM

// ------------------------------------------------------- the state file

std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

TEST(SimulatorState, PasswordHashesMatchTheirPublishedVectors) {
    const struct {
        std::string message, digest;
    } sha[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : sha) EXPECT_EQ(HexOf(sim::Sha256(c.message)), c.digest) << c.message;
    EXPECT_EQ(HexOf(sim::Pbkdf2Sha256("password", "salt", 1, 32)),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(HexOf(sim::Pbkdf2Sha256("password", "salt", 4096, 32)),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    const std::string kept = sim::StoredPassword("s3cret");
    EXPECT_TRUE(sim::IsStoredPassword(kept));
    EXPECT_EQ(kept.find("s3cret"), std::string::npos);
    EXPECT_NE(kept, sim::StoredPassword("s3cret"));  // salted
    EXPECT_TRUE(sim::PasswordMatches(kept, true, "s3cret"));
    for (const char* wrong : {"", "s3cre", "s3cret ", "S3cret"}) EXPECT_FALSE(sim::PasswordMatches(kept, true, wrong)) << wrong;
    EXPECT_TRUE(sim::PasswordMatches("111111", false, "111111"));  // plain, as the accounts file gives it
    EXPECT_FALSE(sim::PasswordMatches("111111", false, "11111"));
    // A plain password that looks like a stored one is still plain.
    EXPECT_TRUE(sim::PasswordMatches("pbkdf2-sha256$1$$00", false, "pbkdf2-sha256$1$$00"));
    EXPECT_FALSE(sim::PasswordMatches("pbkdf2-sha256$1$$00", false, "x299"));
    for (const char* damaged : {"pbkdf2-sha256$", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$x$00$00", "pbkdf2-sha256$1$0g$00",
                                "pbkdf2-sha256$1$00$", "pbkdf2-sha256$99999999$00$00", "plain"})
        EXPECT_FALSE(sim::PasswordMatches(damaged, true, "")) << damaged;
}

TEST(SimulatorState, ARestartKeepsPasswordsRestingOrdersAndNumbers) {
    TempDir dir;
    const SimulatorOptions options = Quiet(dir.File("sim.state"));
    {
        EmbeddedSimulator sim(options);
        sim.SetPrice("cu2601", 71000, 50);
        Trader t(sim);
        ASSERT_EQ(t.Login("000101", "111111"), 0);
        CQuorlVextUserPasswordUpdateField change = {};
        strcpy(change.InvestorOldPassword, "111111");
        strcpy(change.InvestorNewPassword, "s3cret");
        EXPECT_EQ(t.api->ReqUserPasswordUpdate(&change, t.NextRequest()), 0);
        ASSERT_TRUE(t.spi.WaitCount(kPassword, 1));
        ASSERT_EQ(t.spi.CallsAt(kPassword)[0].rspNo, 0);
        const int resting = t.Order("cu2601", '0', '0', 70500, 2);
        ASSERT_TRUE(t.WaitStatus(resting, '3'));
    }
    // The file is the owner's alone, and holds no password in the clear.
    struct stat info;
    ASSERT_EQ(stat(options.state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // An empty file given to be the state file is made the owner's alone too.
    {
        const std::string empty = dir.File("empty.state");
        const int fd = open(empty.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, 0644), 0);
        close(fd);
        EmbeddedSimulator other(Quiet(empty));
        ASSERT_EQ(stat(empty.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    {
        std::ifstream file(options.state, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
        EXPECT_EQ(bytes.find("111111"), std::string::npos);
        EXPECT_NE(bytes.find("pbkdf2-sha256$"), std::string::npos);
    }
    EmbeddedSimulator sim(options);
    Trader t(sim, QUORL_TERT_RESTART);
    EXPECT_NE(t.Login("000101", "111111"), 0);
    ASSERT_EQ(t.Login("000101", "s3cret"), 0);
    ASSERT_TRUE(t.spi.WaitCount(kPushOrder, 1));  // the day's flow, from its beginning
    EXPECT_STREQ(t.Orders()[0].OrderSysID, "S00000000001");
    // The order rests again: the market coming down to it fills it.
    sim.SetPrice("cu2601", 70490, 50);
    ASSERT_TRUE(t.spi.WaitCount(kPushTrade, 1));
    EXPECT_DOUBLE_EQ(Trades(t)[0].Price, 70500);
    EXPECT_STREQ(Trades(t)[0].OrderSysID, "S00000000001");
    ASSERT_TRUE(t.WaitStatus(3, '0'));  // the order of the first run, reference 3, filled
    const std::size_t pushed = t.spi.CallsAt(kPushOrder).size();
    t.Order("cu2601", '0', '0', 70000, 1);
    ASSERT_TRUE(t.spi.WaitCount(kPushOrder, pushed + 1));
    EXPECT_STREQ(t.Orders().back().OrderSysID, "S00000000002");
}

// While a commit is on its way to the disk, the output of the order it
// holds is not seen by the client, and the simulator's loop goes on (a
// control answers); once the commit completes the notification leaves.
TEST(SimulatorState, OutputWaitsForItsCommitWhileTheLoopGoesOn) {
    TempDir dir;
    GateForTest installed;
    CommitGate& gate = CommitGate::The();
    EmbeddedSimulator sim(Quiet(dir.File("sim.state")));
    sim.SetPrice("cu2601", 71000, 50);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    gate.Arm();
    const int ref = t.Order("cu2601", '0', '0', 70000, 1);
    ASSERT_TRUE(gate.WaitForCommit()) << "the order was never committed";
    EXPECT_EQ(ControlOutcome([&] { EXPECT_EQ(sim.TradingDay(), "2025-12-15"); }), "")
        << "the loop waits for the disk";
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(PushedRefs(t, {std::to_string(ref)}).empty()) << "a notification left before its commit";
    EXPECT_TRUE(t.spi.CallsAt(kOrderInsert).empty()) << "a reply left before its commit";
    gate.Let();
    EXPECT_TRUE(t.WaitStatus(ref, '3'));
}

// Orders taken while a commit runs make the next commit; each commit's
// output leaves only once it is durable, and in the order it was made.
TEST(SimulatorState, CommitsCompleteInOrderAndTheirOutputLeavesInOrder) {
    TempDir dir;
    GateForTest installed;
    CommitGate& gate = CommitGate::The();
    EmbeddedSimulator sim(Quiet(dir.File("sim.state")));
    sim.SetPrice("cu2601", 71000, 50);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    gate.Arm();
    const std::string a = std::to_string(t.Order("cu2601", '0', '0', 70000, 1));
    ASSERT_TRUE(gate.WaitForCommit());
    const std::string b = std::to_string(t.Order("cu2601", '0', '0', 70010, 1));
    const std::string c = std::to_string(t.Order("cu2601", '0', '0', 70020, 1));
    const std::set<std::string> all = {a, b, c};
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(PushedRefs(t, all).empty());
    gate.Let();  // the commit of a
    ASSERT_TRUE(WaitUntil([&] { return !PushedRefs(t, all).empty(); }));
    ASSERT_TRUE(gate.WaitForCommit()) << "b and c were never committed";
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(PushedRefs(t, all), std::vector<std::string>({a})) << "b or c left before their commit";
    gate.Let();  // the commit of b and c
    ASSERT_TRUE(WaitUntil([&] { return PushedRefs(t, all).size() == 3; }));
    EXPECT_EQ(PushedRefs(t, all), std::vector<std::string>({a, b, c}));
    const auto orders = t.Orders();
    for (std::size_t k = 1; k < orders.size(); ++k)
        EXPECT_LT(std::string(orders[k - 1].OrderSysID), std::string(orders[k].OrderSysID));
}

// A commit that fails lets nothing of its batch or of later ones leave:
// the sessions are closed, logins are refused with RspNo 12, and after a
// restart the file holds none of those orders.
TEST(SimulatorState, AFailedCommitReleasesNothingOfItsBatchOrLaterOnes) {
    TempDir dir;
    const SimulatorOptions options = Quiet(dir.File("sim.state"));
    std::set<std::string> lost;
    {
        GateForTest installed;
        CommitGate& gate = CommitGate::The();
        EmbeddedSimulator sim(options);
        sim.SetPrice("cu2601", 71000, 50);
        Trader t(sim);
        ASSERT_EQ(t.Login("000101", "111111"), 0);
        gate.Arm();
        lost.insert(std::to_string(t.Order("cu2601", '0', '0', 70000, 1)));
        ASSERT_TRUE(gate.WaitForCommit());
        lost.insert(std::to_string(t.Order("cu2601", '0', '0', 70010, 1)));
        std::this_thread::sleep_for(milliseconds(200));
        gate.Let(true);  // the commit fails
        ASSERT_TRUE(t.spi.WaitCount(1 /* link down */, 1)) << "the session stayed open";
        gate.Disarm();
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_TRUE(PushedRefs(t, lost).empty()) << "output of a failed commit left";
        EXPECT_TRUE(t.spi.CallsAt(kOrderInsert).empty()) << "a reply of a failed commit left";
        EXPECT_EQ(t.Login("000101", "111111", 2), 12);
    }
    EmbeddedSimulator sim(options);
    Trader t(sim, QUORL_TERT_RESTART);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    std::this_thread::sleep_for(milliseconds(300));  // the day's flow, from its beginning
    EXPECT_TRUE(t.Orders().empty()) << "an order of the failed commit is in the file";
    const int after = t.Order("cu2601", '0', '0', 70000, 1);
    EXPECT_TRUE(t.WaitStatus(after, '3'));
}

// A log sink that cannot take lines (a full pipe, a slow disk) holds
// nothing up: orders are answered while it is stuck, and once it moves
// again it gets every line, in order.
TEST(SimulatorState, AStuckLogHoldsNoOrderUpAndLosesNoLine) {
    struct Sink {
        std::mutex mutex;
        std::condition_variable changed;
        bool stuck = false;
        std::vector<std::string> lines;
        static void Take(int, const char* line, void* user) {
            Sink& sink = *static_cast<Sink*>(user);
            std::unique_lock<std::mutex> lock(sink.mutex);
            sink.changed.wait(lock, [&] { return !sink.stuck; });
            sink.lines.push_back(line);
        }
        void Stick(bool on) {
            std::lock_guard<std::mutex> lock(mutex);
            stuck = on;
            changed.notify_all();
        }
        std::vector<std::string> OrderLines() {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<std::string> out;
            for (const std::string& l : lines)
                if (l.find(": order S") != std::string::npos) out.push_back(l);
            return out;
        }
    } sink;
    quorl::SetLog(QUORL_LOG_INFO, &Sink::Take, &sink);
    struct Restore {
        Sink& sink;
        ~Restore() {
            sink.Stick(false);
            quorl::SetLog(QUORL_LOG_OFF, nullptr, nullptr);
        }
    };
    {
        EmbeddedSimulator sim(Quiet());
        Restore restore{sink};  // unsticks before the simulator stops
        sim.SetPrice("cu2601", 71000, 50);
        Trader t(sim);
        ASSERT_EQ(t.Login("000101", "111111"), 0);
        sink.Stick(true);
        const int kOrders = 20;
        std::vector<int> refs;
        for (int k = 0; k < kOrders; ++k) {
            refs.push_back(t.Order("cu2601", '0', '0', 70000 - 10 * k, 1));
            ASSERT_TRUE(t.WaitStatus(refs.back(), '3')) << "order " << k << " waits for the log";
        }
        EXPECT_TRUE(sink.OrderLines().empty());
        sink.Stick(false);
        ASSERT_TRUE(WaitUntil([&] { return sink.OrderLines().size() >= static_cast<std::size_t>(kOrders); }));
        const std::vector<std::string> lines = sink.OrderLines();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kOrders));
        for (int k = 0; k < kOrders; ++k) {
            char expected[64];
            snprintf(expected, sizeof expected, "order S%011d of 000101: buy open 1 cu2601 at %d", k + 1, 70000 - 10 * k);
            EXPECT_NE(lines[k].find(expected), std::string::npos) << lines[k];
        }
    }
}

// Order, system and trade numbers are written without printf, byte for
// byte as printf wrote them, cut to the field the same way.
TEST(SimulatorState, NumbersAreWrittenAsPrintfWroteThem) {
    const struct {
        char prefix;
        long n;
        int width;
    } cases[] = {{0, 1, 12}, {'S', 1, 11}, {'T', 42, 11}, {'S', 99999999999L, 11}, {'S', 123456789012L, 11},
                 {0, 0, 12}, {'S', -5, 11}, {0, 1234567890123L, 12}};
    for (const auto& c : cases) {
        char expected[32];
        if (c.prefix)
            snprintf(expected, sizeof expected, "%c%0*ld", c.prefix, c.width, c.n);
        else
            snprintf(expected, sizeof expected, "%0*ld", c.width, c.n);
        char wide[32], narrow[8];
        sim::SetNumber(wide, c.prefix, c.n, c.width);
        sim::Set(narrow, expected);  // how Set cuts a longer text
        EXPECT_STREQ(wide, expected) << c.n;
        char cut[8];
        sim::SetNumber(cut, c.prefix, c.n, c.width);
        EXPECT_STREQ(cut, narrow) << c.n;
    }
}

// A new run numbers its sessions above those of the run before: a client
// of the new run does not get the (front, session) pair of a stored order,
// and its cancel by order reference does not reach that order.
TEST(SimulatorState, ARestartNumbersSessionsAboveTheStoredOnes) {
    TempDir dir;
    const SimulatorOptions options = Quiet(dir.File("sim.state"));
    int before = 0, ref = 0;
    {
        EmbeddedSimulator sim(options);
        sim.SetPrice("cu2601", 71000, 50);
        Trader t(sim);
        ASSERT_EQ(t.Login("000101", "111111"), 0);
        before = Trader::As<CQuorlVextRspUserLoginField>(t.spi.CallsAt(kLogin).back()).SessionID;
        ref = t.Order("cu2601", '0', '0', 70500, 1);
        ASSERT_TRUE(t.WaitStatus(ref, '3'));
    }
    EmbeddedSimulator sim(options);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const auto login = Trader::As<CQuorlVextRspUserLoginField>(t.spi.CallsAt(kLogin).back());
    EXPECT_GT(login.SessionID, before);
    ASSERT_TRUE(t.WaitStatus(ref, '3'));  // the stored order, from the flow
    // The new session cancels "its" order of that reference: there is none.
    CQuorlVextInputOrderActionField cancel = {};
    strcpy(cancel.ExchangeID, "SHFE");
    snprintf(cancel.OrderRef, sizeof cancel.OrderRef, "%d", ref);
    cancel.FrontID = login.FrontID;
    cancel.SessionID = login.SessionID;
    EXPECT_EQ(t.api->ReqOrderAction(&cancel, t.NextRequest()), 0);
    ASSERT_TRUE(t.spi.WaitCount(kOrderAction, 1));
    EXPECT_EQ(t.spi.CallsAt(kOrderAction)[0].rspNo, 8);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(LastStates(t).begin()->second.OrderStatus, '3') << "the order of the run before still rests";
}

// A write that fails (a full disk, here a size limit) loses only the
// changes not yet committed: the simulator closes every session, refuses
// logins with a code and a text and its controls with the cause, and the
// next start takes the file with every change that was committed.
TEST(SimulatorState, AFailedWriteKeepsEveryCommitAndRefusesChanges) {
    TempDir dir;
    SimulatorOptions options = Quiet(dir.File("sim.state"));
    options.accounts =
        dir.File("accounts.json", R"({"accounts": [{"investor": "000101", "password": "111111", "name": "test", "balance": 1e9}]})");
    int first = 0;
    {
        EmbeddedSimulator sim(options);
        sim.SetPrice("cu2601", 71000, 50);
        Trader t(sim);
        ASSERT_EQ(t.Login("000101", "111111"), 0);
        first = t.Order("cu2601", '0', '0', 60000, 1);
        ASSERT_TRUE(t.WaitStatus(first, '3'));
    }
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&LimitPages)), SQLITE_OK);
    const int kLinkDown = 1;
    std::map<std::string, CQuorlVextOrderField> confirmed;  // every order a client was told of
    {
        g_PagesLeft = 4;
        EmbeddedSimulator sim(options);
        g_PagesLeft = 0;
        sim.SetPrice("cu2601", 71000, 50);
        Trader t(sim);
        ASSERT_EQ(t.Login("000101", "111111"), 0);
        // Orders in bursts, so that one commit holds several orders and
        // their notifications.
        for (int burst = 0; burst < 200 && t.spi.CallsAt(kLinkDown).empty(); ++burst) {
            std::set<std::string> refs;
            for (int k = 0; k < 10; ++k) {
                // The link may go down in the middle of a burst: a request
                // then finds no open session and is refused.
                int sent = -1;
                const int ref =
                    t.TryOrder("cu2601", '0', '0', 60000 + 10 * ((burst * 10 + k) % 100), 1, '2', &sent);
                if (sent != 0) {
                    ASSERT_TRUE(t.spi.WaitCount(kLinkDown, 1)) << "a request refused on a link still up";
                    break;
                }
                refs.insert(std::to_string(ref));
            }
            ASSERT_TRUE(WaitUntil([&] {
                if (!t.spi.CallsAt(kLinkDown).empty()) return true;
                std::set<std::string> resting;
                for (const CQuorlVextOrderField& o : t.Orders())
                    if (o.OrderStatus == '3' && refs.count(o.OrderRef)) resting.insert(o.OrderRef);
                return resting == refs;
            }));
        }
        ASSERT_FALSE(t.spi.CallsAt(kLinkDown).empty()) << "the size limit was never reached";
        confirmed = LastStates(t);
        ASSERT_GT(confirmed.size(), 2u);
        EXPECT_EQ(ControlOutcome([&] { EXPECT_EQ(sim.TradingDay(), "2025-12-15"); }), "");
        const std::string refused = ControlOutcome([&] { sim.SetPrice("cu2601", 59000, 50); });
        EXPECT_NE(refused.find(options.state + ": cannot be written"), std::string::npos) << refused;
        // The library connects again; its login is refused with the reason.
        const std::size_t logins = t.spi.CallsAt(kLogin).size();
        EXPECT_NE(t.Login("000101", "111111", 2), 0);
        const auto replies = t.spi.CallsAt(kLogin);
        EXPECT_EQ(replies.size(), logins + 1) << "no answer to the login";
        if (replies.size() == logins + 1) {
            EXPECT_EQ(replies.back().rspNo, 12);
            EXPECT_EQ(replies.back().rspDesc,
                      "\xc4\xa3\xc4\xe2\xc6\xf7\xd7\xb4\xcc\xac\xce\xc4\xbc\xfe\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb");  // 模拟器状态文件无法写入
        }
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&LimitPages));
    std::unique_ptr<EmbeddedSimulator> restarted;
    try {
        restarted.reset(new EmbeddedSimulator(options));
    } catch (const std::exception& e) {
        FAIL() << "the file is refused at the next start: " << e.what();
    }
    EmbeddedSimulator& sim = *restarted;
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    ASSERT_TRUE(WaitUntil([&] { return LastStates(t).size() >= confirmed.size(); }));
    std::this_thread::sleep_for(milliseconds(200));
    const auto kept = LastStates(t);
    for (const auto& c : confirmed) {
        auto it = kept.find(c.first);
        ASSERT_NE(it, kept.end()) << "order " << c.first << " was confirmed and is lost";
        EXPECT_EQ(it->second.OrderStatus, c.second.OrderStatus) << c.first;
    }
    // The file takes changes again.
    const int after = t.Order("cu2601", '0', '0', 60000, 1);
    EXPECT_TRUE(t.WaitStatus(after, '3'));
}

// Controls of a simulator whose loop has ended throw, naming the cause,
// instead of waiting for ever.
TEST(SimulatorState, ControlsAfterTheLoopEndedThrow) {
    sim::Options options;
    options.tradePort = options.mdPort = 0;
    options.quoteRate = 0;
    options.tradingDay = "2025-12-15";
    sim::SimServer server(options);
    server.Start();
    EXPECT_EQ(ControlOutcome([&] { server.SessionCount(); }), "");
    server.Stop();
    const std::function<void()> controls[] = {
        [&] { server.SessionCount(); },
        [&] { server.TradingDay(); },
        [&] { server.SetPrice("cu2601", 71000); },
        [&] { server.DropSessions(); },
        [&] { server.PublishMarketStatus("SHFE", '2'); },
    };
    for (const auto& control : controls) EXPECT_EQ(ControlOutcome(control), "quorl-sim has stopped");
}

// The log is copied into the file beside the commits: after a checkpoint
// the log starts again, however fast commits come it stays bounded, and
// every commit is there afterwards, in order, whole.
TEST(SimulatorState, CheckpointsBesideTheCommitsKeepTheLogBoundedAndLoseNoCommit) {
    TempDir dir;
    const std::string path = dir.File("log.state");
    const std::size_t kBlob = 64 * 1024;
    std::vector<char> blob(kBlob);
    unsigned written = 0;
    long long largestLog = 0;
    auto write = [&](sim::SimStore& store) {
        ++written;
        memset(blob.data(), static_cast<int>(written & 0xFF), blob.size());
        memcpy(blob.data(), &written, sizeof written);
        sim::SimStore::Changes changes;
        changes.SaveNotification("900001", written, 1, 0x3001, blob.data(), blob.size());
        const bool durable = store.Write(changes);
        struct stat log;
        if (stat((path + "-wal").c_str(), &log) == 0) largestLog = std::max<long long>(largestLog, log.st_size);
        return durable;
    };
    {
        sim::SimStore store(path);
        // Up to the threshold, then slowly while the checkpoint runs beside
        // them (it cannot copy what comes meanwhile): the next commit copies
        // the rest and the one after starts the log again.
        while (store.LogPages() < sim::SimStore::kCheckpointPages) ASSERT_TRUE(write(store)) << written;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (store.BackgroundCheckpoints() == 0 && std::chrono::steady_clock::now() < giveUp) {
            ASSERT_TRUE(write(store)) << written;
            std::this_thread::sleep_for(milliseconds(2));
        }
        ASSERT_EQ(store.BackgroundCheckpoints(), 1u);
        ASSERT_TRUE(write(store));
        ASSERT_TRUE(write(store));
        EXPECT_LT(store.LogPages(), 100);
        // As fast as they come (about 240 MB): without checkpoints the log
        // would hold all of it.
        for (int i = 0; i < 3600; ++i) ASSERT_TRUE(write(store)) << written;
    }
    EXPECT_LT(largestLog, 160LL * 1024 * 1024);
    sim::SimStore reopened(path);
    unsigned expected = 1;
    reopened.Notifications([&](const std::string& flow, unsigned sequence, int, unsigned short, const char* fields,
                               std::size_t length) {
        EXPECT_EQ(flow, "900001");
        EXPECT_EQ(sequence, expected);
        unsigned stored = 0;
        ASSERT_EQ(length, kBlob);
        memcpy(&stored, fields, sizeof stored);
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(static_cast<unsigned char>(fields[length - 1]), expected & 0xFF);
        ++expected;
    });
    EXPECT_EQ(expected, written + 1);
}

// A second store on a file this process holds is refused without touching
// the file: closing a descriptor of it would give up the first store's
// locks, and a program reading the file would then take it for unused and
// remove its log.
TEST(SimulatorState, ASecondStoreInTheProcessLeavesTheFirstItsLocks) {
    TempDir dir;
    const std::string path = dir.File("held.state");
    sim::SimStore first(path);
    for (unsigned i = 1; i <= 10; ++i) {
        sim::SimStore::Changes changes;
        changes.SaveNotification("900001", i, 1, 0x3001, "x", 1);
        ASSERT_TRUE(first.Write(changes));
    }
    try {
        sim::SimStore second(path);
        ADD_FAILURE() << "a second store took the file";
    } catch (const sim::StateError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": in use by another simulator (refused, left as it is)");
    }
    const std::string reader = "python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                               "print(c.execute(\"SELECT count(*) FROM flow\").fetchone()[0]); c.close()' '" + path + "'";
    FILE* pipe = popen(reader.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "10\n");
    struct stat log;
    EXPECT_EQ(stat((path + "-wal").c_str(), &log), 0) << "the reader removed the first store's log";
}

// A file that is not a state file of this version is refused, named, and
// left exactly as it was.
TEST(SimulatorState, ForeignDamagedAndOtherVersionFilesAreRefusedAndLeftAlone) {
    TempDir dir;
    const std::string good = dir.File("good.state");
    { sim::SimStore store(good); }
    const std::string text = dir.File("text.state", "orders: none\n");
    const std::string empty = dir.File("empty.state");
    const std::string foreign = dir.File("foreign.state");
    {
        // Another program's database: a valid SQLite file without our marks.
        std::string bytes = ReadAll(good);
        bytes[68] = bytes[69] = bytes[70] = bytes[71] = 0;  // application id
        std::ofstream(foreign, std::ios::binary) << bytes;
    }
    const std::string newer = dir.File("newer.state");
    {
        std::string bytes = ReadAll(good);
        bytes[63] = 2;  // user version: a later format
        std::ofstream(newer, std::ios::binary) << bytes;
    }
    const std::string damaged = dir.File("damaged.state");
    {
        std::string bytes = ReadAll(good);
        for (std::size_t i = 4096; i < bytes.size() && i < 4096 + 64; ++i) bytes[i] = '\x5a';  // a table's page
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {text, "not a state file"},
        {foreign, "not a state file"},
        {newer, "another version"},
        {damaged, "damaged"},
    };
    for (const auto& c : cases) {
        const std::string before = ReadAll(c.path);
        try {
            EmbeddedSimulator sim(Quiet(c.path));
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadAll(c.path), before) << c.path << " was changed";
    }
    // An empty file is a new state file.
    EmbeddedSimulator sim(Quiet(empty));
    EXPECT_EQ(sim.TradingDay(), "2025-12-15");
}

// ----------------------------------------------------------- trading days

void DayRoll(EmbeddedSimulator& sim, const SimulatorOptions& options);

TEST(SimulatorState, ADayRollMakesPositionsYesterdaysAndStartsNewFlows) {
    TempDir dir;
    SimulatorOptions options = Quiet(dir.File("sim.state"));
    {
        EmbeddedSimulator sim(options);
        DayRoll(sim, options);
    }
    // The day survives a restart; an earlier day is refused.
    EXPECT_THROW(EmbeddedSimulator(Quiet(options.state)), std::invalid_argument);
    options.tradingDay.clear();
    EmbeddedSimulator again(options);
    EXPECT_EQ(again.TradingDay(), "2026-01-16");
}

void DayRoll(EmbeddedSimulator& sim, const SimulatorOptions& options) {
    sim.SetPrice("cu2601", 71000, 50);
    sim.SetPrice("cu2602", 71000, 50);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int open = t.Order("cu2602", '0', '0', 0, 2, '1');  // market buy: 2 at 71010
    ASSERT_TRUE(t.WaitStatus(open, '0'));
    const int resting = t.Order("cu2601", '0', '0', 60000, 1);
    ASSERT_TRUE(t.WaitStatus(resting, '3'));
    EXPECT_THROW(sim.RollDay("2025-12-15"), std::invalid_argument);
    EXPECT_THROW(sim.RollDay("2025-12-32"), std::invalid_argument);

    sim.RollDay();
    EXPECT_EQ(sim.TradingDay(), "2025-12-16");
    ASSERT_EQ(t.Login("000101", "111111", 2), 0);  // the roll closed the session
    EXPECT_STREQ(t.api->GetTradingDay(), "20251216");
    const std::size_t orders = t.spi.CallsAt(kPushOrder).size();
    EXPECT_EQ(t.api->ReqQryInvestorPosition(nullptr, t.NextRequest()), 0);
    EXPECT_EQ(t.api->ReqQryTradingAccount(nullptr, t.NextRequest()), 0);
    ASSERT_TRUE(t.spi.WaitCount(kQryPosition, 1));
    ASSERT_TRUE(t.spi.WaitCount(kQryAccount, 1));
    const auto pos = Trader::As<CQuorlVextInvestorPositionField>(t.spi.CallsAt(kQryPosition)[0]);
    EXPECT_STREQ(pos.InstrumentID, "cu2602");
    EXPECT_EQ(pos.Qty, 2);
    EXPECT_EQ(pos.PreQty, 2);
    EXPECT_EQ(pos.TodayQty, 0);
    const auto account = Trader::As<CQuorlVextTradingAccountField>(t.spi.CallsAt(kQryAccount)[0]);
    const double fee = 2 * 71010 * 5 * 0.00005;
    EXPECT_NEAR(account.LastBalance, 1000000 - fee, 1e-6);  // settled
    EXPECT_NEAR(account.Fee, 0, 1e-9);
    EXPECT_NEAR(account.FrozenMargin, 0, 1e-9);  // the day's working order expired

    // The new day's flow starts again: a client reading it from the
    // beginning gets no order of the day before.
    Trader fresh(sim, QUORL_TERT_RESTART);
    ASSERT_EQ(fresh.Login("000101", "111111"), 0);
    ASSERT_TRUE(fresh.spi.WaitCount(kPushStatus, 1));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(fresh.spi.CallsAt(kPushOrder).size(), 0u);
    EXPECT_EQ(t.spi.CallsAt(kPushOrder).size(), orders);

    // Past their expiry (2026-01-15), cu2601 and its kind go; cu2602 stays.
    sim.RollDay("2026-01-16");
    ASSERT_EQ(fresh.Login("000101", "111111", 2), 0);
    EXPECT_EQ(fresh.api->ReqQryInstrument(nullptr, fresh.NextRequest()), 0);
    ASSERT_TRUE(fresh.spi.WaitFor([](const std::vector<TraderCall>& calls) {
        for (const TraderCall& c : calls)
            if (c.slot == kQryInstrument && c.last) return true;
        return false;
    }));
    std::set<std::string> instruments;
    for (const TraderCall& c : fresh.spi.CallsAt(kQryInstrument))
        instruments.insert(Trader::As<CQuorlVextInstrumentField>(c).InstrumentID);
    EXPECT_EQ(instruments.count("cu2601"), 0u);
    EXPECT_EQ(instruments.count("cu2602"), 1u);
    fresh.Order("cu2601", '0', '0', 71000, 1);
    ASSERT_TRUE(fresh.spi.WaitCount(kOrderInsert, 1));
    EXPECT_EQ(fresh.spi.CallsAt(kOrderInsert)[0].rspNo, 4);  // no such instrument

    // One simulator per file, and the second is told so.
    try {
        EmbeddedSimulator second(Quiet(options.state));
        ADD_FAILURE() << "a second simulator took the file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), options.state + ": in use by another simulator (refused, left as it is)");
    }
}

// ---------------------------------------------------------- market sessions

TEST(SimulatorState, AClosedMarketRefusesOrdersWithACodeAndAText) {
    EmbeddedSimulator sim(Quiet());
    sim.SetPrice("cu2601", 71000, 50);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    ASSERT_TRUE(t.spi.WaitCount(kPushStatus, 4));  // every exchange open at the start
    sim.SetMarketOpen("SHFE", false);
    ASSERT_TRUE(t.spi.WaitCount(kPushStatus, 5));
    const auto closed = Trader::As<CQuorlVextMarketStatusField>(t.spi.CallsAt(kPushStatus).back());
    EXPECT_STREQ(closed.ExchangeID, "SHFE");
    EXPECT_EQ(closed.MarketStatus, '6');
    t.Order("cu2601", '0', '0', 71010, 1);
    ASSERT_TRUE(t.spi.WaitCount(kOrderInsert, 1));
    EXPECT_EQ(t.spi.CallsAt(kOrderInsert)[0].rspNo, 10);
    EXPECT_EQ(t.spi.CallsAt(kOrderInsert)[0].rspDesc, "\xca\xd0\xb3\xa1\xd2\xd1\xb1\xd5\xca\xd0");  // 市场已闭市
    // Another exchange trades on.
    const int dalian = t.Order("m2605", '0', '0', 0, 1, '1');
    ASSERT_TRUE(t.WaitStatus(dalian, '0'));
    sim.SetMarketOpen("SHFE", true);
    ASSERT_TRUE(t.spi.WaitCount(kPushStatus, 6));
    EXPECT_EQ(Trader::As<CQuorlVextMarketStatusField>(t.spi.CallsAt(kPushStatus).back()).MarketStatus, '2');
    const int open = t.Order("cu2601", '0', '0', 71010, 1);
    EXPECT_TRUE(t.WaitStatus(open, '0'));
}

// ------------------------------------------------------- bounded output

// A client that sends queries and never reads the answers is closed once
// its unsent output passes the limit; another client trades on.
TEST(SimulatorState, AClientThatDoesNotReadIsClosedAtTheLimit) {
    SimulatorOptions options = Quiet();
    options.maxUnsent = 256 << 10;
    EmbeddedSimulator sim(options);
    sim.SetPrice("cu2601", 71000, 1000);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);

    RawClient raw(sim.TradeFront());
    ASSERT_TRUE(WaitUntil([&] { return sim.SessionCount() == 2; }));
    ASSERT_TRUE(raw.Login("000102", "222222"));
    // Each instrument query is answered with some ten kilobytes.
    raw.NonBlocking();
    for (unsigned int i = 0; i < 20000 && sim.SessionCount() == 2; ++i) {
        if (!raw.Send(145)) break;
        if (i % 64 == 0) {
            const int order = t.Order("cu2601", '0', '0', 71010, 1);
            ASSERT_TRUE(t.WaitStatus(order, '0')) << "the other client must keep trading";
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return sim.SessionCount() == 1; })) << "the client that does not read is closed";
    const int after = t.Order("cu2601", '0', '0', 71010, 1);
    EXPECT_TRUE(t.WaitStatus(after, '0'));
}

// --------------------------------------------------------- recorded quotes

TEST(SimulatorState, RecordedQuotesMoveTheMarketAndFillRestingOrders) {
    TempDir dir;
    std::string csv = "time,instrument,last,volume,turnover,open_interest";
    for (int k = 1; k <= 5; ++k) csv += ",bid" + std::to_string(k) + ",bid_qty,ask,ask_qty";
    csv += "\n";
    auto line = [](const char* time, double bid, double ask, long long volume) {
        std::ostringstream s;
        s << time << ",cu2601," << bid << "," << volume << "," << volume * bid * 5 << ",1234";
        for (int k = 0; k < 5; ++k) s << "," << bid - 10 * k << ",7," << ask + 10 * k << ",7";
        return s.str() + "\n";
    };
    csv += line("09:00:00", 71000, 71010, 10) + line("09:00:03.5", 70400, 70500, 25);
    SimulatorOptions options = Quiet();
    options.replay = dir.File("quotes.csv", csv);
    EmbeddedSimulator sim(options);
    Trader t(sim);
    ASSERT_EQ(t.Login("000101", "111111"), 0);
    const int order = t.Order("cu2601", '0', '0', 70600, 2);
    ASSERT_TRUE(t.WaitStatus(order, '3')) << "rests below the first recorded quote";
    ASSERT_TRUE(t.WaitStatus(order, '0')) << "filled by the second";
    const auto trades = Trades(t);
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_DOUBLE_EQ(trades[0].Price, 70500);
    EXPECT_EQ(t.api->ReqQryDepthMarketData(nullptr, t.NextRequest()), 0);
    ASSERT_TRUE(t.spi.WaitFor([](const std::vector<TraderCall>& calls) {
        for (const TraderCall& c : calls)
            if (c.slot == 35 && c.last) return true;
        return false;
    }));
    for (const TraderCall& c : t.spi.CallsAt(35)) {
        const auto q = Trader::As<CQuorlVextDepthMarketDataField>(c);
        if (std::string(q.InstrumentID) != "cu2601") continue;
        EXPECT_DOUBLE_EQ(q.Price, 70500);  // the last trade: our fill after the recorded 70400
        EXPECT_DOUBLE_EQ(q.BidPrice, 70400);
        EXPECT_DOUBLE_EQ(q.OI, 1234);
    }
}

TEST(SimulatorState, BadRecordedQuotesNameTheFileTheLineAndTheColumn) {
    TempDir dir;
    auto known = [](const std::string& id) { return id == "cu2601"; };
    std::string levels;
    for (int k = 0; k < 5; ++k) levels += ",71000,1,71010,1";
    const struct {
        std::string content;
        const char* expected;
    } cases[] = {
        {"1,cu2601,71000,1,1,1\n", ": line 1: 6 columns"},
        {"1,zz9999,71000,1,1,1" + levels + "\n", ": line 1: instrument \"zz9999\""},
        {"soon,cu2601,71000,1,1,1" + levels + "\n", ": line 1, column 1"},
        {"2,cu2601,71000,1,1,1" + levels + "\n1,cu2601,71000,1,1,1" + levels + "\n", ": line 2, column 1"},
        {"1,cu2601,-5,1,1,1" + levels + "\n", ": line 1, column 3"},
        {"1,cu2601,71000,1.5,1,1" + levels + "\n", ": line 1, column 4"},
        {"1,cu2601,1e300,1,1,1" + levels + "\n", ": line 1, column 3"},
        {"1,cu2601,nan,1,1,1" + levels + "\n", ": line 1, column 3"},
        {"1,cu2601,71000,1,1,1,1e300,1,71010,1" + levels.substr(16) + "\n", ": line 1, column 7"},
        {"1,cu2601,71000,1,1,1,71000,1,inf,1" + levels.substr(16) + "\n", ": line 1, column 9"},
        {"# levels\n1,cu2601,71000,1,1,1" + levels + ",x\n", ": line 2: 27 columns"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("q.csv", c.content);
        try {
            sim::LoadReplay(path, known);
            ADD_FAILURE() << c.content;
        } catch (const sim::DataError& e) {
            EXPECT_NE(std::string(e.what()).find(path + c.expected), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(sim::LoadReplay(dir.File("ok.csv", "0,cu2601,71000,1,1,1" + levels + "\n"), known).size(), 1u);
}

// ------------------------------------------------------------- data files

TEST(SimulatorState, BadReferenceDataNamesTheFileAndTheEntry) {
    TempDir dir;
    const std::string exchange = R"({"id": "SHFE", "name": "上期所"})";
    const std::string product = R"({"id": "cu", "name": "铜", "exchange": "SHFE", "class": "F"})";
    auto instrument = [](const std::string& change) {
        std::string i = R"({"id": "cu2601", "name": "铜", "product": "cu", "exchange": "SHFE", "unit": 5, "tick": 10, )"
                        R"("price": 71230, "expires": "2026-01-15", "opens": "2025-01-16", "margin": 0.1, "fee": 0.0001})";
        if (!change.empty()) {
            const std::string key = change.substr(0, change.find('='));
            const std::size_t at = i.find("\"" + key + "\": ");
            const std::size_t end = i.find_first_of(",}", at);
            i = i.substr(0, at) + "\"" + key + "\": " + change.substr(change.find('=') + 1) + i.substr(end);
        }
        return i;
    };
    auto file = [&](const std::string& e, const std::string& p, const std::string& n) {
        return "{\"exchanges\": [" + e + "], \"products\": [" + p + "], \"instruments\": [" + n + "]}";
    };
    const struct {
        std::string json;
        const char* expected;
    } cases[] = {
        {file(exchange, product, instrument("expires=\"soon\"")), "instruments[0]: \"expires\" \"soon\" is not a date"},
        {file(exchange, product, instrument("opens=\"2026-02-30\"")), "instruments[0]: \"opens\" \"2026-02-30\" is not a date"},
        {file(exchange, R"({"id": "cu", "name": "铜", "exchange": "XXX", "class": "F"})", instrument("")),
         "products[0]: exchange \"XXX\""},
        {file(exchange, product, instrument("product=\"zz\"")), "instruments[0]: product \"zz\""},
        {file(exchange, product, instrument("exchange=\"DCE\"")), "instruments[0]: exchange \"DCE\" differs"},
        {file(exchange, R"({"id": "cu", "name": "铜", "exchange": "SHFE", "class": "Z"})", instrument("")),
         "products[0]: class \"Z\""},
        {file(R"({"id": "SHFE", "name": "😀"})", product, instrument("")), "exchanges[0]: \"name\""},
        {file(exchange, product, instrument("margin=1.5")), "instruments[0]: margin must be at most 1"},
        {file(exchange + "," + exchange, product, instrument("")), "exchanges[1]: exchange SHFE appears twice"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("reference.json", c.json);
        try {
            sim::LoadReference(path);
            ADD_FAILURE() << c.json;
        } catch (const sim::DataError& e) {
            EXPECT_NE(std::string(e.what()).find(path + ": " + c.expected), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(sim::LoadReference(dir.File("reference.json", file(exchange, product, instrument("")))).instruments.size(), 1u);
    const struct {
        std::string account;
        const char* expected;
    } accountCases[] = {
        {R"({"investor": "1", "password": "p", "name": "😀", "balance": 1})", "accounts[0]: \"name\""},
        // Cut at the NUL on the wire, it was another investor (or a password another password).
        {R"({"investor": "000101\u0000x", "password": "p", "name": "a", "balance": 1})", "accounts[0]: \"investor\" holds a NUL"},
        {R"({"investor": "1", "password": "p\u0000q", "name": "a", "balance": 1})", "accounts[0]: \"password\" holds a NUL"},
    };
    for (const auto& c : accountCases) {
        const std::string accounts = dir.File("accounts.json", "{\"accounts\": [" + c.account + "]}");
        try {
            sim::LoadAccounts(accounts);
            ADD_FAILURE() << c.account;
        } catch (const sim::DataError& e) {
            EXPECT_NE(std::string(e.what()).find(accounts + ": " + c.expected), std::string::npos) << e.what();
        }
    }
}

}  // namespace
