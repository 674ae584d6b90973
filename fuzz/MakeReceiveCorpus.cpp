// Writes the seed corpus of the receive fuzzer of one library into a folder:
// a frame of every reply and notification of the library's catalog, built
// with the library's own descriptors and filled three ways (zeros, every
// byte 0x31, every byte 0xFF), and the hostile cases the library must
// survive: extreme quantities and sequence numbers, numbers shorter than
// their width, a list whose last record is cut, an oversized frame. Each
// file starts with the two bytes that seed where the fuzzer cuts the stream.
//
// Usage: make_receive_corpus FOLDER

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "API/APIPackage.h"
#include "bml/BMLRecordSet.h"
#include "bml/BMLWire.h"
#include "net/FrameStream.h"
#include "net/ServerService.h"

namespace {

using Bytes = std::vector<char>;

// Set by main before the first Write. The folder must already exist, as fopen does not create it.
std::string g_Folder;
int g_Written = 0;

// Writes one corpus file, replacing one of the same name. A file that cannot be opened is reported
// and not counted, and the run goes on with the next.
void Write(const std::string& name, const Bytes& stream, unsigned short cutSeed = 0x0101) {
    const std::string path = g_Folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return;
    }
    // High byte first, the order in which the receive fuzzer puts them together again: 0x1234 is
    // written as 0x12, 0x34.
    const char seed[2] = {static_cast<char>(cutSeed >> 8), static_cast<char>(cutSeed)};
    fwrite(seed, 1, 2, f);
    fwrite(stream.data(), 1, stream.size(), f);
    fclose(f);
    ++g_Written;
}

// A frame around a package built by fill.
template <class Fill>
Bytes Frame(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag, Fill fill) {
    // The package is built in place four bytes into the buffer, because its length is known only
    // after fill has run. A package of 60 bytes gives a frame of 64 whose prefix says 60: the
    // prefix does not count itself.
    Bytes buffer(quorl::FRAME_BUFFER_SIZE);
    CAPIPackage package;
    package.Init(serviceNo, requestID, endFlag, buffer.data() + 4, quorl::FRAME_PACKAGE_MAX);
    fill(package);
    const unsigned length = package.GetLength();
    bml::Put32(buffer.data(), length);
    buffer.resize(length + 4);
    return buffer;
}

template <class Fields>
void FillRecord(Fields& fields, int pattern) {
    // Overwrites the whole record, so with 0x31 or 0xFF no text field in it has a terminating
    // zero.
    memset(fields.GetRecord(), pattern, sizeof *fields.GetRecord());
}

// The text is the same whatever the number. Single-record answers pass 3 with the zero pattern and
// 0 with the other two, so both the refused and the accepted case are in the corpus.
void PutRspInfo(CAPIPackage& package, short rspNo) {
    CDRAQFieldsRspInfo info;
    info.GetRecord()->RspNo = rspNo;
    strcpy(info.GetRecord()->RspDesc, "refused");
    package.PutFields(&info, draq_field::RspInfo::tag);
}

// A four-byte int filled this way reads 0, 825307441 (0x31313131) or -1; a text field is empty,
// all "1" digits, or bytes outside ASCII.
const int kPatterns[] = {0x00, 0x31, 0xFF};

// Puts the frames back to back with nothing between them; each frame's length prefix tells where
// the next begins.
Bytes Join(const std::vector<Bytes>& frames) {
    Bytes all;
    for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// The catalog and flow frames in the order they were made. main joins them into one stream and
// takes the first and last, so it must not be empty by then.
std::vector<Bytes> g_All;

// For well-formed frames that should also be part of the joined streams; the hostile cases call
// Write directly and stay out of them.
void Keep(const std::string& name, const Bytes& frame) {
    Write(name, frame);
    g_All.push_back(frame);
}

// One record under its tag.
#define DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record)                                           \
    for (int pattern : kPatterns) {                                                                      \
        Keep(#stem "-" + std::to_string(pattern), Frame(serviceNo, 7, 0, [&](CAPIPackage& p) {           \
                 PutRspInfo(p, pattern ? 0 : 3);                                                         \
                 CDRAQFields##record fields;                                                             \
                 FillRecord(fields, pattern);                                                            \
                 p.PutFields(&fields, draq_field::field::tag);                                           \
             }));                                                                                        \
    }
// Login answers and direct notifications have the same body as a single-record answer here, so
// both reuse its macro.
#define DRAQ_LOGIN_RESPONSE(stem, serviceNo, field, record) DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record)
#define DRAQ_DIRECT_NOTIFICATION(stem, serviceNo, field, record) \
    DRAQ_SINGLE_RESPONSE(stem, serviceNo, field, record)
