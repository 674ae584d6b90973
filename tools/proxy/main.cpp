// quorl-proxy: a transparent TCP proxy between an application and a DRAQ
// back end. Bytes pass unchanged and at once, both ways, for any number of
// clients; on the side, each direction is cut into packages, which are
// printed decoded (or as JSON Lines) and optionally recorded for
// quorl-dump.

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "Capture.h"
#include "QuorlVextVersion.h"

namespace {

using boost::asio::ip::tcp;

// Relays keep a reference to the one instance in main, which is declared before the io_context and
// so outlives every pending handler. A null recording means nothing is recorded.
struct Settings {
    std::string host, port;  // the back end
    bool json = false, quiet = false;
    quorl_wire::RecordingWriter* recording = nullptr;
};

uint64_t NowMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The error_code overloads keep a peer that has already gone from raising an exception; its name
// then shows as "?".
std::string Name(const tcp::socket& s, bool remote) {
    boost::system::error_code e;
    const tcp::endpoint ep = remote ? s.remote_endpoint(e) : s.local_endpoint(e);
    return e ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
}

// One client and its connection to the back end.
class Relay : public std::enable_shared_from_this<Relay> {
public:
    Relay(boost::asio::io_context& io, tcp::socket client, uint32_t number, const Settings& settings)
        : m_Client(std::move(client)), m_BackEnd(io), m_Resolver(io), m_nNumber(number), m_Settings(settings) {}

    // Resolves, connects, then starts one pump per direction. The relay must already be owned by a
    // shared_ptr, since shared_from_this throws otherwise, so this cannot move into the
    // constructor. Each handler holds self, which keeps the relay alive while an operation is
    // pending. Nothing is read from the client before the back end is connected.
    void Start() {
        auto self = shared_from_this();
        m_Resolver.async_resolve(m_Settings.host, m_Settings.port, [self](const boost::system::error_code& e,
                                                                          const tcp::resolver::results_type& r) {
            if (e) return self->Close(("back end " + self->m_Settings.host + ": " + e.message()).c_str());
            boost::asio::async_connect(self->m_BackEnd, r, [self](const boost::system::error_code& e2, const tcp::endpoint&) {
                if (e2) return self->Close(("back end: " + e2.message()).c_str());
                // Both names must be set before the first Pump, because Show copies them into the
                // description of each package.
                self->m_ClientName = Name(self->m_Client, true);
                self->m_BackEndName = Name(self->m_BackEnd, true);
                std::cerr << "quorl-proxy: #" << self->m_nNumber << " " << self->m_ClientName << " <-> "
                          << self->m_BackEndName << "\n";
                self->Pump(self->m_Client, self->m_BackEnd, self->m_Up, quorl_wire::TO_BACK_END);
                self->Pump(self->m_BackEnd, self->m_Client, self->m_Down, quorl_wire::TO_CLIENT);
            });
        });
    }

private:
    // Each direction has its own buffer and cutter because the two byte streams are independent
    // and their reads interleave.
    struct Direction {
        char buffer[65536];
        quorl_wire::FrameCutter frames;
    };

    // Runs one direction as a loop of read, show, write. The next read starts only after the write
    // has finished, so the buffer is never overwritten while in use, and a slow receiver holds
    // back its sender. The references stay valid because they name members of the relay that self
    // keeps alive.
    void Pump(tcp::socket& from, tcp::socket& to, Direction& d, quorl_wire::Direction which) {
        auto self = shared_from_this();
        from.async_read_some(boost::asio::buffer(d.buffer), [self, &from, &to, &d, which](const boost::system::error_code& e,
                                                                                          std::size_t n) {
            // An end or error on either side closes both connections. The temporary string from
            // message() lives until Close returns, so passing its c_str() works here and at the
            // other calls.
            if (e) return self->Close(e == boost::asio::error::eof ? "closed" : e.message().c_str());
            // Showing comes before sending, so a request is printed and recorded before its answer
            // can arrive. Moved into the write handler, the answer could come first.
            self->Show(d, which, n);
            // async_write completes after all n bytes or an error; a single async_write_some could
            // send only part of them.
            boost::asio::async_write(to, boost::asio::buffer(d.buffer, n),
                                     [self, &from, &to, &d, which](const boost::system::error_code& e2, std::size_t) {
                                         if (e2) return self->Close(e2.message().c_str());
                                         self->Pump(from, to, d, which);
                                     });
        });
    }

    // The bytes pass on whatever they hold; what is shown stops at a frame
    // that announces too much.
    void Show(Direction& d, quorl_wire::Direction which, std::size_t n) {
        quorl_wire::WirePackage about;
        // Taken once per read, so it tells when the bytes arrived here, not when they were sent
        // on.
        about.micros = NowMicros();
        about.connection = m_nNumber;
        about.direction = which;
        about.client = m_ClientName;
        about.backEnd = m_BackEndName;
        d.frames.Feed(d.buffer, n, about, [this](const quorl_wire::WirePackage& p) { Emit(p); });
    }

