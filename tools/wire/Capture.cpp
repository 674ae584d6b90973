/*
 * Reads and writes wire traffic in two file formats, the proxy's own recording and classic pcap,
 * with WirePackage as the common currency: readers hand packages to a sink, writers take them one
 * at a time. A pcap goes down through link, IPv4 and TCP headers to a Reassembler, which orders
 * the bytes of each direction and feeds them to that direction's FrameCutter, which calls the
 * sink. The pcap writer goes the other way and makes up a TCP connection around the packages. A
 * writer must be opened before Write has an effect, and packages that carry a problem are not
 * written. Format turns a package into text or JSON for display.
 */
#include "Capture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "bml/BMLWire.h"
#include "decode/PackageDecoder.h"
#include "net/FrameStream.h"

namespace quorl_wire {
namespace {

// Eight characters without a terminator, so it is compared and written by sizeof and not as a C
// string. With the four-byte version after it, the file header is 12 bytes.
const char kMagic[8] = {'Q', 'U', 'O', 'R', 'L', 'R', 'E', 'C'};
const uint32_t kVersion = 1;

// Appends the low bytes of v, most significant first: Put(out, 258, 4) adds 00 00 01 02. Higher
// bytes that don't fit are dropped.
void Put(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
// The reverse of Put, for up to eight bytes. The caller must have made sure that many are there.
uint64_t Get(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}
// The last byte is widened before its shift: as an int, a value of 0x80 or more would be moved
// into the sign bit.
uint32_t Little32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

std::string Endpoint(const unsigned char* ip, uint16_t port) {
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3], port);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- recordings

namespace {
// A file for the owner alone: recordings and captures hold what went over
// the wire, logins and passwords included.
// A file of another owner, or no plain file (/dev/null, a pipe), keeps its mode.
FILE* OpenPrivate(const std::string& path) {
    // No O_TRUNC: an existing file keeps its contents until its kind and owner are known. The mode
    // given here applies to a new file alone, which is why an existing one gets fchmod below.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok && S_ISREG(info.st_mode)) {
        if (info.st_uid == geteuid()) (void)fchmod(fd, 0600);
        // Emptied after the mode has been narrowed and before anything is written. Pipes and
        // devices skip this, since ftruncate would fail on them.
        ok = ftruncate(fd, 0) == 0;
    }
    FILE* f = ok ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        // close may set errno itself, and the callers build their message from it.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}
}  // namespace

RecordingWriter::~RecordingWriter() {
    if (m_pFile) fclose(m_pFile);
}

bool RecordingWriter::Open(const std::string& path, std::string& error) {
    m_pFile = OpenPrivate(path);
    if (!m_pFile) {
        error = path + ": " + strerror(errno);
        return false;
    }
    std::string header(kMagic, sizeof kMagic);
    Put(header, kVersion, 4);
    fwrite(header.data(), 1, header.size(), m_pFile);
    // Flushed at once, so that a recording without packages already reads as a valid, empty one.
    fflush(m_pFile);
    return true;
}

// A record is 17 bytes of head (time 8, connection 4, direction 1, length 4) and then the package,
// so 100 bytes of package take 117. ReadRecording relies on this layout; a change to it needs a
// new kVersion. The endpoints' addresses are not kept.
void RecordingWriter::Write(const WirePackage& p) {
    if (!m_pFile || !p.problem.empty()) return;
    std::string record;
    Put(record, p.micros, 8);
    Put(record, p.connection, 4);
    Put(record, p.direction, 1);
    Put(record, p.bytes.size(), 4);
    record += p.bytes;
    fwrite(record.data(), 1, record.size(), m_pFile);
    fflush(m_pFile);  // a killed proxy leaves whole records behind
}

// True when the file ends exactly between two records. On false, error says why, and the packages
// before the damage have already gone to the sink.
bool ReadRecording(const std::string& path, const PackageSink& sink, std::string& error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
    unsigned char header[12];
    if (fread(header, 1, sizeof header, f) != sizeof header || memcmp(header, kMagic, sizeof kMagic) != 0) {
        error = path + ": not a quorl-proxy recording";
        return false;
    }
    if (Get(header + 8, 4) != kVersion) {
        error = path + ": recording version " + std::to_string(Get(header + 8, 4)) + " is not supported";
        return false;
    }
    for (uint64_t index = 0;; ++index) {
        unsigned char head[17];
        const std::size_t got = fread(head, 1, sizeof head, f);
        if (got == 0) return true;
        WirePackage p;
        if (got == sizeof head) {
            p.micros = Get(head, 8);
            p.connection = static_cast<uint32_t>(Get(head + 8, 4));
            p.direction = head[12] ? TO_CLIENT : TO_BACK_END;
            const uint64_t n = Get(head + 13, 4);
            // Checked before the resize, so that a damaged length can't ask for up to 4 GiB. A
            // length of 0 passes: fread then returns 0, which equals n.
            if (n <= quorl::FRAME_PACKAGE_MAX) {
                p.bytes.resize(n);
                if (fread(&p.bytes[0], 1, n, f) == n) {
                    sink(p);
                    continue;
                }
            } else {
                error = path + ": record " + std::to_string(index) + " claims " + std::to_string(n) + " bytes";
                return false;
            }
        }
        // Reached when either the head or the package bytes run out before their full length.
        error = path + ": cut short in record " + std::to_string(index);
        return false;
    }
}

// ---------------------------------------------------------------- frames

void FrameCutter::Feed(const char* data, std::size_t count, const WirePackage& about, const PackageSink& sink) {
    // Once a length has been refused there is no telling where the next frame begins, so later
    // bytes of this direction are ignored until the cutter is replaced.
    if (m_bBroken) return;
    WirePackage p = about;
    // The assembly buffer belongs to the cutter and outlasts the call, so each direction needs its
    // own. A package carries the time and addresses in `about` of the call that handed it out.
    const quorl::FrameResult r = quorl::CutFrames(m_Assembly, m_nAssembled, data, static_cast<unsigned int>(count),
                                                  [&](const char* package, unsigned int length) {
                                                      p.bytes.assign(package, length);
                                                      sink(p);
                                                      return 0;
                                                  });
    if (r == quorl::FRAMES_TOO_LARGE) {
        m_bBroken = true;
        // p may still hold the package cut just before; the notice goes out with the connection
        // and direction but without bytes.
        p.bytes.clear();
        p.problem = "a frame announces more than 8188 bytes: the rest of this direction is not cut";
        sink(p);
    }
}

// ---------------------------------------------------------------- pcap reading

namespace {

// One direction of a connection, put back in order and cut into frames.
struct HalfStream {
    bool started = false;
    uint32_t base = 0;  // the sequence number of the direction's first byte
    // The first byte not yet fed to the cutter. What lies before it counts as had.
    uint32_t next = 0;
    // Out of order, by offset from base: ordered across a wrap of the
    // sequence numbers.
    std::map<uint32_t, std::string> pending;
    // The sum of the sizes in pending, kept in step with each insertion and removal; it bounds the
    // memory held and is reported with a gap.
    std::size_t pendingBytes = 0;
    FrameCutter frames;
};

// Both endpoints as "ip:port" text. The number is what tells connections apart in the output.
struct Connection {
    uint32_t number = 0;
    std::string client, backEnd;
    HalfStream toBackEnd, toClient;
};

class Reassembler {
public:
    explicit Reassembler(const PackageSink& sink) : m_Sink(sink) {}

