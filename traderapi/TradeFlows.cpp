// The trading library's notification flows: the flow subscription sent at
// login, its response, and the private and public flows, which deliver each
// notification at most once by its sequence number. Network thread only.

#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "net/Log.h"
#include "net/ServerConnection.h"
#include "traderapi/DRAQTradeApiImp.h"

namespace {

// One flow's entry: mode 1 from the start, 2 from the last position seen,
// any other non-zero mode nothing until the response (all bits set). The
// position follows the entry sent.
void AddFlow(CBMLRecordSet& set, int flowID, unsigned int mode, unsigned int& position) {
    if (mode == 0) return;
    const unsigned int pkgNo = mode == 1 ? 0u : mode == 2 ? position : 0xFFFFFFFFu;
    stDRAQFlowSubscribeReq entry;
    memset(&entry, 0, sizeof entry);
    entry.FlowID = flowID;
    entry.PkgNo = static_cast<int32_t>(pkgNo);
    position = pkgNo;
    DRAQInsertRecord(set, entry);
}

// Notifications dropped as already seen, in this library, for the log.
std::atomic<unsigned long> g_DroppedAsSeen{0};

const char* FlowName(int flowID) { return flowID == 1 ? "private" : "public"; }

// A position past half the sequence range would drop every later
// notification of the flow for the rest of the session.
void WarnIfImplausible(int flowID, unsigned int from, unsigned int to) {
    if (to > 0x7FFFFFFFu)
        QUORL_LOG(QUORL_LOG_WARNING,
                  "%s flow: position %u (from %u) is implausibly far ahead; later notifications of this flow "
                  "will be dropped as already seen",
                  FlowName(flowID), to, from);
}

// Drops a notification at or below the flow's position; otherwise hands
// its kind to dispatch and advances the position, known kind or not.
template <class Dispatch>
int HandleFlow(CAPIPackage& package, int flowID, unsigned int& position, Dispatch dispatch) {
    const unsigned int sequence = package.GetEndFlag();
    if (sequence <= position) {
        if (quorl::LogOn(QUORL_LOG_DEBUG))
            QUORL_LOG(QUORL_LOG_DEBUG, "%s flow: notification %u dropped as already seen (position %u; %lu dropped)",
                      FlowName(flowID), sequence, position, g_DroppedAsSeen.fetch_add(1) + 1);
        else
            g_DroppedAsSeen.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (sequence > 0x7FFFFFFFu && quorl::LogOn(QUORL_LOG_WARNING)) WarnIfImplausible(flowID, position, sequence);
    dispatch(static_cast<unsigned int>(package.GetRequestID()), sequence);
    position = sequence;
    return 0;
}

}  // namespace

int CServerConnection::FlowSubscribeReq(unsigned int privateMode, unsigned int publicMode) {
    CAPIPackage package;
    CBMLRecordSet set;
    if (!m_pService || BeginPackage(package, 3, 0) < 0) return -1;
    package.PutRecordSet(draq_field::FlowSubscribeReqList::tag, &set);
    QUORL_LOG(QUORL_LOG_INFO, "subscribing flows: private mode %u from %u, public mode %u from %u", privateMode,
              m_pService->PrivateFlowPosition(), publicMode, m_pService->PublicFlowPosition());
    AddFlow(set, 1, privateMode, m_pService->PrivateFlowPosition());
    AddFlow(set, 2, publicMode, m_pService->PublicFlowPosition());
    return SendPackage(package);
}

int CServerConnection::HandleFlowSubscribeRsp(CAPIPackage& package) {
    stDRAQRspInfo info;
    memset(&info, 0, sizeof info);
    DRAQGetRecord(package, draq_field::RspInfo::tag, info);
    QUORL_LOG(QUORL_LOG_INFO, "flow subscription: RspNo %d", info.RspNo);
    if (!m_pService || info.RspNo != 0) return 0;
    CBMLRecordSet set;
    stDRAQFlowSubscribeRsp entry;
    memset(&entry, 0, sizeof entry);
    package.GetRecordSet(draq_field::FlowSubscribeRspList::tag, &set);
    while (DRAQFetchRecord(set, entry)) {
        const unsigned int pkgNo = static_cast<unsigned int>(entry.PkgNo);
        QUORL_LOG(QUORL_LOG_INFO, "%s flow: resumes after %u", FlowName(entry.FlowID == 1 ? 1 : 2), pkgNo);
        if (quorl::LogOn(QUORL_LOG_WARNING)) WarnIfImplausible(entry.FlowID == 1 ? 1 : 2, 0, pkgNo);
        if (entry.FlowID == 1)
            m_pService->PrivateFlowPosition() = pkgNo;
        else
            m_pService->PublicFlowPosition() = pkgNo;
    }
    return 0;
}

int CServerConnection::HandlePrivateNty(CAPIPackage& package) {
    if (!m_pService) return 0;
    return HandleFlow(package, 1, m_pService->PrivateFlowPosition(), [&](unsigned int kind, unsigned int sequence) {
    m_pService->SetNotificationSequence(sequence);
#define DRAQ_FLOW_KIND(flowServiceNo, kindNo, stem) \
    if (flowServiceNo == 1 && kind == kindNo) Handle##stem(package);
#include "traderapi/TradeCatalog.def"
    });
}

int CServerConnection::HandlePublicNty(CAPIPackage& package) {
    if (!m_pService) return 0;
    return HandleFlow(package, 2, m_pService->PublicFlowPosition(), [&](unsigned int kind, unsigned int sequence) {
    m_pService->SetNotificationSequence(sequence);
#define DRAQ_FLOW_KIND(flowServiceNo, kindNo, stem) \
    if (flowServiceNo == 2 && kind == kindNo) Handle##stem(package);
#include "traderapi/TradeCatalog.def"
    });
}
