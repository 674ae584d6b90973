/*
 * Writes and reads packages made of nested tag-length-value fields in big-endian order. Encoding
 * runs through Package, which lays down the head, body and record headers with zero lengths, lets
 * a record-specific function append its fields, and then fills in the lengths. Decoding runs
 * through Unpackage, which uses Walk at each level to find the head, the body and the record, and
 * hands each record field to a switch on its tag. The Put functions return the next write
 * position, so calls chain through one pointer, and the Get functions leave their target alone
 * when a number is too short.
 */
#ifndef BENCH_HANDWRITTENCODEC_H
#define BENCH_HANDWRITTENCODEC_H

// The baseline of the codec benchmarks: the quote and order-insertion
// packages encoded and decoded by hand, field by field, with no dictionary,
// descriptor or table. The encoders' output is checked byte for byte
// against the library's before any figure is taken. Written for the
// benchmarks only; the library never uses it.

#include <cstdint>
#include <cstring>

#include "DRAQ/DRAQFieldDefine.h"

namespace handwritten {

// Writes the eight bytes in front of every value: tag in two, two zero bytes that Walk reads as an
// extension length, and value length in four. Tag 1009 with length 34 becomes 03 F1 00 00 00 00 00
// 22. The result points at the value.
inline char* Header(char* p, uint16_t tag, uint32_t n) {
    p[0] = static_cast<char>(tag >> 8);
    p[1] = static_cast<char>(tag);
    p[2] = p[3] = 0;
    p[4] = static_cast<char>(n >> 24);
    p[5] = static_cast<char>(n >> 16);
    p[6] = static_cast<char>(n >> 8);
    p[7] = static_cast<char>(n);
    return p + 8;
}
// Goes through uint16_t so that a negative value is shifted as plain bits: -2 is written as FF FE.
// The field takes 10 bytes in all.
inline char* Put16(char* p, uint16_t tag, int16_t v) {
    p = Header(p, tag, 2);
    p[0] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
    p[1] = static_cast<char>(v);
    return p + 2;
}
inline char* Put32(char* p, uint16_t tag, int32_t v) {
    p = Header(p, tag, 4);
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<char>(u >> 24);
    p[1] = static_cast<char>(u >> 16);
    p[2] = static_cast<char>(u >> 8);
    p[3] = static_cast<char>(u);
    return p + 4;
}
// Fills the value from its last byte backwards, taking the low byte of u and then shifting it out,
// which gives big-endian order on any host. The overload is picked by the member's type; a 32-bit
// int would be ambiguous among the three and not compile.
inline char* Put64(char* p, uint16_t tag, uint64_t u) {
    p = Header(p, tag, 8);
    for (int i = 7; i >= 0; --i, u >>= 8) p[i] = static_cast<char>(u);
    return p + 8;
}
inline char* Put64(char* p, uint16_t tag, int64_t v) { return Put64(p, tag, static_cast<uint64_t>(v)); }
// Sends the bit pattern, not a converted number: 1.0 goes out as 3F F0 followed by six zero bytes.
// memcpy is the defined way to read those bits.
inline char* Put64(char* p, uint16_t tag, double v) {
    uint64_t u;
    memcpy(&u, &v, 8);
    return Put64(p, tag, u);
}
// The character is written even when it is zero, so an unset flag still takes 9 bytes.
inline char* PutChar(char* p, uint16_t tag, char c) {
    p = Header(p, tag, 1);
    *p = c;
    return p + 1;
}
// The terminator is not sent; the length alone marks the end, so "cu2601" takes 8 + 6 = 14 bytes
// and an empty text only its header. strnlen stops at max, so a text that fills its limit is cut
// there.
inline char* PutText(char* p, uint16_t tag, const char* text, std::size_t max) {
    const std::size_t n = strnlen(text, max);
    p = Header(p, tag, static_cast<uint32_t>(n));
    memcpy(p, text, n);
    return p + n;
}
// Fills in a length that was unknown when the header was written. Everything between the header's
// eight bytes and end counts, nested headers included, so it must be called once the last inner
// field is in place.
inline void SetLength(char* header, const char* end) {
    const uint32_t n = static_cast<uint32_t>(end - header - 8);
    header[4] = static_cast<char>(n >> 24);
    header[5] = static_cast<char>(n >> 16);
    header[6] = static_cast<char>(n >> 8);
    header[7] = static_cast<char>(n);
}

// Reads through unsigned char, since a plain char of 0x80 or more could be sign-extended and spoil
// the higher bytes. Four bytes must be readable at p.
inline uint32_t Read32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}
// A value shorter than two bytes leaves out unchanged, and one that is longer gives its first two
// bytes. The other numeric readers follow the same rule with their own widths.
inline void Get16(const char* v, uint32_t n, int16_t& out) {
    if (n >= 2) out = static_cast<int16_t>((static_cast<unsigned char>(v[0]) << 8) | static_cast<unsigned char>(v[1]));
}
inline void Get32(const char* v, uint32_t n, int32_t& out) {
    if (n >= 4) out = static_cast<int32_t>(Read32(v));
}
inline void Get64(const char* v, uint32_t n, uint64_t& out) {
    if (n >= 8) out = (uint64_t(Read32(v)) << 32) | Read32(v + 4);
}
// Starts u from the present value of out, so that when the unsigned overload rejects a short
// value, the write-back restores what was there.
inline void Get64(const char* v, uint32_t n, int64_t& out) {
    uint64_t u = static_cast<uint64_t>(out);
    Get64(v, n, u);
    out = static_cast<int64_t>(u);
}
inline void Get64(const char* v, uint32_t n, double& out) {
    uint64_t u;
    memcpy(&u, &out, 8);
    Get64(v, n, u);
    memcpy(&out, &u, 8);
}
inline void GetChar(const char* v, uint32_t n, char& out) {
    if (n > 0) out = *v;
}
// Needs max + 1 bytes at out, because the terminator goes after the copied text. With max 15, a
// 20-byte value is cut to 15 characters and out[15] becomes zero; an empty value gives an empty
// string.
inline void GetText(const char* v, uint32_t n, char* out, uint32_t max) {
    const uint32_t c = n < max ? n : max;
    memcpy(out, v, c);
    out[c] = 0;
}