// Three records in a list.
#define DRAQ_LIST_RESPONSE(stem, serviceNo, listField, record)                                          \
    for (int pattern : kPatterns) {                                                                      \
        Keep(#stem "-" + std::to_string(pattern), Frame(serviceNo, 8, pattern == 0xFF, [&](CAPIPackage& p) { \
                 PutRspInfo(p, 0);                                                                       \
                 CDRAQFields##record fields;                                                             \
                 FillRecord(fields, pattern);                                                            \
                 CBMLRecordSet set;                                                                      \
                 p.PutRecordSet(draq_field::listField::tag, &set);                                       \
                 for (int i = 0; i < 3; ++i) set.Insert(&fields);                                        \
             }));                                                                                        \
    }
// Two entries that differ in their position: flow 1 at package 5 and flow 2 at -1. The set is
// attached to the package before the entries are inserted, as in the list macro above.
#define DRAQ_FLOW_SUBSCRIBE_RESPONSE(serviceNo, listField)                                              \
    Keep("FlowSubscribeRsp", Frame(serviceNo, 0, 0, [&](CAPIPackage& p) {                                \
             PutRspInfo(p, 0);                                                                           \
             CDRAQFieldsFlowSubscribeRsp entry;                                                          \
             CBMLRecordSet set;                                                                          \
             p.PutRecordSet(draq_field::listField::tag, &set);                                           \
             for (int flow = 1; flow <= 2; ++flow) {                                                     \
                 entry.GetRecord()->FlowID = flow;                                                       \
                 entry.GetRecord()->PkgNo = flow == 1 ? 5 : -1;                                          \
                 set.Insert(&entry);                                                                     \
             }                                                                                           \
         }));

// The catalog is a list of macro calls. Included inside a function body, its answer entries become
// blocks that build and keep frames, so the macros above must be defined before this point.
void CatalogFrames() {
#include QUORL_CATALOG
}

#ifndef DRAQ_MD_LIBRARY
// A flow notification's record, by the stem of its handler.
#define DRAQ_FLOW_NOTIFICATION(stem, field, record)              \
    void Put##stem(CAPIPackage& p, int pattern) {                 \
        CDRAQFields##record fields;                               \
        FillRecord(fields, pattern);                              \
        p.PutFields(&fields, draq_field::field::tag);             \
    }
#include QUORL_CATALOG