    // Takes one TCP segment, finds or makes its connection, and passes the payload to Take for the
    // direction it belongs to.
    void Segment(uint64_t micros, const unsigned char* srcIp, uint16_t srcPort, const unsigned char* dstIp,
                 uint16_t dstPort, uint32_t seq, uint8_t flags, const unsigned char* payload, std::size_t length) {
        const std::string src = Endpoint(srcIp, srcPort), dst = Endpoint(dstIp, dstPort);
        // The lesser text goes first, so both directions give the same key.
        const std::string key = src < dst ? src + "|" + dst : dst + "|" + src;
        const bool syn = flags & 0x02, ack = flags & 0x10;
        auto it = m_Connections.find(key);
        // A SYN without ACK from the side known as back end means the roles have changed, so the
        // entry is replaced under a new number. From the known client it keeps the entry, and the
        // SYN branch below restarts the direction.
        if (it == m_Connections.end() || (syn && !ack && it->second.client != src)) {
            // Before the entry is overwritten, as its pending bytes go with it.
            if (it != m_Connections.end()) NoteGaps(it->second);
            // A new connection; the side that opens it is the client, or
            // without a handshake in the capture, the side of the higher port.
            Connection c;
            c.number = ++m_nConnections;
            // A SYN comes from the client and a SYN with ACK from the back end. Without either, a
            // segment from port 52000 to 17001 makes its source the client.
            const bool srcIsClient = syn ? !ack : srcPort > dstPort;
            c.client = srcIsClient ? src : dst;
            c.backEnd = srcIsClient ? dst : src;
            it = m_Connections.insert_or_assign(key, std::move(c)).first;
        }
        Connection& c = it->second;
        const bool toBackEnd = src == c.client;
        HalfStream& h = toBackEnd ? c.toBackEnd : c.toClient;
        if (syn) {
            NoteGap(c, toBackEnd, h);  // the address's earlier connection ends here (and its pending bytes)
            h.started = true;
            // The SYN takes up one sequence number: after a SYN of 1000 the first byte is 1001.
            // The fresh cutter drops a half-assembled frame and a broken state alike.
            h.base = h.next = seq + 1;
            h.frames = FrameCutter();
            return;
        }
        if (length == 0) return;
        // The capture began in mid-connection, so the first segment with data sets the start;
        // bytes from before it that turn up later are discarded as already had.
        if (!h.started) {
            h.started = true;
            h.base = h.next = seq;
        }
        Take(micros, c, toBackEnd, h, seq, std::string(reinterpret_cast<const char*>(payload), length));
    }

