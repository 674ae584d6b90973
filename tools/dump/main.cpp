// quorl-dump: decodes what quorl-proxy recorded, or a pcap file of a TCP
// capture, package by package; filters by service and by field value; text
// or JSON Lines; and writes a recording out as a pcap file for Wireshark.

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "Capture.h"
#include "QuorlVextVersion.h"
#include "decode/PackageDecoder.h"
#include "decode/PackageLayout.h"

namespace {

// NAME=VALUE: some field of the package with that name shows that value.
struct FieldFilter {
    std::string name, value;
};

// Whether a --service prefix begins the name of some service, and a --field
// name is some field's: a filter that matches nothing is a mistyped name.
bool KnownService(const std::string& prefix) {
    if (quorl_decode::ServiceName(0, 0).compare(0, prefix.size(), prefix) == 0) return true;
    for (const quorl_decode::ServiceBody& b : quorl_decode::Bodies())
        if (quorl_decode::ServiceName(b.serviceNo, b.flowKind).compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}
bool KnownField(const std::string& name) {
    for (const quorl_decode::FieldEntry& e : quorl_decode::Dictionary())
        if (name == e.name) return true;
    return false;
}

bool Wanted(const quorl_wire::WirePackage& p, const std::vector<std::string>& services,
            const std::vector<FieldFilter>& fields) {
    if (services.empty() && fields.empty()) return true;
    if (!p.problem.empty()) return true;  // damage is always shown
    const quorl_decode::DecodedPackage d = quorl_decode::Decode(p.bytes.data(), p.bytes.size());
    for (const std::string& s : services) {
        // "OrderInsert" takes OrderInsertReq and OrderInsertRsp; "PrivateFlow" every private notification.
        if (d.service.compare(0, s.size(), s) != 0) return false;
    }
    for (const FieldFilter& f : fields) {
        bool found = false;
        for (const quorl_decode::DecodedField& x : d.fields)
            if (x.name == f.name && x.value == f.value) found = true;
        if (!found) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"quorl-dump: decodes a quorl-proxy recording or a pcap file of DRAQ traffic, package by package."};
    std::string input, pcapOut;
    bool json = false, pcap = false;
    std::vector<std::string> services, fieldTexts;
    app.add_option("file", input, "a recording of quorl-proxy --record, or a pcap file (-p)")->required();
    app.add_flag("-p,--pcap", pcap, "the file is a classic pcap capture of TCP (tcpdump -w)");
    app.add_option("--service", services, "only packages of this service (a prefix of its name: OrderInsert, PrivateFlow)");
    app.add_option("--field", fieldTexts, "only packages with this field value, NAME=VALUE (InstrumentID=cu2601)");
    app.add_flag("--json", json, "one JSON object per line");
    app.add_option("--write-pcap", pcapOut, "also write every package read as a pcap file (for Wireshark), whatever --service and --field select");
    app.set_version_flag("--version", "quorl-dump " QUORL_VERSION_STRING);
    CLI11_PARSE(app, argc, argv);

    std::vector<FieldFilter> fields;
    for (const std::string& t : fieldTexts) {
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::cerr << "quorl-dump: --field takes NAME=VALUE, not \"" << t << "\"\n";
            return 2;
        }
        fields.push_back({t.substr(0, eq), t.substr(eq + 1)});
        if (!KnownField(fields.back().name)) {
            std::cerr << "quorl-dump: --field " << fields.back().name << ": no field has that name\n";
            return 2;
        }
    }
    for (const std::string& s : services)
        if (s.empty() || !KnownService(s)) {
            std::cerr << "quorl-dump: --service \"" << s << "\": no service name begins so\n";
            return 2;
        }
    // The pcap file is truncated when it is opened: it must not be the file
    // being read, under this name or another (a link, another path).
    const bool writePcap = app.count("--write-pcap") > 0;
    if (writePcap && pcapOut.empty()) {
        std::cerr << "quorl-dump: --write-pcap \"\": no file named\n";
        return 2;
    }
    struct stat in {}, out {};
    if (writePcap && stat(input.c_str(), &in) == 0 && stat(pcapOut.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
        std::cerr << "quorl-dump: --write-pcap \"" << pcapOut << "\": that is the file read, " << input << "\n";
        return 2;
    }
    quorl_wire::PcapWriter writer;
    std::string error;
    if (writePcap && !writer.Open(pcapOut, error)) {
        std::cerr << "quorl-dump: " << error << "\n";
        return 1;
    }
    long shown = 0;
    auto sink = [&](const quorl_wire::WirePackage& p) {
        if (writePcap) writer.Write(p);
        if (!Wanted(p, services, fields)) return;
        ++shown;
        std::cout << quorl_wire::Format(p, json) << (json ? "\n" : "");
    };
    const bool ok = pcap ? quorl_wire::ReadPcap(input, sink, error) : quorl_wire::ReadRecording(input, sink, error);
    std::cout.flush();
    if (!ok) {
        std::cerr << "quorl-dump: " << error << "\n";
        return 1;
    }
    if (!json) std::cerr << "quorl-dump: " << shown << " packages\n";
    return 0;
}
