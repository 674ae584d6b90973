// The trading library's notification flows: the flow subscription sent at
// login, its response, and the private and public flows, which deliver each
// notification at most once by its sequence number. Network thread only.

#include "bml/BMLRecordSet.h"
#include "net/ServerConnection.h"
#include "traderapi/DRAQTradeApiImp.h"

namespace {

// One flow's entry: mode 1 from the start, 2 from the last position seen,
// any other non-zero mode nothing until the response (all bits set). The
// position follows the entry sent.
void AddFlow(CBMLRecordSet& set, CDRAQFieldsFlowSubscribeReq& entry, int flowID, unsigned int mode,
             unsigned int& position) {
    if (mode == 0) return;
    const unsigned int pkgNo = mode == 1 ? 0u : mode == 2 ? position : 0xFFFFFFFFu;
    entry.GetRecord()->FlowID = flowID;
    entry.GetRecord()->PkgNo = static_cast<int32_t>(pkgNo);
    position = pkgNo;
    set.Insert(&entry);
}

// Drops a notification at or below the flow's position; otherwise hands
// its kind to dispatch and advances the position, known kind or not.
template <class Dispatch>
int HandleFlow(CAPIPackage& package, unsigned int& position, Dispatch dispatch) {
    const unsigned int sequence = package.GetEndFlag();
    if (sequence <= position) return 0;
    dispatch(static_cast<unsigned int>(package.GetRequestID()));
    position = sequence;
    return 0;
}

}  // namespace

int CServerConnection::FlowSubscribeReq(unsigned int privateMode, unsigned int publicMode) {
    CAPIPackage package;
    CDRAQFieldsFlowSubscribeReq entry;
    CBMLRecordSet set;
    if (!m_pService || BeginPackage(package, 3, 0) < 0) return -1;
    package.PutRecordSet(draq_field::FlowSubscribeReqList::tag, &set);
    AddFlow(set, entry, 1, privateMode, m_pService->PrivateFlowPosition());
    AddFlow(set, entry, 2, publicMode, m_pService->PublicFlowPosition());
    return SendPackage(package);
}

int CServerConnection::HandleFlowSubscribeRsp(CAPIPackage& package) {
    CDRAQFieldsRspInfo info;
    package.GetFields(&info, draq_field::RspInfo::tag);
    if (!m_pService || info.GetRecord()->RspNo != 0) return 0;
    CBMLRecordSet set;
    CDRAQFieldsFlowSubscribeRsp entry;
    package.GetRecordSet(draq_field::FlowSubscribeRspList::tag, &set);
    while (set.Fetch(&entry)) {
        const unsigned int pkgNo = static_cast<unsigned int>(entry.GetRecord()->PkgNo);
        if (entry.GetRecord()->FlowID == 1)
            m_pService->PrivateFlowPosition() = pkgNo;
        else
            m_pService->PublicFlowPosition() = pkgNo;
    }
    return 0;
}

int CServerConnection::HandlePrivateNty(CAPIPackage& package) {
    if (!m_pService) return 0;
    return HandleFlow(package, m_pService->PrivateFlowPosition(), [&](unsigned int kind) {
#define DRAQ_FLOW_KIND(flowServiceNo, kindNo, stem) \
    if (flowServiceNo == 1 && kind == kindNo) Handle##stem(package);
#include "traderapi/TradeCatalog.def"
    });
}

int CServerConnection::HandlePublicNty(CAPIPackage& package) {
    if (!m_pService) return 0;
    return HandleFlow(package, m_pService->PublicFlowPosition(), [&](unsigned int kind) {
#define DRAQ_FLOW_KIND(flowServiceNo, kindNo, stem) \
    if (flowServiceNo == 2 && kind == kindNo) Handle##stem(package);
#include "traderapi/TradeCatalog.def"
    });
}
