// Recordings and pcap files of DRAQ traffic: what quorl-proxy writes and
// quorl-dump reads back, TCP put back in order from a capture, and files
// cut at every byte read without harm.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Capture.h"
#include "support/WireBuilder.h"

namespace {

using quorl_wire::WirePackage;
using testing_support::Wire;

// The process ID keeps test runs in parallel processes apart. Within one process the same name
// gives the same path again.
std::string TempPath(const char* name) { return std::string(testing::TempDir()) + name + std::to_string(getpid()); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Old content is dropped, so a shorter text leaves no tail of a longer one. The stream closes on
// return, and a reader opened afterwards sees all the bytes.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<WirePackage> Session() {
    std::vector<WirePackage> out;
    auto add = [&](uint32_t connection, quorl_wire::Direction d, const Wire& w) {
        WirePackage p;
        // Each package is 1 ms later than the one before, the third for example 2000 microseconds
        // after the first, so a lost or swapped time stamp shows in the comparison.
        p.micros = 1765800000000000ull + out.size() * 1000;
        p.connection = connection;
        p.direction = d;
        // Connection 2 gets port 40002. The client ports lie above the back end's 17001, and each
        // connection has its own address pair in the pcap file.
        p.client = "127.0.0.1:" + std::to_string(40000 + connection);
        p.backEnd = "127.0.0.1:17001";
        p.bytes = w.Str();
        out.push_back(p);
    };
    add(1, quorl_wire::TO_BACK_END, Wire::Api(116, 1, 0, Wire().Nested(1032, Wire().Text(1034, "000101"))));
    add(2, quorl_wire::TO_BACK_END, Wire::Api(116, 1, 0, Wire().Nested(1032, Wire().Text(1034, "000102"))));
    add(1, quorl_wire::TO_CLIENT, Wire::Api(117, 1, 0, Wire().Nested(1025, Wire().S(1026, 0))));
    // A text of 3000 characters covers a package much longer than its neighbours; the next one
    // covers the opposite case, without any fields.
    add(1, quorl_wire::TO_BACK_END, Wire::Api(122, 2, 0, Wire().Nested(1043, Wire().Text(1046, std::string(3000, 'x')))));
    add(2, quorl_wire::TO_CLIENT, Wire::Api(0, 0, 0, Wire()));
    return out;
}

std::vector<WirePackage> Read(bool pcap, const std::string& path, bool& ok, std::string* why = nullptr) {
    std::vector<WirePackage> got;
    std::string ignored;
    std::string& error = why ? *why : ignored;
    auto sink = [&](const WirePackage& p) { got.push_back(p); };
    ok = pcap ? quorl_wire::ReadPcap(path, sink, error) : quorl_wire::ReadRecording(path, sink, error);
    return got;
}

// With endpoints set, the address pairs are compared and the connection numbers are not, as for
// pcap files; recordings are compared the other way round. The size assertion leaves only this
// helper, not the calling test, and keeps the loop within both vectors.
void ExpectSame(const std::vector<WirePackage>& got, const std::vector<WirePackage>& want, bool endpoints) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
        EXPECT_EQ(got[i].direction, want[i].direction) << i;
        EXPECT_EQ(got[i].micros, want[i].micros) << i;
        if (endpoints) {
            EXPECT_EQ(got[i].client, want[i].client) << i;
            EXPECT_EQ(got[i].backEnd, want[i].backEnd) << i;
        } else {
            EXPECT_EQ(got[i].connection, want[i].connection) << i;
        }
    }
}

TEST(WireCapture, RecordingAndPcapGiveBackThePackagesWritten) {
    const std::vector<WirePackage> session = Session();
    const std::string recording = TempPath("rec"), pcap = TempPath("pcap");
    {
        // The writers live in a block of their own, so both are destroyed before anything reads
        // the files.
        quorl_wire::RecordingWriter r;
        quorl_wire::PcapWriter w;
        std::string error;
        ASSERT_TRUE(r.Open(recording, error)) << error;
        ASSERT_TRUE(w.Open(pcap, error)) << error;
        for (const WirePackage& p : session) {
            r.Write(p);
            w.Write(p);
        }
    }
    bool ok = false;
    ExpectSame(Read(false, recording, ok), session, false);
    EXPECT_TRUE(ok);
    ExpectSame(Read(true, pcap, ok), session, true);
    EXPECT_TRUE(ok);

    // Cut at every byte: whole records before the cut come back, nothing else.
    for (const bool isPcap : {false, true}) {
        const std::string whole = FileBytes(isPcap ? pcap : recording);
        const std::string cut = TempPath("cut");
        // The cut runs from an empty file, n = 0, to one byte short of the whole.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            WriteFile(cut, whole.substr(0, n));
            // The ok result is deliberately left unchecked here: only the packages that came back
            // matter for a cut file.
            const std::vector<WirePackage> got = Read(isPcap, cut, ok);
            ASSERT_LE(got.size(), session.size());
            // Comparing by position means that a package cut short, skipped or out of order fails;
            // n tells at which length.
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, session[i].bytes) << n;
        }
        unlink(cut.c_str());
    }
    unlink(recording.c_str());
    unlink(pcap.c_str());
}