// Steps over the fields of [p, end), calling field(tag, value, length) for
// each; false on a field that runs past the end.
template <class Field>
inline bool Walk(const char* p, const char* end, Field field) {
    // A remainder of fewer than eight bytes cannot hold a header, so it ends the loop and the
    // result is still true.
    while (end - p >= 8) {
        const uint16_t tag = static_cast<uint16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
        // The extension sits between the first four bytes and the length, pushing both length and
        // value back: with ext 4, the length is at p + 8 and the value at p + 12. The encoders
        // here write 0.
        const uint32_t ext = (static_cast<unsigned char>(p[2]) << 8) | static_cast<unsigned char>(p[3]);
        // Must come before the length is read, as that lies ext bytes further on. The subtraction
        // is compared in 64 bits so the sum cannot wrap.
        if (static_cast<uint64_t>(end - p) < 8u + ext) return false;
        const uint32_t n = Read32(p + 4 + ext);
        const char* v = p + 8 + ext;
        // Compares n with the bytes left instead of forming v + n first, since a large n could
        // carry the pointer beyond the buffer.
        if (static_cast<uint64_t>(end - v) < n) return false;
        // Runs before later fields are looked at, so a walk that ends in false may already have
        // delivered the earlier ones.
        field(tag, v, n);
        p = v + n;
    }
    return true;
}

// A whole API package: head, body, and the record nested under recordTag.
template <class Body>
inline int Package(char* out, int16_t serviceNo, int32_t requestID, int32_t endFlag, uint16_t recordTag, Body body) {
    // out must have room for the whole package, as no size is passed in. For a record with 100
    // bytes of fields, the head takes 8 + 34, the body and record headers 8 each, and the result
    // is 158.
    char* p = out;
    char* head = p;
    p = Header(p, 1009, 0);
    p = Put16(p, 1008, serviceNo);
    p = Put32(p, 1003, requestID);
    p = Put32(p, 1004, endFlag);
    // The three head fields take 10 + 12 + 12 bytes, so the length filled in is 34.
    SetLength(head, p);
    char* bodyHeader = p;
    p = Header(p, 1010, 0);
    char* record = p;
    p = Header(p, recordTag, 0);
    // The callback gets the first free position and must return the one after its last byte; both
    // lengths below and the package size are worked out from it.
    p = body(p);
    // The two lengths share one end but differ by the record's own header: 100 bytes of fields
    // give 100 for the record and 108 for the body.
    SetLength(record, p);
    SetLength(bodyHeader, p);
    return static_cast<int>(p - out);
}

