// The codec's per-message cost against hand-written code, in one run: the
// 64-field quote and the 25-field order insertion, each encoded into an API
// package and decoded from one. "library" is the path the libraries take
// (the straight-line record codec); "descriptor" the path through a record
// descriptor (CBMLFields), kept for comparison; "hand" the baseline of
// HandWrittenCodec.h, whose output is checked against the library's first.
//
// Run: build/bench/codec_bench   (bash scripts/bench.sh runs every benchmark)

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "API/APIPackage.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "HandWrittenCodec.h"
#include "RatioReport.h"
#include "bml/BMLRecordSet.h"

// Storage for the head that Unpackage in HandWrittenCodec.h fills; the header only declares it, so
// one source file of the program must define it. It stands outside the unnamed namespace because a
// qualified definition has to sit in an enclosing scope.
thread_local handwritten::Head handwritten::lastHead;

namespace {

// Clears the whole object, padding included, because CheckSame compares records with memcmp, where
// stray padding bytes would count as a difference.
template <class Record>
Record Sample() {
    Record r;
    memset(&r, 0, sizeof r);
    return r;
}

// Members not set here stay zero, yet the hand encoder still writes them: numbers at full width
// and empty texts as a bare header. AskQty5 and ExchangeID are both set on purpose-worthy ground:
// they share a tag, so CheckSame sees whether every decoder tells them apart.
stDRAQQuot Quote() {
    stDRAQQuot q = Sample<stDRAQQuot>();
    strcpy(q.MatchID, "M000123");
    strcpy(q.TradeDate, "2026-12-15");
    strcpy(q.InstrumentID, "cu2601");
    strcpy(q.ModifyDate, "2026-12-15");
    strcpy(q.ModifyTime, "10:15:30");
    strcpy(q.ExchangeID, "SHFE");
    q.Price = 68010;
    q.Qty = 3;
    q.BSFlag = 'B';
    q.QtyTotal = 123456;
    q.OI = 987654;
    double* prices[] = {&q.BidPrice, &q.AskPrice, &q.BidPrice2, &q.AskPrice2, &q.BidPrice5, &q.AskPrice10};
    for (double* p : prices) *p = 68000 + (p - &q.BidPrice);
    q.BidQty = q.AskQty = q.AskQty5 = q.BidQty10 = 17;
    q.UpdateMillisec = 500;
    return q;
}

stDRAQInputOrder Order() {
    stDRAQInputOrder o = Sample<stDRAQInputOrder>();
    strcpy(o.InvestorID, "000101");
    strcpy(o.InstrumentID, "cu2601");
    strcpy(o.ExchangeID, "SHFE");
    strcpy(o.OrderRef, "42");
    o.BSFlag = 'B';
    o.OCFlag = 'O';
    o.PriceType = 'L';
    o.Price = 68000;
    o.Qty = 2;
    o.ConditionMethod = '5';
    o.ConditionType = 'P';
    // Both 32-bit halves are non-zero, giving 0x0000000500000007, so a codec that lost or swapped
    // a half would fail CheckSame.
    o.SessionID = (int64_t(5) << 32) | 7;
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    return o;
}

// Builds a fresh package on each call, so the set-up cost is part of the measured time, as it is
// for the hand encoder. The three zeros correspond to the zeros EncodeQuot and EncodeInputOrder
// give Package; heads must agree because CheckSame compares whole packages. Callers pass buffers
// of 8192 bytes, more than the 8188 given to Init.
template <class Record>
int LibraryEncode(const Record& r, unsigned short tag, char* out) {
    CAPIPackage package;
    package.Init(0, 0, 0, out, 8188);
    DRAQPutRecord(package, tag, r);
    return static_cast<int>(package.GetLength());
}

// Copies r into the record owned by the Fields object before encoding, so this path's figure
// includes one whole-record copy that LibraryEncode does not make.
template <class Fields>
int DescriptorEncode(const typename Fields::Record& r, unsigned short tag, char* out) {
    CAPIPackage package;
    Fields fields;
    *fields.GetRecord() = r;
    package.Init(0, 0, 0, out, 8188);
    package.PutFields(&fields, tag);
    return static_cast<int>(package.GetLength());
}

// Clears r itself, so callers may pass an uninitialised record and repeated calls on one record do
// not carry values over.
template <class Record>
int LibraryDecode(const char* in, int length, unsigned short tag, Record& r) {
    CAPIPackage package;
    package.Init(in, static_cast<unsigned>(length));
    memset(&r, 0, sizeof r);
    return DRAQGetRecord(package, tag, r);
}

// Decodes into a new Fields object and then assigns its record to r. The assignment replaces r
// whatever GetFields returned, which is why the caller need not clear r first.
template <class Fields>
int DescriptorDecode(const char* in, int length, unsigned short tag, typename Fields::Record& r) {
    CAPIPackage package;
    package.Init(in, static_cast<unsigned>(length));
    Fields fields;
    const int result = package.GetFields(&fields, tag);
    r = *fields.GetRecord();
    return result;
}

// The three encoders must write the same bytes and the three decoders read
// back the same record, or no figure means anything.
template <class Fields>
void CheckSame(const typename Fields::Record& r, unsigned short tag,
               int (*hand)(const typename Fields::Record&, char*),
               int (*handDecode)(const char*, int, typename Fields::Record&), const char* name) {
    char a[8192], b[8192], c[8192];
    // The hand encoder takes no tag argument, as each one has its own record tag built in; tag
    // must therefore be that same one.
    const int na = LibraryEncode(r, tag, a), nb = DescriptorEncode<Fields>(r, tag, b), nc = hand(r, c);
    // Lengths are compared first, so memcmp runs only when all three packages have na bytes. A
    // mismatch ends the process before a benchmark has run.
    if (na != nb || na != nc || memcmp(a, b, na) != 0 || memcmp(a, c, na) != 0) {
        fprintf(stderr, "%s: the encoders disagree (%d, %d, %d bytes)\n", name, na, nb, nc);
        exit(1);
    }
    typename Fields::Record x, y, z;
    // Only z is cleared here: the hand decoders write just the fields they meet, while
    // LibraryDecode clears x and DescriptorDecode overwrites y. All three then read the library's
    // bytes in a.
    memset(&z, 0, sizeof z);
    LibraryDecode(a, na, tag, x);
    DescriptorDecode<Fields>(a, na, tag, y);
    handDecode(a, na, z);
    if (memcmp(&x, &r, sizeof r) != 0 || memcmp(&y, &r, sizeof r) != 0 || memcmp(&z, &r, sizeof r) != 0) {
        fprintf(stderr, "%s: the decoders disagree\n", name);
        exit(1);
    }
}

// Built during static initialisation, before main, so building the samples is never inside a timed
// loop.
const stDRAQQuot kQuote = Quote();
const stDRAQInputOrder kOrder = Order();
const unsigned short kQuoteTag = draq_field::Quot::tag;
const unsigned short kOrderTag = draq_field::InputOrder::tag;

// The call argument is pasted as text into the loop, so it can name the local buffer out.
// DoNotOptimize keeps the returned length in use, and ClobberMemory makes the compiler treat
// memory as observed, so that the stores into the buffer are not dropped as dead.
#define ENCODE_BENCH(name, call)                      \
    void name(benchmark::State& state) {              \
        char out[8192];                               \
        for (auto _ : state) {                        \
            benchmark::DoNotOptimize(call);           \
            benchmark::ClobberMemory();               \
        }                                             \
    }                                                 \
    BENCHMARK(name);
// Commas inside the parentheses of a call do not split macro arguments, but commas between
// template arguments would; a helper with two explicit template arguments needs an extra pair of
// parentheses here.
ENCODE_BENCH(QuoteEncodeLibrary, LibraryEncode(kQuote, kQuoteTag, out))
ENCODE_BENCH(QuoteEncodeDescriptor, DescriptorEncode<CDRAQFieldsQuot>(kQuote, kQuoteTag, out))
ENCODE_BENCH(QuoteEncodeHand, handwritten::EncodeQuot(kQuote, out))
ENCODE_BENCH(OrderEncodeLibrary, LibraryEncode(kOrder, kOrderTag, out))
ENCODE_BENCH(OrderEncodeDescriptor, DescriptorEncode<CDRAQFieldsInputOrder>(kOrder, kOrderTag, out))
ENCODE_BENCH(OrderEncodeHand, handwritten::EncodeInputOrder(kOrder, out))

#define DECODE_BENCH(name, Record, encoded, call)     \
    void name(benchmark::State& state) {              \
        char in[8192];                                \
        const int length = encoded;                   \
        Record r;                                     \
        for (auto _ : state) {                        \
            benchmark::DoNotOptimize(call);           \
            benchmark::DoNotOptimize(r);              \
        }                                             \
    }                                                 \
    BENCHMARK(name);
DECODE_BENCH(QuoteDecodeLibrary, stDRAQQuot, LibraryEncode(kQuote, kQuoteTag, in),
             LibraryDecode(in, length, kQuoteTag, r))
DECODE_BENCH(QuoteDecodeDescriptor, stDRAQQuot, LibraryEncode(kQuote, kQuoteTag, in),
             DescriptorDecode<CDRAQFieldsQuot>(in, length, kQuoteTag, r))
// Each decoder starts from a cleared record, as a handler must: a field the
// message lacks reads as zero.
DECODE_BENCH(QuoteDecodeHand, stDRAQQuot, LibraryEncode(kQuote, kQuoteTag, in),
             (memset(&r, 0, sizeof r), handwritten::DecodeQuot(in, length, r)))
DECODE_BENCH(OrderDecodeLibrary, stDRAQInputOrder, LibraryEncode(kOrder, kOrderTag, in),
             LibraryDecode(in, length, kOrderTag, r))
DECODE_BENCH(OrderDecodeDescriptor, stDRAQInputOrder, LibraryEncode(kOrder, kOrderTag, in),
             DescriptorDecode<CDRAQFieldsInputOrder>(in, length, kOrderTag, r))
DECODE_BENCH(OrderDecodeHand, stDRAQInputOrder, LibraryEncode(kOrder, kOrderTag, in),
             (memset(&r, 0, sizeof r), handwritten::DecodeInputOrder(in, length, r)))

}  // namespace