// A capture as the network gives it: frames split over segments, segments
// out of order and sent twice, two connections interleaved.
class PcapBuilder {
public:
    PcapBuilder() {
        Little(0xa1b2c3d4u);
        bytes += std::string("\x02\x00\x04\x00", 4);
        Little(0);
        Little(0);
        Little(65535);
        Little(113);  // Linux cooked capture
    }
    // `snap`: the bytes of the packet kept, as a capture's snapshot length
    // keeps them (all by default).
    void Segment(uint16_t from, uint16_t to, uint32_t seq, uint8_t flags, const std::string& payload,
                 std::size_t snap = std::string::npos) {
        std::string ip = std::string("\x45\x00", 2) + Big(40 + payload.size(), 2) + std::string("\x00\x00\x40\x00\x40\x06\x00\x00", 8) +
                         std::string("\x7f\x00\x00\x01\x7f\x00\x00\x01", 8) + Big(from, 2) + Big(to, 2) + Big(seq, 4) +
                         Big(0, 4) + std::string(1, '\x50') + std::string(1, static_cast<char>(flags)) +
                         std::string("\xff\xff\x00\x00\x00\x00", 6) + payload;
        const std::string frame = std::string(14, '\0') + std::string("\x08\x00", 2) + ip;
        const std::string kept = frame.substr(0, snap);
        Little(1);
        Little(0);
        Little(static_cast<uint32_t>(kept.size()));
        Little(static_cast<uint32_t>(frame.size()));
        bytes += kept;
    }
    std::string bytes;

private:
    // File header and record fields go low byte first: 1 becomes 01 00 00 00. Packet fields need
    // network order and go through Big.
    void Little(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    }
    // Writes the low n bytes of v, highest first: 17001 in two bytes becomes 42 69.
    static std::string Big(uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
        return s;
    }
};

TEST(WireCapture, PcapStreamsArePutBackInOrderAndCut) {
    const Wire a = Wire::Api(116, 1, 0, Wire().Nested(1032, Wire().Text(1034, "000101")));
    const Wire b = Wire::Api(122, 2, 0, Wire().Nested(1043, Wire().Text(1046, "cu2601")));
    const Wire c = Wire::Api(116, 9, 0, Wire().Nested(1032, Wire().Text(1034, "000103")));
    const std::vector<char> fa = a.Framed(), fb = b.Framed(), fc = c.Framed();
    const std::string stream = std::string(fa.begin(), fa.end()) + std::string(fb.begin(), fb.end());
    PcapBuilder cap;
    // A SYN uses up one sequence number, so the client's data starts at 101 and, after the reply
    // below, the server's at 901.
    cap.Segment(40001, 17001, 100, 0x02, "");  // SYN of the first connection
    cap.Segment(17001, 40001, 900, 0x12, "");
    cap.Segment(40002, 17001, 500, 0x18, std::string(fc.begin(), fc.end()));  // a second one, already running
    // The stream is cut 5 bytes into the first frame and 3 bytes into the second, so neither frame
    // lies within a single segment.
    const std::size_t cut1 = 5, cut2 = fa.size() + 3;
    cap.Segment(40001, 17001, 101 + static_cast<uint32_t>(cut2), 0x18, stream.substr(cut2));  // the last piece first
    cap.Segment(40001, 17001, 101, 0x18, stream.substr(0, cut1));
    cap.Segment(40001, 17001, 101, 0x18, stream.substr(0, cut1));  // sent again
    // This piece closes the gap, and both frames become complete at once. The package of the other
    // connection was complete long before, which is why it comes out first.
    cap.Segment(40001, 17001, 101 + static_cast<uint32_t>(cut1), 0x18, stream.substr(cut1, cut2 - cut1));
    // Then a frame announcing too much: shown as a problem, not followed.
    cap.Segment(17001, 40001, 901, 0x18, std::string("\x00\x00\x20\x00 and more", 13));
    const std::string path = TempPath("order");
    WriteFile(path, cap.bytes);
    bool ok = false;
    const std::vector<WirePackage> got = Read(true, path, ok);
    // The file goes before the assertions, so a failed one does not leave it behind.
    unlink(path.c_str());
    // A bad frame inside one stream does not make the file unreadable: the read succeeds and the
    // problem is attached to the package.
    EXPECT_TRUE(ok);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].bytes, c.Str());
    EXPECT_EQ(got[0].client, "127.0.0.1:40002");  // the higher port, without a handshake seen
    EXPECT_EQ(got[1].bytes, a.Str());
    EXPECT_EQ(got[2].bytes, b.Str());
    EXPECT_EQ(got[1].client, "127.0.0.1:40001");
    EXPECT_EQ(got[1].backEnd, "127.0.0.1:17001");
    EXPECT_EQ(got[3].direction, quorl_wire::TO_CLIENT);
    EXPECT_FALSE(got[3].problem.empty());
    // Not a capture at all.
    WriteFile(path, "not a pcap file at all");
    Read(true, path, ok);
    EXPECT_FALSE(ok);
    Read(false, path, ok);
    EXPECT_FALSE(ok);
    unlink(path.c_str());
}

