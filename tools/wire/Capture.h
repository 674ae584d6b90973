#ifndef TOOLS_WIRE_CAPTURE_H
#define TOOLS_WIRE_CAPTURE_H

// Packages seen on the wire, as quorl-proxy records them and quorl-dump
// reads them back: from a recording, or from a classic pcap file of a TCP
// capture, each direction of each connection reassembled and cut into
// frames.
//
// The recording format (all numbers big-endian):
//   header  8 bytes "QUORLREC", 4 bytes version (1)
//   record  8 bytes time (microseconds since 1970), 4 bytes connection
//           number, 1 byte direction (0 client to back end, 1 back end to
//           client), 4 bytes length N, N bytes of the package (the frame
//           without its 4-byte length)
// A record cut short at the end of the file (the proxy was killed) is
// reported and the records before it are kept.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "net/FrameStream.h"

namespace quorl_wire {

enum Direction : uint8_t { TO_BACK_END = 0, TO_CLIENT = 1 };

struct WirePackage {
    uint64_t micros = 0;
    uint32_t connection = 0;
    Direction direction = TO_BACK_END;
    std::string client;    // "host:port" when known
    std::string backEnd;   // "host:port" when known
    std::string bytes;     // the package, without the frame's length
    std::string problem;   // set instead of bytes for a stream that cannot be cut (oversized frame)
};

using PackageSink = std::function<void(const WirePackage&)>;

// Cuts one direction of a connection into packages as its bytes come: each
// goes to the sink in a copy of `about` with its bytes. A frame announcing
// more than a package can hold goes once as a problem, and the rest of the
// direction is not cut.
class FrameCutter {
public:
    void Feed(const char* data, std::size_t count, const WirePackage& about, const PackageSink& sink);

private:
    char m_Assembly[quorl::FRAME_BUFFER_SIZE];
    unsigned int m_nAssembled = 0;
    bool m_bBroken = false;
};

class RecordingWriter {
public:
    RecordingWriter() = default;
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    // false with error set when the file cannot be created.
    bool Open(const std::string& path, std::string& error);
    void Write(const WirePackage& package);

private:
    FILE* m_pFile = nullptr;
};

// Reads a recording: false with error set when it is not one (or cut short;
// then the whole records before were delivered).
bool ReadRecording(const std::string& path, const PackageSink& sink, std::string& error);

// Reads a pcap file of TCP over IPv4 (Ethernet, Linux cooked, raw IP or BSD
// loopback framing): each direction of each connection is put back in
// order and cut into frames. false with error set when the file is not a
// classic pcap file, when it is cut short inside a packet, or when a
// direction stops at bytes the capture lost (then every package before was
// delivered); damaged packets are skipped.
bool ReadPcap(const std::string& path, const PackageSink& sink, std::string& error);

// Writes packages as a pcap file of TCP over IPv4 over Ethernet: one
// connection per connection number between the endpoints named in the
// packages (127.0.0.1 and made-up ports when unnamed), a handshake, then
// each package as one segment of its frame.
class PcapWriter {
public:
    ~PcapWriter();
    bool Open(const std::string& path, std::string& error);
    void Write(const WirePackage& package);

private:
    struct Flow;
    void Segment(uint64_t micros, const Flow& flow, bool toBackEnd, uint8_t flags, const std::string& payload);
    FILE* m_pFile = nullptr;
    struct Flows;
    Flows* m_pFlows = nullptr;
};

// One package for people: time, connection, direction and the package
// decoded field by field (text lines), or one JSON object without newline.
std::string Format(const WirePackage& package, bool json);

}  // namespace quorl_wire

#endif