// The head read into the package's numbers, as a library must.
struct Head {
    // The zeros remain for any head field that the package lacks or sends too short.
    int16_t serviceNo = 0;
    int32_t requestID = 0;
    int32_t endFlag = 0;
};
// One per thread, so decoders running on different threads do not write to the same object.
extern thread_local Head lastHead;

// The head and the record under recordTag of a package, by a tag switch.
template <class Record, class Field>
inline int Unpackage(const char* in, int length, uint16_t recordTag, Record& r, Field field) {
    // Returns 0 when the record was found and walked to its end, otherwise -1. r is not cleared
    // here: fields missing from the package keep the caller's values.
    const char* end = in + length;
    const char* body = nullptr;
    uint32_t bodyLength = 0;
    Head head;
    Walk(in, end, [&](uint16_t tag, const char* v, uint32_t n) {
        if (tag == 1009) {
            Walk(v, v + n, [&](uint16_t t, const char* hv, uint32_t hn) {
                switch (t) {
                    case 1008: Get16(hv, hn, head.serviceNo); break;
                    case 1003: Get32(hv, hn, head.requestID); break;
                    case 1004: Get32(hv, hn, head.endFlag); break;
                }
            });
        } else if (tag == 1010 && !body) {
            // Only the position is noted, and the first body wins; the record is looked for after
            // this walk has finished.
            body = v;
            bodyLength = n;
        }
    });
    // Stored before the checks below, so the head is available even when the body or record is
    // missing. Writing it to a variable outside the function also gives the head decoding a
    // visible effect.
    lastHead = head;
    if (!body) return -1;
    const char* record = nullptr;
    uint32_t recordLength = 0;
    Walk(body, body + bodyLength, [&](uint16_t tag, const char* v, uint32_t n) {
        // If the tag occurs more than once in the body, the first record is decoded and the others
        // are passed over.
        if (tag == recordTag && !record) {
            record = v;
            recordLength = n;
        }
    });
    if (!record) return -1;
    // The result turns to -1 on a field that overruns the record, by which time r may hold the
    // fields that came before it.
    return Walk(record, record + recordLength, [&](uint16_t tag, const char* v, uint32_t n) { field(r, tag, v, n); }) ? 0 : -1;
}