// A lost packet or a file cut inside one: the packages before it come back,
// and the reading says what is missing instead of ending as if whole.
TEST(WireCapture, PcapGapsAndCutsAreReported) {
    const Wire a = Wire::Api(116, 1, 0, Wire().Nested(1032, Wire().Text(1034, "000101")));
    const Wire b = Wire::Api(122, 2, 0, Wire().Nested(1043, Wire().Text(1046, "cu2601")));
    const std::vector<char> fa = a.Framed(), fb = b.Framed();
    PcapBuilder cap;
    cap.Segment(40001, 17001, 100, 0x02, "");
    cap.Segment(40001, 17001, 101, 0x18, std::string(fa.begin(), fa.end()));
    // The segment of b is lost; a third follows it.
    cap.Segment(40001, 17001, 101 + static_cast<uint32_t>(fa.size() + fb.size()), 0x18, std::string(fa.begin(), fa.end()));
    const std::string path = TempPath("gap");
    WriteFile(path, cap.bytes);
    bool ok = true;
    std::string why;
    std::vector<WirePackage> got = Read(true, path, ok, &why);
    EXPECT_FALSE(ok);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, a.Str());
    EXPECT_NE(why.find("connection 1 (127.0.0.1:40001 -> 127.0.0.1:17001): " + std::to_string(fb.size()) +
                       " bytes missing from the capture, the " + std::to_string(fa.size()) + " captured after them not decoded"),
              std::string::npos)
        << why;

    // The same address used again: the first connection's gap is still said.
    cap.Segment(40001, 17001, 7000, 0x02, "");
    cap.Segment(40001, 17001, 7001, 0x18, std::string(fb.begin(), fb.end()));
    WriteFile(path, cap.bytes);
    why.clear();
    got = Read(true, path, ok, &why);
    EXPECT_FALSE(ok);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, b.Str());
    EXPECT_NE(why.find("connection 1 ("), std::string::npos) << why;

    // Out of order across the wrap of the sequence numbers: put back whole.
    const std::string stream = std::string(fa.begin(), fa.end()) + std::string(fb.begin(), fb.end());
    ASSERT_GT(stream.size(), 40u);
    const uint32_t base = 0xFFFFFFF0u;
    PcapBuilder wrapped;
    wrapped.Segment(40001, 17001, base - 1, 0x02, "");
    wrapped.Segment(40001, 17001, base + 40, 0x18, stream.substr(40));  // after the wrap
    wrapped.Segment(40001, 17001, base + 8, 0x18, stream.substr(8, 32));  // before it
    wrapped.Segment(40001, 17001, base, 0x18, stream.substr(0, 8));
    WriteFile(path, wrapped.bytes);
    got = Read(true, path, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, a.Str());
    EXPECT_EQ(got[1].bytes, b.Str());

    // Whole, then cut inside its last packet.
    PcapBuilder whole;
    whole.Segment(40001, 17001, 100, 0x02, "");
    whole.Segment(40001, 17001, 101, 0x18, std::string(fa.begin(), fa.end()));
    whole.Segment(40001, 17001, 101 + static_cast<uint32_t>(fa.size()), 0x18, std::string(fb.begin(), fb.end()));
    WriteFile(path, whole.bytes);
    EXPECT_EQ(Read(true, path, ok).size(), 2u);
    EXPECT_TRUE(ok);
    WriteFile(path, whole.bytes.substr(0, whole.bytes.size() - 3));
    why.clear();
    got = Read(true, path, ok, &why);
    EXPECT_FALSE(ok);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_NE(why.find("cut short in packet 2"), std::string::npos) << why;

    // Taken with a short snapshot length: every packet with data kept in
    // part. Nothing can be cut, and that is said, not "0 packages".
    PcapBuilder snapped;
    snapped.Segment(40001, 17001, 100, 0x02, "");
    snapped.Segment(40001, 17001, 101, 0x18, std::string(fa.begin(), fa.end()), 120 - 54);
    snapped.Segment(40001, 17001, 101 + static_cast<uint32_t>(fa.size()), 0x18, std::string(fb.begin(), fb.end()), 70);
    WriteFile(path, snapped.bytes);
    why.clear();
    got = Read(true, path, ok, &why);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(got.empty());
    EXPECT_NE(why.find("2 packets kept in part (the capture's snapshot length)"), std::string::npos) << why;
    unlink(path.c_str());
}

}  // namespace
