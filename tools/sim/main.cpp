// quorl-sim: a DRAQ trading and quotation back end on this machine.

#include <CLI/CLI.hpp>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <limits>
#include <string>

#include "mirelquorl/QuorlVextVersion.h"
#include "BusReplay.h"
#include "SimServer.h"
#include "SimHttp.h"
#include "SimLog.h"

namespace {
// CLI11 reads an empty number as 0, which is "any free port" here.
const CLI::Validator kPortGiven(
    [](const std::string& text) { return text.empty() ? std::string("a port number is wanted") : std::string(); }, "PORT");
}  // namespace

// Reads the command line into the option structs, turns the options kept as text into numbers,
// settles the panel's token, then builds the server, starts the panel if a port was given and
// stays in Run. Returns 0 once Run comes back, 2 for an empty --http-token, a StateError or a
// DataError, and 1 for the other failures handled below; a parse error leaves with the code CLI11
// picks.
int main(int argc, char** argv) {
    sim::Options options;
    CLI::App app{"quorl-sim: a DRAQ trading and market-data back end for development and tests.\n"
                 "Serves the trading library on one port and the market-data library on another;\n"
                 "accounts and reference data come from JSON files (see README.md)."};
    app.add_option("--host", options.host, "address to listen on")->capture_default_str();
    app.add_option("--trade-port", options.tradePort, "trading front port, 0 for any free port")
        ->capture_default_str()
        ->check(kPortGiven);
    app.add_option("--md-port", options.mdPort, "market-data front port, 0 for any free port")
        ->capture_default_str()
        ->check(kPortGiven);
    app.add_option("--accounts", options.accounts, "accounts file (default: the shipped data/accounts.json)");
    app.add_option("--reference", options.reference, "reference data file (default: the shipped data/reference.json)");
    // Held as text because the option takes a word as well as a number; the check below vets it
    // and the conversion waits until after the parse. The same goes for maxUnsent and replaySpeed.
    std::string quoteRate = "2";
    app.add_option("--quote-rate", quoteRate,
                   "quotes per instrument per second, 0 stops the generator, \"max\" pushes as fast as subscribers read")
        ->capture_default_str()
        ->check([](const std::string& text) -> std::string {
            // CLI11 takes an empty string from a check as acceptance and anything else as the
            // error to show.
            if (text == "max") return "";
            char* end = nullptr;
            // strtod stops at the first character it can't use, so "5x" leaves end at "x" and is
            // refused. Empty text leaves end at the terminator and would pass as 0, hence the
            // separate test for it.
            const double rate = strtod(text.c_str(), &end);
            // Beyond the panel's limit a rate is no rate a timer can keep: "max" is the fastest.
            if (text.empty() || *end != '\0' || !sim::IsQuoteRateNumber(rate))
                return "--quote-rate takes a number of quotes per second (0 to 1e6) or \"max\"";
            return "";
        });
    app.add_option("--seed", options.seed, "seed of the price random walk")->capture_default_str();
    app.add_option("--heartbeat", options.heartbeat, "heartbeat period in seconds: a heartbeat after half of it without output (at least every 60 s), a client silent for all of it closed (never before 120 s, the client libraries' period)")->capture_default_str()->check(CLI::Range(2, 3600));
    app.add_option("--trading-day", options.tradingDay, "trading day as yyyy-mm-dd (default: today)")
        ->check([](const std::string& text) -> std::string {
            return sim::IsDate(text) ? "" : "\"" + text + "\" is not a date (yyyy-mm-dd)";
        });
    app.add_option("--session-seconds", options.sessionSeconds, "open and close the markets at this period, 0 keeps them open")
        ->capture_default_str();
    app.add_option("--state", options.state,
                   "state file (SQLite): orders, trades, positions, accounts and flows survive a restart; "
                   "without it the state lives in memory");
    std::string maxUnsent = "64M";
    app.add_option("--max-unsent", maxUnsent, "close a session whose unsent output exceeds this many bytes (K, M, G suffixes)")
        ->capture_default_str()
        ->check([](const std::string& text) -> std::string {
            return sim::ParseSize(text) ? "" : "--max-unsent takes a size such as 65536, 512K or 64M (at least 64K)";
        });
    app.add_option("--replay", options.replay,
                   "push the recorded quotes of this CSV file in place of the random walk (columns: see README.md), or "
                   "those a bridge stored: nats://HOST:PORT/QUORL_MD?start=TIME&end=TIME");
    std::string replaySpeed = "1";
    app.add_option("--replay-speed", replaySpeed, "pace factor of --replay (2: twice as fast), \"max\" for as fast as possible")
        ->capture_default_str()
        ->check([](const std::string& text) -> std::string {
            if (text == "max") return "";
            char* end = nullptr;
            const double speed = strtod(text.c_str(), &end);
            // Written as !(speed > 0) so that NaN is refused along with zero and negative factors.
            // strtod also reads "inf", which isinf turns away: infinite speed is asked for with
            // "max".
            if (text.empty() || *end != '\0' || !(speed > 0) || std::isinf(speed))
                return "--replay-speed takes a factor above 0 or \"max\"";
            return "";
        });
    app.add_option("--drop-after", options.faults.dropAfter, "fault: close each session after N packages sent")->capture_default_str();
    app.add_flag("--silent", options.faults.silent, "fault: accept connections but never send or answer");
    app.add_option("--oversize-after", options.faults.oversizeAfter, "fault: after N packages, send a frame announcing 8189 bytes")
        ->capture_default_str();
    app.add_flag("--split-frames", options.faults.splitFrames, "fault: write frames in small random pieces");
    app.add_option("--delay-ms", options.faults.delayMs, "fault: hold every package this many milliseconds")->capture_default_str();
    // -1 stands for no panel. 0 can't, since it asks for any free port, and the range check below
    // keeps a negative number from being given.
    int httpPort = -1;
    sim::HttpOptions http;
    std::string httpTokenFile;
    app.add_option("--http", httpPort, "serve the web panel, its JSON API and /metrics on this port (0 for any free port); off by default")
        ->check(kPortGiven)
        ->check(CLI::Range(0, 65535));
    app.add_option("--http-host", http.host, "address the web panel listens on")->capture_default_str();
    // The option is kept so that --http-token-file can exclude it: giving both is a parse error,
    // and so the file never overwrites a token from the command line.
    auto* token = app.add_option("--http-token", http.token,
                                 "every steering request of the web panel must carry this token (Authorization: Bearer); "
                                 "reads stay open on loopback");
    app.add_option("--http-token-file", httpTokenFile, "as --http-token, with the token read from this file (first line), "
                   "so that it does not show in the process list")
        ->excludes(token);
    std::string logLevel = "info";
    app.add_option("--log-level", logLevel, "what goes to standard error: off, error, warning, info (sessions, logins, "
                   "orders, fills, cancels, refusals, faults) or debug")
        ->capture_default_str()
        ->check(CLI::IsMember({"off", "error", "warning", "info", "debug", "trace"}));
    app.set_version_flag("--version", "quorl-sim " QUORL_VERSION_STRING);
    // The macro returns from main by itself on a parse error, and also after --help and --version,
    // so what follows runs with options that passed their checks.
    CLI11_PARSE(app, argc, argv);
    quorl::SetLogName("sim");
    quorl::SetLog(quorl::LogLevelByName(logLevel.c_str()), nullptr, nullptr);
    // The texts need no error handling here, the checks having refused what can't be converted.
    // "max" becomes infinity for the replay speed but a constant of the server's for the quote
    // rate.
    options.maxUnsent = sim::ParseSize(maxUnsent);
    options.replaySpeed = replaySpeed == "max" ? std::numeric_limits<double>::infinity() : strtod(replaySpeed.c_str(), nullptr);
    options.quoteRate = quoteRate == "max" ? sim::kQuotesAsFastAsPossible : strtod(quoteRate.c_str(), nullptr);

    if (!httpTokenFile.empty()) {
        std::ifstream in(httpTokenFile);
        if (!in) {
            std::cerr << "quorl-sim: --http-token-file: " << httpTokenFile << " cannot be opened" << std::endl;
            return 1;
        }
        // One line is read; the rest of the file is ignored. A line without a newline at its end
        // still counts, as reaching the end of the file after some characters doesn't make the
        // stream test false.
        std::getline(in, http.token);
        // A file written on another system may end its line with "\r".
        while (!http.token.empty() && isspace(static_cast<unsigned char>(http.token.back()))) http.token.pop_back();
        // An empty file fails the getline; a first line that is blank reads well but is empty once
        // trimmed. Both are refused, so that asking for a token never ends in running without one.
        if (!in || http.token.empty()) {
            std::cerr << "quorl-sim: --http-token-file: " << httpTokenFile << " holds no token" << std::endl;
            return 1;
        }
    }
    // An empty token would leave steering open while the command line asks for a token.
    if (app.count("--http-token") && http.token.empty()) {
        std::cerr << "quorl-sim: --http-token: empty; give a token, or leave the option out" << std::endl;
        return 2;
    }
    // By now the token may come from either option, so one test covers both. The host has to be
    // looked up by count, because its default may be filled in without the user having given it.
    if (httpPort < 0 && (!http.token.empty() || app.count("--http-host"))) {
        std::cerr << "quorl-sim: --http-host and --http-token need --http PORT" << std::endl;
        return 1;
    }

    try {
        if (options.replay.compare(0, 7, "nats://") == 0) {
            // Parsed here rather than on first use, inside the try, so that an exception over the
            // address ends the program with a message before a server exists.
            const sim::BusReplaySource source = sim::ParseBusReplay(options.replay);
            // Cleared so that the server doesn't take the address for the path of a CSV file; the
            // source set next replaces it.
            options.replay.clear();
            // The lambda holds its own copy of source, whose block ends before the server is
            // built. The stored quotes are loaded when the function is called, with the caller's
            // test of which names are known.
            options.replaySource = [source](const std::function<bool(const std::string&)>& known) {
                return sim::LoadBusReplay(source, known);
            };
        }
        // Declared before the panel, which is given a reference to it: locals are destroyed in
        // reverse order, so the panel goes first, also when an exception unwinds the block.
        sim::SimServer server(options);
        std::unique_ptr<sim::SimHttp> panel;
        if (httpPort >= 0) {
            // The cast loses nothing, since the option's range check holds the port to 0..65535.
            http.port = static_cast<unsigned short>(httpPort);
            panel.reset(new sim::SimHttp(server, http));
            panel->Start();
        }
        std::cout << "quorl-sim serving\n"
                  << "  trading front:     " << server.TradeFront() << "\n"
                  << "  market-data front: " << server.MdFront() << "\n";
        if (panel) std::cout << "  web panel:         " << panel->Url() << "\n";
        // Run may go on for as long as the program lives, and output to a pipe would sit in the
        // buffer meanwhile; a script waiting for these lines needs the flush.
        std::cout << std::flush;
        server.Run();
    } catch (const sim::StateError& e) {
        // The log is flushed first so that the lines leading up to the error come before it. This
        // handler must stand ahead of the one for std::exception, from which StateError derives,
        // or the exit code would be 1.
        sim::FlushLog();
        std::cerr << "quorl-sim: " << e.what() << std::endl;
        return 2;
    } catch (const sim::DataError& e) {
        sim::FlushLog();
        std::cerr << "quorl-sim: " << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        sim::FlushLog();
        std::cerr << "quorl-sim: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