// The order of these calls is the order on the wire. CheckSame compares bytes, so moving a line,
// or changing a tag, width or text limit, breaks the match with the library. The text limits are
// repeated in DecodeQuot and have to change together.
inline int EncodeQuot(const stDRAQQuot& r, char* out) {
    return Package(out, 0, 0, 0, draq_field::Quot::tag, [&r](char* p) {
        p = PutText(p, 1072, r.MatchID, 30);  // MatchID
        p = PutText(p, 1081, r.TradeDate, 10);  // TradeDate
        p = PutText(p, 1046, r.InstrumentID, 15);  // InstrumentID
        p = Put64(p, 1047, r.Price);  // Price
        p = Put32(p, 1048, r.Qty);  // Qty
        p = Put64(p, 1083, r.BidPrice);  // BidPrice
        p = Put32(p, 1099, r.BidQty);  // BidQty
        p = Put64(p, 1084, r.AskPrice);  // AskPrice
        p = Put32(p, 1100, r.AskQty);  // AskQty
        p = Put64(p, 1093, r.OpenPrice);  // OpenPrice
        p = Put64(p, 1094, r.HighestPrice);  // HighestPrice
        p = Put64(p, 1095, r.LowestPrice);  // LowestPrice
        p = Put64(p, 1214, r.HighLimit);  // HighLimit
        p = Put64(p, 1215, r.LowLimit);  // LowLimit
        p = Put64(p, 1088, r.OI);  // OI
        p = Put64(p, 1091, r.SettlePrice);  // SettlePrice
        p = Put64(p, 1092, r.PreClose);  // PreClose
        p = Put64(p, 1085, r.PreSettle);  // PreSettle
        p = Put64(p, 1086, r.PreOI);  // PreOI
        p = Put64(p, 1087, r.QtyTotal);  // QtyTotal
        p = Put64(p, 1089, r.Amount);  // Amount
        p = PutText(p, 1062, r.ModifyDate, 10);  // ModifyDate
        p = PutText(p, 1063, r.ModifyTime, 8);  // ModifyTime
        // From the second level on, each level has four consecutive tags: bid price, ask price,
        // bid quantity, ask quantity. They are written bid pair first, so the tags run 1622, 1624,
        // 1623, 1625. Levels 2 to 5 start at 1622 + 4 * (level - 2), which gives 1634 for level 5.
        p = Put64(p, 1622, r.BidPrice2);  // BidPrice2
        p = Put32(p, 1624, r.BidQty2);  // BidQty2
        p = Put64(p, 1623, r.AskPrice2);  // AskPrice2
        p = Put32(p, 1625, r.AskQty2);  // AskQty2
        p = Put64(p, 1626, r.BidPrice3);  // BidPrice3
        p = Put32(p, 1628, r.BidQty3);  // BidQty3
        p = Put64(p, 1627, r.AskPrice3);  // AskPrice3
        p = Put32(p, 1629, r.AskQty3);  // AskQty3
        p = Put64(p, 1630, r.BidPrice4);  // BidPrice4
        p = Put32(p, 1632, r.BidQty4);  // BidQty4
        p = Put64(p, 1631, r.AskPrice4);  // AskPrice4
        p = Put32(p, 1633, r.AskQty4);  // AskQty4
        p = Put64(p, 1634, r.BidPrice5);  // BidPrice5
        p = Put32(p, 1636, r.BidQty5);  // BidQty5
        p = Put64(p, 1635, r.AskPrice5);  // AskPrice5
        p = Put32(p, 1637, r.AskQty5);  // AskQty5
        // The numbering skips 1638 and 1639, which the order record uses for SessionID and
        // OrderRef. Levels 6 to 10 start at 1640 + 4 * (level - 6), so level 10 starts at 1656.
        p = Put64(p, 1640, r.BidPrice6);  // BidPrice6
        p = Put32(p, 1642, r.BidQty6);  // BidQty6
        p = Put64(p, 1641, r.AskPrice6);  // AskPrice6
        p = Put32(p, 1643, r.AskQty6);  // AskQty6
        p = Put64(p, 1644, r.BidPrice7);  // BidPrice7
        p = Put32(p, 1646, r.BidQty7);  // BidQty7
        p = Put64(p, 1645, r.AskPrice7);  // AskPrice7
        p = Put32(p, 1647, r.AskQty7);  // AskQty7
        p = Put64(p, 1648, r.BidPrice8);  // BidPrice8
        p = Put32(p, 1650, r.BidQty8);  // BidQty8
        p = Put64(p, 1649, r.AskPrice8);  // AskPrice8
        p = Put32(p, 1651, r.AskQty8);  // AskQty8
        p = Put64(p, 1652, r.BidPrice9);  // BidPrice9
        p = Put32(p, 1654, r.BidQty9);  // BidQty9
        p = Put64(p, 1653, r.AskPrice9);  // AskPrice9
        p = Put32(p, 1655, r.AskQty9);  // AskQty9
        p = Put64(p, 1656, r.BidPrice10);  // BidPrice10
        p = Put32(p, 1658, r.BidQty10);  // BidQty10
        p = Put64(p, 1657, r.AskPrice10);  // AskPrice10
        p = Put32(p, 1659, r.AskQty10);  // AskQty10
        p = PutChar(p, 1045, r.BSFlag);  // BSFlag
        // Has to stay after AskQty5, which carries the same tag, because DecodeQuot tells the two
        // apart by order alone. Were they swapped, the text "SHFE" would be read as the quantity
        // 0x53484645, or 1397245509.
        p = PutText(p, 1637, r.ExchangeID, 16);  // ExchangeID
        p = Put32(p, 1924, r.UpdateMillisec);  // UpdateMillisec
        p = Put64(p, 1925, r.PreDelta);  // PreDelta
        p = Put64(p, 1926, r.CurrDelta);  // CurrDelta
        return p;
    });
}