    void Emit(const quorl_wire::WirePackage& p) {
        // Recording does not depend on quiet, which silences only the printing. The flush below
        // makes each package visible at once even when the output is a pipe.
        if (m_Settings.recording) m_Settings.recording->Write(p);
        if (!m_Settings.quiet) std::cout << quorl_wire::Format(p, m_Settings.json) << (m_Settings.json ? "\n" : "") << std::flush;
    }

    void Close(const char* why) {
        // Closing the sockets aborts the other direction's pending operation, whose handler calls
        // Close again. The flag lets only the first reason be printed: a client that hangs up
        // gives "closed", not the abort that follows.
        if (m_bClosed) return;
        m_bClosed = true;
        std::cerr << "quorl-proxy: #" << m_nNumber << " ends: " << why << "\n";
        boost::system::error_code ignored;
        m_Client.close(ignored);
        m_BackEnd.close(ignored);
    }

    tcp::socket m_Client, m_BackEnd;
    tcp::resolver m_Resolver;
    uint32_t m_nNumber;
    const Settings& m_Settings;
    std::string m_ClientName, m_BackEndName;
    Direction m_Up, m_Down;
    bool m_bClosed = false;
};

// Accepts one client, then queues itself again, also after a failed accept; only an aborted one,
// as when the acceptor closes, ends the chain. The handler captures by reference, so the arguments
// must outlive io.run(). Numbers start at 1, and a failed accept uses none.
void Accept(tcp::acceptor& acceptor, boost::asio::io_context& io, const Settings& settings, uint32_t& count) {
    acceptor.async_accept([&](const boost::system::error_code& e, tcp::socket client) {
        if (!e) std::make_shared<Relay>(io, std::move(client), ++count, settings)->Start();
        if (e != boost::asio::error::operation_aborted) Accept(acceptor, io, settings, count);
    });
}

// "HOST:PORT" (the listening side) or "tcp://HOST:PORT" (a front).
bool Split(std::string text, std::string& host, std::string& port) {
    if (text.compare(0, 6, "tcp://") == 0) text = text.substr(6);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // "[::1]": the address without its brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // A number from 0 to 65535 (0 to listen on a free port): a larger one
    // would be taken modulo 65536, as another port.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 || std::stoul(port) > 65535)
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"quorl-proxy: a transparent proxy between DRAQ clients and a back end that prints every package."};
    std::string listen = "127.0.0.1:17101", to, record;
    Settings settings;
    app.add_option("--listen", listen, "HOST:PORT to accept clients on (port 0: any free port)")->capture_default_str();
    app.add_option("--to", to, "the back end, tcp://HOST:PORT (or HOST:PORT)")->required();
    app.add_option("--record", record, "also record both directions to this file (read it with quorl-dump)");
    app.add_flag("--json", settings.json, "print one JSON object per package and line");
    app.add_flag("-q,--quiet", settings.quiet, "print nothing per package (with --record)");
    app.set_version_flag("--version", "quorl-proxy " QUORL_VERSION_STRING);
    CLI11_PARSE(app, argc, argv);

    std::string listenHost, listenPort;
    if (!Split(listen, listenHost, listenPort)) {
        std::cerr << "quorl-proxy: --listen takes HOST:PORT, not \"" << listen << "\"\n";
        return 2;
    }
    if (!Split(to, settings.host, settings.port) || settings.port.find_first_not_of('0') == std::string::npos) {
        std::cerr << "quorl-proxy: --to takes tcp://HOST:PORT or HOST:PORT, not \"" << to << "\"\n";
        return 2;
    }
    quorl_wire::RecordingWriter writer;
    if (!record.empty()) {
        std::string error;
        if (!writer.Open(record, error)) {
            std::cerr << "quorl-proxy: " << error << "\n";
            return 1;
        }
        settings.recording = &writer;
    }
    try {
        boost::asio::io_context io;
        tcp::resolver resolver(io);
        const tcp::endpoint endpoint = *resolver.resolve(listenHost, listenPort).begin();
        tcp::acceptor acceptor(io, endpoint);
        const boost::asio::ip::address bound = acceptor.local_endpoint().address();
        // An IPv6 address in brackets, as a front names it.
        const std::string shown = bound.is_v6() ? "[" + bound.to_string() + "]" : bound.to_string();
        std::cerr << "quorl-proxy: listening on tcp://" << shown << ":" << acceptor.local_endpoint().port() << ", passing to "
                  << to << std::endl;
        uint32_t count = 0;
        Accept(acceptor, io, settings, count);
        boost::asio::signal_set stop(io, SIGINT, SIGTERM);
        stop.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
        io.run();
    } catch (const std::exception& e) {
        std::cerr << "quorl-proxy: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