int main(int argc, char** argv) {
    // Both checks come before the benchmarks start, since each exits with status 1 on a difference
    // and no figures should then appear.
    CheckSame<CDRAQFieldsQuot>(kQuote, kQuoteTag, handwritten::EncodeQuot, handwritten::DecodeQuot, "quote");
    CheckSame<CDRAQFieldsInputOrder>(kOrder, kOrderTag, handwritten::EncodeInputOrder, handwritten::DecodeInputOrder,
                                     "order insertion");
    // Each row gives a title, the library benchmark, its hand-written baseline, the goal and the
    // descriptor benchmark. BENCHMARK registers a function under its own name, so these strings
    // must follow any renaming in the macro uses above.
    return bench::RunWithRatios(argc, argv,
                                {
                                    {"Encode quote (64 fields) into a package", "QuoteEncodeLibrary", "QuoteEncodeHand", "<= 1.1", "QuoteEncodeDescriptor"},
                                    {"Decode quote from a package", "QuoteDecodeLibrary", "QuoteDecodeHand", "<= 1.2", "QuoteDecodeDescriptor"},
                                    {"Encode order insertion (25 fields)", "OrderEncodeLibrary", "OrderEncodeHand", "<= 1.2", "OrderEncodeDescriptor"},
                                    {"Decode order insertion", "OrderDecodeLibrary", "OrderDecodeHand", "<= 1.2", "OrderDecodeDescriptor"},
                                });
}