inline int DecodeQuot(const char* in, int length, stDRAQQuot& r) {
    // AskQty5 and ExchangeID share tag 1637: the first occurrence is AskQty5.
    bool askQty5Seen = false;
    // The flag is captured by reference so that it lasts from one field to the next, and being a
    // local of DecodeQuot it starts false for each package.
    return Unpackage(in, length, draq_field::Quot::tag, r, [&askQty5Seen](stDRAQQuot& r, uint16_t tag, const char* v, uint32_t n) {
        // Tags without a case are ignored, so extra fields do no harm to the result. Apart from
        // 1637, a tag that is repeated overwrites the earlier value.
        switch (tag) {
        case 1072: GetText(v, n, r.MatchID, 30); break;
        case 1081: GetText(v, n, r.TradeDate, 10); break;
        case 1046: GetText(v, n, r.InstrumentID, 15); break;
        case 1047: Get64(v, n, r.Price); break;
        case 1048: Get32(v, n, r.Qty); break;
        case 1083: Get64(v, n, r.BidPrice); break;
        case 1099: Get32(v, n, r.BidQty); break;
        case 1084: Get64(v, n, r.AskPrice); break;
        case 1100: Get32(v, n, r.AskQty); break;
        case 1093: Get64(v, n, r.OpenPrice); break;
        case 1094: Get64(v, n, r.HighestPrice); break;
        case 1095: Get64(v, n, r.LowestPrice); break;
        case 1214: Get64(v, n, r.HighLimit); break;
        case 1215: Get64(v, n, r.LowLimit); break;
        case 1088: Get64(v, n, r.OI); break;
        case 1091: Get64(v, n, r.SettlePrice); break;
        case 1092: Get64(v, n, r.PreClose); break;
        case 1085: Get64(v, n, r.PreSettle); break;
        case 1086: Get64(v, n, r.PreOI); break;
        case 1087: Get64(v, n, r.QtyTotal); break;
        case 1089: Get64(v, n, r.Amount); break;
        case 1062: GetText(v, n, r.ModifyDate, 10); break;
        case 1063: GetText(v, n, r.ModifyTime, 8); break;
        case 1622: Get64(v, n, r.BidPrice2); break;
        case 1624: Get32(v, n, r.BidQty2); break;
        case 1623: Get64(v, n, r.AskPrice2); break;
        case 1625: Get32(v, n, r.AskQty2); break;
        case 1626: Get64(v, n, r.BidPrice3); break;
        case 1628: Get32(v, n, r.BidQty3); break;
        case 1627: Get64(v, n, r.AskPrice3); break;
        case 1629: Get32(v, n, r.AskQty3); break;
        case 1630: Get64(v, n, r.BidPrice4); break;
        case 1632: Get32(v, n, r.BidQty4); break;
        case 1631: Get64(v, n, r.AskPrice4); break;
        case 1633: Get32(v, n, r.AskQty4); break;
        case 1634: Get64(v, n, r.BidPrice5); break;
        case 1636: Get32(v, n, r.BidQty5); break;
        case 1635: Get64(v, n, r.AskPrice5); break;
        case 1637:
            if (!askQty5Seen) {
                // Set whatever the length of the value, so a first occurrence too short for Get32
                // still counts as AskQty5 and the next one is taken as the text.
                askQty5Seen = true;
                Get32(v, n, r.AskQty5);
            } else {
                GetText(v, n, r.ExchangeID, 16);
            }
            break;
        case 1640: Get64(v, n, r.BidPrice6); break;
        case 1642: Get32(v, n, r.BidQty6); break;
        case 1641: Get64(v, n, r.AskPrice6); break;
        case 1643: Get32(v, n, r.AskQty6); break;
        case 1644: Get64(v, n, r.BidPrice7); break;
        case 1646: Get32(v, n, r.BidQty7); break;
        case 1645: Get64(v, n, r.AskPrice7); break;
        case 1647: Get32(v, n, r.AskQty7); break;
        case 1648: Get64(v, n, r.BidPrice8); break;
        case 1650: Get32(v, n, r.BidQty8); break;
        case 1649: Get64(v, n, r.AskPrice8); break;
        case 1651: Get32(v, n, r.AskQty8); break;
        case 1652: Get64(v, n, r.BidPrice9); break;
        case 1654: Get32(v, n, r.BidQty9); break;
        case 1653: Get64(v, n, r.AskPrice9); break;
        case 1655: Get32(v, n, r.AskQty9); break;
        case 1656: Get64(v, n, r.BidPrice10); break;
        case 1658: Get32(v, n, r.BidQty10); break;
        case 1657: Get64(v, n, r.AskPrice10); break;
        case 1659: Get32(v, n, r.AskQty10); break;
        case 1045: GetChar(v, n, r.BSFlag); break;
        case 1924: Get32(v, n, r.UpdateMillisec); break;
        case 1925: Get64(v, n, r.PreDelta); break;
        case 1926: Get64(v, n, r.CurrDelta); break;
        }
    });
}

