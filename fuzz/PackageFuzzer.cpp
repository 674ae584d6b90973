// libFuzzer target: any bytes as one received package, parsed and dispatched
// through every decoder the trading catalog uses, and decoded field by field
// for people (text and JSON). Build with scripts/fuzz.sh (clang).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "API/APIPackage.h"
#include "DRAQ/DRAQFieldDefine.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"

namespace {

// Decodes the body under every record tag the catalog reads, as a single
// record and as a list.
template <class Fields>
void DecodeAll(CAPIPackage& package, unsigned short tag) {
    Fields fields;
    package.GetFields(&fields, tag);
    CBMLRecordSet set;
    if (package.GetRecordSet(tag, &set) == 0) {
        int guard = 0;
        while (set.Fetch(&fields) && ++guard < 100000) {
        }
        set.GetCount();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8188) return 0;
    std::vector<char> exact(data, data + size);
    CAPIPackage package;
    package.Init(exact.empty() ? nullptr : exact.data(), static_cast<unsigned int>(exact.size()));
    DecodeAll<CDRAQFieldsRspInfo>(package, draq_field::RspInfo::tag);
    DecodeAll<CDRAQFieldsLoginRsp>(package, draq_field::LoginRsp::tag);
    DecodeAll<CDRAQFieldsOrder>(package, draq_field::Order::tag);
    DecodeAll<CDRAQFieldsTrade>(package, draq_field::Trade::tag);
    DecodeAll<CDRAQFieldsQuot>(package, draq_field::QuotList::tag);
    DecodeAll<CDRAQFieldsPosi>(package, draq_field::PosiList::tag);
    DecodeAll<CDRAQFieldsInstrument>(package, draq_field::InstrumentList::tag);
    DecodeAll<CDRAQFieldsFlowSubscribeRsp>(package, draq_field::FlowSubscribeRspList::tag);
    package.GetFieldAsString(draq_field::RspDesc::tag);
    package.GetFieldAsLong(draq_field::SessionID::tag);
    const quorl_decode::DecodedPackage decoded = quorl_decode::Decode(exact.data(), exact.size());
    quorl_decode::ToText(decoded);
    quorl_decode::ToJson(decoded);
    return 0;
}