    // The directions whose bytes stopped at a gap the capture never filled
    // (a packet it lost): what came after the gap could not be cut into
    // frames. Empty when there is none.
    std::string Gaps() {
        for (auto& entry : m_Connections) NoteGaps(entry.second);
        return m_Gaps;
    }

private:
    // A direction that stops at a gap, said once: when its connection ends
    // (the address is used again) or when the capture does.
    void NoteGap(const Connection& c, bool toBackEnd, HalfStream& h) {
        if (h.pending.empty()) return;
        // Counts the first gap alone. With base 1001, next 1101 and the first pending offset 300,
        // the gap is 300 - 100 = 200 bytes.
        const uint32_t missing = h.pending.begin()->first - (h.next - h.base);
        m_Gaps += std::string(m_Gaps.empty() ? "" : "; ") + "connection " + std::to_string(c.number) + " (" +
                  (toBackEnd ? c.client + " -> " + c.backEnd : c.backEnd + " -> " + c.client) + "): " +
                  std::to_string(missing) + " bytes missing from the capture, the " + std::to_string(h.pendingBytes) +
                  " captured after them not decoded";
        // Emptied so that a later call finds nothing and the gap isn't reported twice.
        h.pending.clear();
        h.pendingBytes = 0;
    }
    void NoteGaps(Connection& c) {
        NoteGap(c, true, c.toBackEnd);
        NoteGap(c, false, c.toClient);
    }

    void Take(uint64_t micros, const Connection& c, bool toBackEnd, HalfStream& h, uint32_t seq, std::string data) {
        // The signed difference holds across the wrap of sequence numbers: seq 5 against next
        // 4294967290 gives 11 ahead, not a huge step back.
        const int32_t ahead = static_cast<int32_t>(seq - h.next);
        if (ahead > 0) {
            // Out of order: kept until the gap is filled, within a bound.
            const uint32_t offset = seq - h.base;
            // Past 64 MiB a segment is dropped, and its bytes stay missing unless they are sent
            // again. Of two segments at one offset the first is kept.
            if (h.pendingBytes + data.size() <= (64u << 20) && h.pending.count(offset) == 0) {
                h.pendingBytes += data.size();
                h.pending.emplace(offset, std::move(data));
            }
            return;
        }
        // -ahead is the number of bytes already had. With next 1100, a segment of 80 bytes at 1050
        // loses its first 50; the other 30 are fed and next becomes 1130.
        if (static_cast<uint32_t>(-ahead) >= data.size()) return;  // a retransmission of what was had
        data.erase(0, static_cast<std::size_t>(-ahead));
        Feed(micros, c, toBackEnd, h, data);
        h.next += static_cast<uint32_t>(data.size());
        // The new bytes may have closed the gap. Pending segments are taken in order until one
        // starts beyond next; those overlapping what was fed are trimmed, those wholly covered are
        // dropped.
        while (!h.pending.empty()) {
            auto first = h.pending.begin();
            const int32_t gap = static_cast<int32_t>(h.base + first->first - h.next);
            if (gap > 0) break;
            std::string later = std::move(first->second);
            h.pendingBytes -= later.size();
            h.pending.erase(first);
            if (static_cast<uint32_t>(-gap) >= later.size()) continue;
            later.erase(0, static_cast<std::size_t>(-gap));
            // The time passed on is that of the segment that filled the gap, as the pending ones
            // don't keep their own.
            Feed(micros, c, toBackEnd, h, later);
            h.next += static_cast<uint32_t>(later.size());
        }
    }