// As with the quote, call order is wire order and has to match the library's. Each tag occurs once
// in this record, so its decoder can work from the tag alone.
inline int EncodeInputOrder(const stDRAQInputOrder& r, char* out) {
    return Package(out, 0, 0, 0, draq_field::InputOrder::tag, [&r](char* p) {
        p = PutText(p, 1056, r.OrderID, 30);  // OrderID
        p = PutText(p, 1034, r.InvestorID, 15);  // InvestorID
        p = PutText(p, 1046, r.InstrumentID, 15);  // InstrumentID
        p = PutChar(p, 1045, r.BSFlag);  // BSFlag
        p = PutChar(p, 1049, r.OCFlag);  // OCFlag
        p = PutChar(p, 1059, r.PriceType);  // PriceType
        p = Put64(p, 1047, r.Price);  // Price
        p = Put32(p, 1048, r.Qty);  // Qty
        p = Put64(p, 1295, r.ProfitStopPrice);  // ProfitStopPrice
        p = Put64(p, 1296, r.LossStopPrice);  // LossStopPrice
        p = Put32(p, 1299, r.FilledPoints);  // FilledPoints
        p = PutChar(p, 1668, r.ConditionType);  // ConditionType
        p = PutChar(p, 1669, r.ConditionMethod);  // ConditionMethod
        p = Put64(p, 1670, r.ConditionPrice);  // ConditionPrice
        p = PutText(p, 1637, r.ExchangeID, 16);  // ExchangeID
        // A signed 64-bit member, so it takes the int64_t overload: a value of (5 << 32) | 7 goes
        // out as 00 00 00 05 00 00 00 07.
        p = Put64(p, 1638, r.SessionID);  // SessionID
        p = PutText(p, 1639, r.OrderRef, 30);  // OrderRef
        p = PutText(p, 1686, r.AccountID, 30);  // AccountID
        // Package writes tag 1003 in the head as well. The two do not clash, because Unpackage
        // walks the head and the record separately and gives each its own switch.
        p = Put32(p, 1003, r.RequestID);  // RequestID
        p = PutText(p, 1820, r.ClientID, 15);  // ClientID
        p = PutText(p, 1821, r.IPAddress, 32);  // IPAddress
        p = PutText(p, 1822, r.MacAddress, 32);  // MacAddress
        p = PutText(p, 1823, r.InvestorUnit, 16);  // InvestorUnit
        p = PutChar(p, 1917, r.TimeCondition);  // TimeCondition
        p = PutChar(p, 1918, r.VolumeCondition);  // VolumeCondition
        return p;
    });
}

// Expects r to be cleared by the caller, as the benchmark does before each call, since a field
// that is absent or too short is left as it was.
inline int DecodeInputOrder(const char* in, int length, stDRAQInputOrder& r) {
    return Unpackage(in, length, draq_field::InputOrder::tag, r, [](stDRAQInputOrder& r, uint16_t tag, const char* v, uint32_t n) {
        switch (tag) {
        case 1056: GetText(v, n, r.OrderID, 30); break;
        case 1034: GetText(v, n, r.InvestorID, 15); break;
        case 1046: GetText(v, n, r.InstrumentID, 15); break;
        case 1045: GetChar(v, n, r.BSFlag); break;
        case 1049: GetChar(v, n, r.OCFlag); break;
        case 1059: GetChar(v, n, r.PriceType); break;
        case 1047: Get64(v, n, r.Price); break;
        case 1048: Get32(v, n, r.Qty); break;
        case 1295: Get64(v, n, r.ProfitStopPrice); break;
        case 1296: Get64(v, n, r.LossStopPrice); break;
        case 1299: Get32(v, n, r.FilledPoints); break;
        case 1668: GetChar(v, n, r.ConditionType); break;
        case 1669: GetChar(v, n, r.ConditionMethod); break;
        case 1670: Get64(v, n, r.ConditionPrice); break;
        // Here 1637 means only the exchange, so no flag is needed, unlike in DecodeQuot.
        case 1637: GetText(v, n, r.ExchangeID, 16); break;
        case 1638: Get64(v, n, r.SessionID); break;
        case 1639: GetText(v, n, r.OrderRef, 30); break;
        case 1686: GetText(v, n, r.AccountID, 30); break;
        // Fills the record's own RequestID; the head's number with this tag went to lastHead and
        // may differ.
        case 1003: Get32(v, n, r.RequestID); break;
        case 1820: GetText(v, n, r.ClientID, 15); break;
        case 1821: GetText(v, n, r.IPAddress, 32); break;
        case 1822: GetText(v, n, r.MacAddress, 32); break;
        case 1823: GetText(v, n, r.InvestorUnit, 16); break;
        case 1917: GetChar(v, n, r.TimeCondition); break;
        case 1918: GetChar(v, n, r.VolumeCondition); break;
        }
    });
}

}  // namespace handwritten

#endif