// In a flow frame the three header values change meaning: the service number carries the flow, the
// request ID the kind, and the end flag the sequence number. The sequence runs on over all flows
// and patterns, so the first kind gets 1 to 3 and the next 4 to 6.
void FlowFrames() {
    unsigned int sequence = 0;
#define DRAQ_FLOW_KIND(flow, kind, stem)                                                                 \
    for (int pattern : kPatterns)                                                                          \
        Keep(#stem "-flow" #flow "-" + std::to_string(pattern),                                           \
             Frame(flow, kind, ++sequence, [&](CAPIPackage& p) { Put##stem(p, pattern); }));
#include QUORL_CATALOG
}

// An order push by the values that matter to its translation.
Bytes OrderPush(unsigned int sequence, char status, int qty, int left, const char* orderID) {
    // Flow 1, kind 124, with the sequence number in the end flag's place.
    return Frame(1, 124, sequence, [&](CAPIPackage& p) {
        CDRAQFieldsOrder order;
        memset(order.GetRecord(), 0, sizeof *order.GetRecord());
        order.GetRecord()->OrderStatus = status;
        order.GetRecord()->Qty = qty;
        order.GetRecord()->QtyLeft = left;
        strcpy(order.GetRecord()->OrderID, orderID);
        strcpy(order.GetRecord()->OrderDate, "2026-12-15");
        p.PutFields(&order, draq_field::Order::tag);
    });
}

void HostileTradingCases() {
    // Taking left from qty leaves the int range: 10 - INT_MIN is 2147483658, one step of many past
    // INT_MAX at 2147483647. The twenty-digit order ID does not fit in 64 bits either, and the
    // last one is negative.
    Write("order-extreme-quantities",
          Join({OrderPush(1, 'I', 10, INT_MIN, "1"), OrderPush(2, 'I', INT_MIN, 1, "2"),
                OrderPush(3, 'F', INT_MAX, INT_MIN, "99999999999999999999"), OrderPush(4, 'C', INT_MIN, INT_MAX, "-7")}));
    // Sequence numbers at the ends of their range, backwards and repeated.
    Write("flow-extreme-sequences", Join({OrderPush(0xFFFFFFFFu, 'I', 1, 1, "1"), OrderPush(0x80000000u, 'I', 1, 1, "2"),
                                          OrderPush(1, 'I', 1, 1, "3"), OrderPush(1, 'I', 1, 1, "3")}));
}
#endif

// A list answer whose last record is cut: the one before is the last.
Bytes CutList(unsigned short serviceNo, unsigned short listTag) {
    // Builds a correct list of two equal records first and damages it afterwards, so that the
    // second record's length is the only wrong value in the frame.
    Bytes frame = Frame(serviceNo, 9, 0, [&](CAPIPackage& p) {
        PutRspInfo(p, 0);
        CBMLRecordSet set;
        p.PutRecordSet(listTag, &set);
        // One encoded field: an 8-byte header, then the four characters of the value.
        char record[12];
        bml::PutHeader(record, draq_field::InstrumentID::tag, 4);
        memcpy(record + 8, "cu26", 4);
        for (int i = 0; i < 2; ++i) {
            set.PutBuffer(record, sizeof record);
            set.Insert();
        }
    });
    // The second record's prefix claims more than the list holds.
    const std::size_t prefix = frame.size() - sizeof(char[12]) - 4;
    // The frame ends with the second record, a 4-byte prefix and 12 bytes of content, so the
    // prefix sits 16 bytes from the end. It now claims 200 bytes where 12 follow.
    bml::Put32(frame.data() + prefix, 200);
    return frame;
}

// Numbers shorter than their width, and a zero-length one.
Bytes ShortNumbers(unsigned short serviceNo, unsigned int requestID, unsigned int endFlag, unsigned short recordTag) {
    return Frame(serviceNo, requestID, endFlag, [&](CAPIPackage& p) {
        PutRspInfo(p, 0);
        // Three fields of 8 header bytes each, with values of 0, 3 and 4 bytes: 31 in all.
        char fields[8 + 0 + 8 + 3 + 8 + 4];
        char* at = fields;
        bml::PutHeader(at, draq_field::Price::tag, 0);
        at += 8;
        bml::PutHeader(at, draq_field::Qty::tag, 3);
        // memcpy with a length, because the value begins with zero bytes that a string copy would
        // stop at.
        memcpy(at + 8, "\x00\x00\x07", 3);
        at += 11;
        // A normal field after the short ones: it is only found if the reader moves on by the
        // declared length, not by the width it expects.
        bml::PutHeader(at, draq_field::InstrumentID::tag, 4);
        memcpy(at + 8, "cu26", 4);
        CBMLPackage record;
        // The inner package is attached under its tag first and filled afterwards.
        p.PutPackage(recordTag, &record);
        record.PutBuffer(fields, sizeof fields);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    g_Folder = argv[1];
#ifdef DRAQ_MD_LIBRARY
    CatalogFrames();
    Write("cut-list", CutList(151, draq_field::MinDataList::tag));
    Write("short-numbers", ShortNumbers(125, 0, 0, draq_field::Quot::tag));
#else
    CatalogFrames();
    FlowFrames();
    HostileTradingCases();
    Write("cut-list", CutList(146, draq_field::InstrumentList::tag));
    // The same record arrives twice in one stream, once as an answer to request 10 and once as a
    // push on flow 1.
    Write("short-numbers", Join({ShortNumbers(123, 10, 0, draq_field::InputOrder::tag),
                                 ShortNumbers(1, 124, 1, draq_field::Order::tag)}));
#endif
    // Every frame in one stream, cut three ways.
    const Bytes all = Join(g_All);
    // The file names carry the seed in decimal: all-0, all-4660 and all-65535. Seed 0 works too,
    // because the fuzzer adds 1 when it forms its state, and a shift generator started at zero
    // would stay there.
    for (unsigned short seed : {0x0000, 0x1234, 0xFFFF}) Write("all-" + std::to_string(seed), all, seed);
    // A frame that announces more than a package may hold.
    Bytes oversized(16, '\0');
    // Only the prefix is too large, by one byte; just 12 zero bytes follow it.
    bml::Put32(oversized.data(), quorl::FRAME_PACKAGE_MAX + 1);
    // The good frame in front makes the bad prefix arrive in mid-stream, and the one behind leaves
    // more input waiting after it.
    Write("oversized-frame", Join({g_All.front(), oversized, g_All.back()}));
    printf("%d files in %s\n", g_Written, g_Folder.c_str());
    // Fails only when no file at all could be opened; single failures show up in the messages and
    // in the count.
    return g_Written > 0 ? 0 : 1;
}
