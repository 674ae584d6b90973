#ifndef BML_BMLHEADEDPACKAGE_H
#define BML_BMLHEADEDPACKAGE_H

#include "mirelquorl/QuorlVextExport.h"

// A package made of a head field (a fixed record of numbers) and a body
// field, built in or parsed from a caller's buffer. After Init the inherited
// window is the body, so messages put and get their fields on the package
// itself while the body's value length and the whole length stay right.
//
// The head record is coded by DRAQEncode / DRAQDecode of its record type,
// found by argument-dependent lookup where the package is instantiated: the
// same bytes and results as its descriptor, without a rule per field.

#include <climits>
#include <cstdint>
#include <cstring>

#include "bml/BMLPackage.h"
#include "bml/BMLWire.h"

template <class THeadFields, unsigned short HeadTag, unsigned short BodyTag, unsigned int BuiltLength>
class QUORL_EXPORT CBMLHeadedPackage : public CBMLPackage {
public:
    CBMLHeadedPackage() : m_pWhole(nullptr), m_nWholeLength(0), m_nWholeCapacity(0) {}

    // Rewrites the end flag of a built package in place: 0, or -1 when the
    // package was not built here.
    int SetEndFlag(unsigned int endFlag) {
        if (!m_pWhole || m_nWholeCapacity == 0) return -1;
        CBMLPackage whole;
        whole.Init(m_pWhole, 0, m_nWholeLength, nullptr);
        CBMLPackage head;
        if (whole.GetPackage(HeadTag, &head) < 0) return -1;
        m_Head.GetRecord()->EndFlag = static_cast<int>(endFlag);
        return m_Head.Pack(head.m_pData, head.m_nLength) < 0 ? -1 : 0;
    }

    int LengthPlus(unsigned int count) override {
        m_nLength += count;
        // Until both headers are written the window is the whole buffer and
        // has no value length in front of it.
        if (m_nWholeLength >= BuiltLength && m_pData - m_pWhole >= 4) bml::Put32(m_pData - 4, m_nLength);
        m_nWholeLength += count;
        return 0;
    }
    char* GetBuffer() override { return m_pWhole; }

    // PutNested of the body, with the lengths kept by this class directly
    // rather than through the virtual LengthPlus.
    template <class Encode>
    int PutNested(unsigned short tag, Encode encode) {
        return PutNestedCounting(tag, encode, [this](unsigned int count) { CBMLHeadedPackage::LengthPlus(count); });
    }
    unsigned int GetLength() override { return m_nWholeLength; }

protected:
    // Builds head and empty body from the head record; -1 when the buffer
    // cannot hold both headers. Written straight into the buffer: the same
    // bytes and the same window as putting the head as a nested field and
    // the body as a child package.
    int Build(char* buffer, unsigned int capacity) {
        if (!buffer || capacity < BuiltLength) {
            CBMLPackage::Reset();
            m_pWhole = nullptr;
            m_nWholeCapacity = m_nWholeLength = 0;
            return -1;
        }
        const int head = DRAQEncode(*m_Head.GetRecord(), buffer + bml::kFieldHeader, capacity - bml::kFieldHeader);
        const unsigned int headLength = head < 0 ? 0u : static_cast<unsigned int>(head);
        if (head < 0 || capacity - bml::kFieldHeader - headLength < bml::kFieldHeader) {
            CBMLPackage::Reset();
            m_pWhole = nullptr;
            m_nWholeCapacity = m_nWholeLength = 0;
            return -1;
        }
        bml::PutHeader(buffer, HeadTag, headLength);
        char* body = buffer + bml::kFieldHeader + headLength;
        bml::PutHeader(body, BodyTag, 0);
        m_pWhole = buffer;
        m_nWholeCapacity = capacity;
        m_nWholeLength = 2 * bml::kFieldHeader + headLength;
        CBMLPackage::Init(body + bml::kFieldHeader, capacity - m_nWholeLength, 0, nullptr);
        return 0;
    }

    // Parses received bytes in place. Never fails: a missing head leaves the
    // head record zero, a missing body leaves the window without a buffer.
    int Parse(char const* bytes, unsigned int count) {
        m_pWhole = const_cast<char*>(bytes);
        m_nWholeLength = bytes ? count : 0;
        m_nWholeCapacity = 0;
        memset(m_Head.GetRecord(), 0, sizeof(*m_Head.GetRecord()));
        if (ParseAsBuilt(bytes, count)) return 0;
        CBMLPackage::Init(m_pWhole, 0, m_nWholeLength, nullptr);
        GetNested(HeadTag, [this](const char* bytes, unsigned int length) { return DRAQDecode(*m_Head.GetRecord(), bytes, length); });
        CBMLPackage body;
        if (GetPackage(BodyTag, &body) == 0)
            CBMLPackage::Init(body.m_pData, 0, body.m_nLength, nullptr);
        else
            CBMLPackage::Reset();
        return 0;
    }

    // The layout that Build writes (and every sender): the head field at the
    // start, the body field right behind it, neither with an extension, both
    // inside the bytes. Read in place without the searches, which would find
    // both fields exactly there: the same head record and the same window.
    // False, with nothing changed, for any other layout.
    static_assert(HeadTag != BodyTag, "the head and the body have their own tags");
    bool ParseAsBuilt(char const* bytes, unsigned int count) {
        constexpr unsigned int kHeaders = 2 * bml::kFieldHeader;
        if (!bytes || count < kHeaders || count > INT_MAX) return false;
        // Tag and a zero extension length in one compare.
        if (bml::Get32(bytes) != uint32_t(HeadTag) << 16) return false;
        const uint32_t headLength = bml::Get32(bytes + 4);
        if (headLength > count - kHeaders) return false;
        const char* body = bytes + bml::kFieldHeader + headLength;
        if (bml::Get32(body) != uint32_t(BodyTag) << 16) return false;
        const uint32_t bodyLength = bml::Get32(body + 4);
        if (bodyLength > count - kHeaders - headLength) return false;
        DRAQDecode(*m_Head.GetRecord(), bytes + bml::kFieldHeader, headLength);
        CBMLPackage::Init(const_cast<char*>(body) + bml::kFieldHeader, 0, bodyLength, nullptr);
        return true;
    }

    char* m_pWhole;
    unsigned int m_nWholeLength;
    unsigned int m_nWholeCapacity;
    THeadFields m_Head;
};

#endif