    void Feed(uint64_t micros, const Connection& c, bool toBackEnd, HalfStream& h, const std::string& data) {
        WirePackage about;
        about.micros = micros;
        about.connection = c.number;
        about.direction = toBackEnd ? TO_BACK_END : TO_CLIENT;
        about.client = c.client;
        about.backEnd = c.backEnd;
        h.frames.Feed(data.data(), data.size(), about, m_Sink);
    }

    // A reference, so the sink must outlive the reassembler.
    const PackageSink& m_Sink;
    std::string m_Gaps;
    std::map<std::string, Connection> m_Connections;
    uint32_t m_nConnections = 0;
};

}  // namespace

// Walks the packets and skips those that aren't whole IPv4 TCP segments. False doesn't mean that
// nothing was read: a cut file or missing bytes also fill error, after the packages found have
// gone to the sink. error must come in empty, since the result at the end of the file is whether
// it still is.
bool ReadPcap(const std::string& path, const PackageSink& sink, std::string& error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
    unsigned char header[24];
    if (fread(header, 1, sizeof header, f) != sizeof header) {
        error = path + ": not a pcap file";
        return false;
    }
    // Read as little-endian whatever the file's order, so the magic itself shows whether the other
    // fields must be swapped. The second value of each pair marks timestamps in nanoseconds.
    const uint32_t magic = Little32(header);
    bool swapped, nanos;
    if (magic == 0xa1b2c3d4u || magic == 0xa1b23c4du) {
        swapped = false;
        nanos = magic == 0xa1b23c4du;
    } else if (magic == 0xd4c3b2a1u || magic == 0x4d3cb2a1u) {
        swapped = true;
        nanos = magic == 0x4d3cb2a1u;
    } else {
        error = path + ": not a classic pcap file (pcapng files can be converted with editcap -F pcap)";
        return false;
    }
    auto u32 = [swapped](const unsigned char* p) { return swapped ? static_cast<uint32_t>(Get(p, 4)) : Little32(p); };
    const uint32_t linkType = u32(header + 20) & 0xffff;
    // BSD loopback, Ethernet, raw IP, Linux cooked capture and raw IPv4. The two raw types have no
    // link header, so for them skip stays 0 below.
    if (linkType != 0 && linkType != 1 && linkType != 101 && linkType != 113 && linkType != 228) {
        error = path + ": link type " + std::to_string(linkType) + " is not supported";
        return false;
    }
    Reassembler reassembler(sink);
    std::vector<unsigned char> packet;
    // TCP packets the capture kept in part: their bytes are missing.
    uint64_t keptInPart = 0;
    for (uint64_t index = 0;; ++index) {
        unsigned char record[16];
        const std::size_t got = fread(record, 1, sizeof record, f);
        if (got != sizeof record) {
            // The packages before stand; what could not be read is said.
            if (got != 0) error = path + ": cut short in packet " + std::to_string(index);
            if (keptInPart)
                error += (error.empty() ? path + ": " : "; ") + std::to_string(keptInPart) +
                         " packets kept in part (the capture's snapshot length): their bytes are missing (capture with -s 0)";
            const std::string gaps = reassembler.Gaps();
            if (!gaps.empty()) error += (error.empty() ? path + ": " : "; ") + gaps;
            return error.empty();
        }
        const uint32_t captured = u32(record + 8);
        // A length above 64 MiB is taken as damage before memory is set aside for it.
        if (captured > (1u << 26)) {
            error = path + ": damaged record header";
            return false;
        }
        packet.resize(captured);
        if (captured && fread(packet.data(), 1, captured, f) != captured) {
            error = path + ": cut short in packet " + std::to_string(index);
            return false;
        }
        // Widened before the multiplication, which would overflow 32 bits. In a nanosecond file, 1
        // s and 2500000 ns give 1002500.
        const uint64_t micros = uint64_t(u32(record)) * 1000000 + (nanos ? u32(record + 4) / 1000 : u32(record + 4));
        const unsigned char* p = packet.data();
        std::size_t n = captured;
        // Kept in part: if it is too short to be read as TCP, it is counted
        // as such all the same.
        const bool cut = u32(record + 12) > captured;
        // Counts the packet if the capture shortened it; one that was short on the wire is passed
        // over in silence.
        auto tooShort = [&] { keptInPart += cut ? 1 : 0; };
        // Down to the IPv4 header.
        std::size_t skip = 0;
        if (linkType == 1) {
            if (n < 14) {
                tooShort();
                continue;
            }
            uint16_t type = static_cast<uint16_t>(Get(p + 12, 2));
            skip = 14;
            // The tag puts four bytes in front of the real type, which moves from byte 12 to byte
            // 16 and the IP header from 14 to 18.
            if (type == 0x8100 && n >= 18) {  // one VLAN tag
                type = static_cast<uint16_t>(Get(p + 16, 2));
                skip = 18;
            }
            if (type != 0x0800) continue;
        } else if (linkType == 113) {
            if (n < 16) {
                tooShort();
                continue;
            }
            if (Get(p + 14, 2) != 0x0800) continue;
            skip = 16;
        } else if (linkType == 0) {
            if (n < 4) {
                tooShort();
                continue;
            }
            // The four bytes of address family aren't looked at; the version test below sorts out
            // what isn't IPv4.
            skip = 4;
        }
        if (n < skip + 20) {
            tooShort();
            continue;
        }
        p += skip;
        n -= skip;
        if ((p[0] >> 4) != 4) continue;
        // The low half of the byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
        const std::size_t ipHeader = (p[0] & 15u) * 4u;
        // The length comes from the header and not from n, because Ethernet pads short frames: a
        // 40-byte packet arrives with 46 bytes, and the last 6 would pass for payload.
        const std::size_t ipLength = static_cast<std::size_t>(Get(p + 2, 2));
        if (ipHeader < 20 || ipLength < ipHeader || p[9] != 6) continue;
        if (ipLength > n) {
            // Kept in part by the capture, or damaged: nothing of it is used.
            tooShort();
            continue;
        }
        // The mask covers the more-fragments bit and the offset but leaves out don't-fragment,
        // 0x4000, which whole packets often carry.
        if ((Get(p + 6, 2) & 0x3fff) != 0) continue;  // fragments are not put back together
        const unsigned char* tcp = p + ipHeader;
        const std::size_t tcpLength = ipLength - ipHeader;
        if (tcpLength < 20) continue;
        const std::size_t tcpHeader = (tcp[12] >> 4) * 4u;
        if (tcpHeader < 20 || tcpHeader > tcpLength) continue;
        reassembler.Segment(micros, p + 12, static_cast<uint16_t>(Get(tcp, 2)), p + 16, static_cast<uint16_t>(Get(tcp + 2, 2)),
                            static_cast<uint32_t>(Get(tcp + 4, 4)), tcp[13], tcp + tcpHeader, tcpLength - tcpHeader);
    }
}

// ---------------------------------------------------------------- pcap writing

struct PcapWriter::Flow {
    unsigned char clientIp[4], backEndIp[4];
    uint16_t clientPort, backEndPort;
    // The next sequence number of each side, which is also what the other side acknowledges.
    uint32_t clientSeq, backEndSeq;
};
struct PcapWriter::Flows {
    std::map<uint32_t, Flow> byConnection;
};

namespace {
// Takes a dotted IPv4 address and a port. On false neither output has been touched, and the caller
// must fill them in.
bool ParseEndpoint(const std::string& text, unsigned char ip[4], uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    in_addr a;
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1) return false;
    memcpy(ip, &a, 4);
    port = static_cast<uint16_t>(atoi(text.c_str() + colon + 1));
    return true;
}
// Little-endian, unlike Put, to match the magic written in Open: 258 becomes 02 01 00 00. The
// packets inside keep network order and go through Put.
void PutLittle(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
}  // namespace

PcapWriter::~PcapWriter() {
    if (m_pFile) fclose(m_pFile);
    delete m_pFlows;
}

bool PcapWriter::Open(const std::string& path, std::string& error) {
    m_pFile = OpenPrivate(path);
    if (!m_pFile) {
        error = path + ": " + strerror(errno);
        return false;
    }
    // Made once the file is open, and freed by the destructor. Write tests m_pFile alone, so the
    // two must be set together.
    m_pFlows = new Flows;
    std::string header;
    PutLittle(header, 0xa1b2c3d4u);
    header += std::string("\x02\x00\x04\x00", 4);  // version 2.4
    PutLittle(header, 0);                            // time zone
    PutLittle(header, 0);                            // accuracy
    PutLittle(header, 262144);                       // snap length
    PutLittle(header, 1);                            // Ethernet
    fwrite(header.data(), 1, header.size(), m_pFile);
    return true;
}

// Writes one packet with its pcap record header. It reads the flow's sequence numbers but doesn't
// advance them; the caller does that after the call.
void PcapWriter::Segment(uint64_t micros, const Flow& flow, bool toBackEnd, uint8_t flags, const std::string& payload) {
    std::string ip;
    // Both headers without options. The field has 16 bits, so the payload must not exceed 65495
    // bytes.
    const std::size_t total = 20 + 20 + payload.size();
    ip += '\x45';
    ip += '\0';
    Put(ip, total, 2);
    Put(ip, 0, 2);
    Put(ip, 0x4000, 2);  // don't fragment
    ip += '\x40';        // TTL 64
    ip += '\x06';        // TCP
    Put(ip, 0, 2);       // checksum, below
    ip.append(reinterpret_cast<const char*>(toBackEnd ? flow.clientIp : flow.backEndIp), 4);
    ip.append(reinterpret_cast<const char*>(toBackEnd ? flow.backEndIp : flow.clientIp), 4);
    // The ones' complement sum of the header's ten 16-bit words, taken while the checksum field is
    // still zero. Carries are folded back in, so 0x1fffe becomes 0xffff, and the complement is
    // stored.
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += (uint8_t(ip[i]) << 8) | uint8_t(ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    ip[10] = static_cast<char>((~sum >> 8) & 0xff);
    ip[11] = static_cast<char>(~sum & 0xff);
    Put(ip, toBackEnd ? flow.clientPort : flow.backEndPort, 2);
    Put(ip, toBackEnd ? flow.backEndPort : flow.clientPort, 2);
    Put(ip, toBackEnd ? flow.clientSeq : flow.backEndSeq, 4);
    // Without the ACK flag, as in the opening SYN, the field stays 0.
    Put(ip, (flags & 0x10) ? (toBackEnd ? flow.backEndSeq : flow.clientSeq) : 0, 4);
    ip += '\x50';  // header of 20 bytes
    ip += static_cast<char>(flags);
    Put(ip, 65535, 2);
    Put(ip, 0, 4);  // checksum (not computed) and urgent pointer
    ip += payload;
    std::string frame(12, '\0');  // made-up MAC addresses
    frame += std::string("\x08\x00", 2);  // IPv4
    frame += ip;
    std::string record;
    PutLittle(record, static_cast<uint32_t>(micros / 1000000));
    PutLittle(record, static_cast<uint32_t>(micros % 1000000));
    // Captured and original length are the same, so a reader doesn't take the packet for one kept
    // in part.
    PutLittle(record, static_cast<uint32_t>(frame.size()));
    PutLittle(record, static_cast<uint32_t>(frame.size()));
    fwrite(record.data(), 1, record.size(), m_pFile);
    fwrite(frame.data(), 1, frame.size(), m_pFile);
}

void PcapWriter::Write(const WirePackage& p) {
    if (!m_pFile || !p.problem.empty()) return;
    auto it = m_pFlows->byConnection.find(p.connection);
    // The first package of a connection number makes up the handshake, so that a reader learns
    // from it who is client and where each stream starts.
    if (it == m_pFlows->byConnection.end()) {
        Flow f;
        if (!ParseEndpoint(p.client, f.clientIp, f.clientPort)) {
            // Packages read from a recording carry no addresses and end up here. Loopback and a
            // port derived from the number keep connections apart: number 3 gets 40003, and the
            // highest port is 59999.
            memcpy(f.clientIp, "\x7f\x00\x00\x01", 4);
            f.clientPort = static_cast<uint16_t>(40000 + p.connection % 20000);
        }
        if (!ParseEndpoint(p.backEnd, f.backEndIp, f.backEndPort)) {
            memcpy(f.backEndIp, "\x7f\x00\x00\x01", 4);
            f.backEndPort = 17001;
        }
        f.clientSeq = 1000;
        f.backEndSeq = 5000;
        Segment(p.micros, f, true, 0x02, {});  // SYN
        // Added after the SYN has been written with 1000, as it takes up one number; data then
        // starts at 1001, and at 5001 from the back end.
        f.clientSeq += 1;
        Segment(p.micros, f, false, 0x12, {});  // SYN, ACK
        f.backEndSeq += 1;
        Segment(p.micros, f, true, 0x10, {});  // ACK
        it = m_pFlows->byConnection.emplace(p.connection, f).first;
    }
    Flow& f = it->second;
    std::string frame;
    // Puts back the length prefix that cutting removed: a package of 100 bytes becomes 104 bytes
    // of payload, and the sequence number must advance by all 104.
    Put(frame, p.bytes.size(), 4);
    frame += p.bytes;
    const bool toBackEnd = p.direction == TO_BACK_END;
    Segment(p.micros, f, toBackEnd, 0x18, frame);  // PSH, ACK
    (toBackEnd ? f.clientSeq : f.backEndSeq) += static_cast<uint32_t>(frame.size());
}

}  // namespace quorl_wire

namespace quorl_wire {

// Gives one JSON object without a newline, or text headed by time, connection number and
// direction. The time is in the zone of the machine that formats, not of the one that captured.
std::string Format(const WirePackage& p, bool json) {
    const time_t seconds = static_cast<time_t>(p.micros / 1000000);
    tm local;
    localtime_r(&seconds, &local);
    char stamp[48];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char micros[16];
    // Padded to six digits, or 42 microseconds would read as .42.
    snprintf(micros, sizeof micros, ".%06u", static_cast<unsigned>(p.micros % 1000000));
    const std::string time = std::string(stamp) + micros;
    const char* arrow = p.direction == TO_BACK_END ? "client -> back end" : "back end -> client";
    if (json) {
        std::string out = "{\"time\":" + quorl_decode::JsonString(time) + ",\"connection\":" + std::to_string(p.connection) +
                          ",\"direction\":" + quorl_decode::JsonString(p.direction == TO_BACK_END ? "to back end" : "to client");
        if (!p.client.empty()) out += ",\"client\":" + quorl_decode::JsonString(p.client);
        if (!p.backEnd.empty()) out += ",\"backEnd\":" + quorl_decode::JsonString(p.backEnd);
        // A problem takes the place of the package, there being no bytes to decode.
        if (!p.problem.empty()) return out + ",\"problem\":" + quorl_decode::JsonString(p.problem) + "}";
        const std::string package = quorl_decode::ToJson(quorl_decode::Decode(p.bytes.data(), p.bytes.size()));
        return out + ",\"package\":" + package + "}";
    }
    std::string out = time + " #" + std::to_string(p.connection) + " " + arrow;
    if (!p.client.empty()) out += " (" + p.client + " / " + p.backEnd + ")";
    if (!p.problem.empty()) return out + ": " + p.problem + "\n";
    return out + ": " + quorl_decode::ToText(quorl_decode::Decode(p.bytes.data(), p.bytes.size()));
}

}  // namespace quorl_wire
