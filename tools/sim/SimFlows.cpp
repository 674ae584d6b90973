// The private and public notification flows: subscription, replay and publication.

#include "SimServer.h"

#include "SimCommon.h"
#include "DRAQ/DRAQRecordCodec.h"
#include "bml/BMLRecordSet.h"
#include "decode/PackageDecoder.h"
#include "SimLog.h"

namespace sim {

void SimServer::SubscribeFlows(SimSession& s, CAPIPackage& p) {
    CBMLRecordSet requested;
    p.GetRecordSet(draq_field::FlowSubscribeReqList::tag, &requested);
    CDRAQFieldsFlowSubscribeReq entry;
    struct Resume {
        unsigned short flowNo;
        unsigned int after;
    };
    std::vector<Resume> resumes;
    Flow& privateFlow = m_Accounts.at(s.investor).flow;
    while (requested.Fetch(&entry)) {
        const unsigned short flowNo = entry.GetRecord()->FlowID == 1 ? 1 : 2;
        const Flow& flow = flowNo == 1 ? privateFlow : m_PublicFlow;
        unsigned int after = static_cast<unsigned int>(entry.GetRecord()->PkgNo);
        // "Only new ones": resume behind the last notification there is.
        if (after == 0xFFFFFFFFu || after > flow.Last()) after = flow.Last();
        resumes.push_back(Resume{flowNo, after});
    }
    CAPIPackage& rsp = s.Begin(trade::FlowSubscribeRsp, 0, 0);
    CDRAQFieldsRspInfo info;
    Set(info.GetRecord()->RspDesc, kOk);
    rsp.PutFields(&info, draq_field::RspInfo::tag);
    CBMLRecordSet list;
    rsp.PutRecordSet(draq_field::FlowSubscribeRspList::tag, &list);
    CDRAQFieldsFlowSubscribeRsp out;
    for (const Resume& r : resumes) {
        out.GetRecord()->FlowID = r.flowNo;
        out.GetRecord()->PkgNo = static_cast<int32_t>(r.after);
        list.Insert(&out);
    }
    s.Send();
    for (const Resume& r : resumes) {
        if (r.flowNo == 1) {
            s.privateFlow = true;
            Replay(s, 1, privateFlow, r.after);
        } else {
            s.publicFlow = true;
            Replay(s, 2, m_PublicFlow, r.after);
        }
    }
}

void SimServer::Replay(SimSession& s, unsigned short flowNo, const Flow& flow, unsigned int after) {
    unsigned int sequence = after + 1 < flow.first ? flow.first : after + 1;
    for (; sequence <= flow.Last() && s.Open(); ++sequence)
        SendNotification(s, flowNo, sequence, flow.entries[sequence - flow.first]);
}

void SimServer::SendNotification(SimSession& s, unsigned short flowNo, unsigned int sequence, const Notification& n) {
    CAPIPackage& p = s.Begin(flowNo, static_cast<unsigned int>(n.kind), sequence);
    CBMLPackage nested;
    if (p.PutPackage(n.tag, &nested) == 0) nested.PutBuffer(n.fields.data(), static_cast<unsigned>(n.fields.size()));
    s.Send();
}

void SimServer::Publish(Flow& flow, int kind, unsigned short tag, const char* fields, int length, const std::string& investor) {
    flow.entries.push_back(Notification{kind, tag, std::vector<char>(fields, fields + (length > 0 ? length : 0))});
    // Replay needs the day's notifications; beyond the bound the oldest go.
    if (flow.entries.size() > m_Options.maxFlow) {
        flow.entries.pop_front();
        ++flow.first;
    }
    if (m_pStore) m_pChanges->SaveNotification(investor, flow.Last(), kind, tag, fields, length > 0 ? length : 0);
    const unsigned short flowNo = investor.empty() ? 2 : 1;
    // Sending never closes a session at once (a closed one leaves the list
    // later), so the list stays as it is.
    for (auto& s : m_Sessions) {
        const bool wants = flowNo == 1 ? s->privateFlow && s->investor == investor : s->publicFlow;
        if (wants && s->Open()) SendNotification(*s, flowNo, flow.Last(), flow.entries.back());
    }
}

void SimServer::PublishMarketStatus(const std::string& exchange, char status) {
    auto publish = [this, exchange, status] {
        // A status for an exchange the reference lacks reaches no market.
        if (!m_MarketOpen.count(exchange)) throw std::invalid_argument("no exchange \"" + exchange + "\"");
        stDRAQMarketStatusNty nty = {};
        nty.MarketStatus = status;
        Set(nty.ExchangeID, exchange);
        nty.TradeSection = 1;
        Set(nty.TimeBegin, Clock());
        PublishRecord(m_PublicFlow, trade::flow2::MarketStatusNty, draq_field::MarketStatusNty::tag, nty, "");
        return 0;
    };
    // Before the loop starts, and on it, at once; from another thread, on
    // the loop (which refuses once it has ended).
    bool ended;
    {
        std::lock_guard<std::mutex> lock(m_LoopMutex);
        ended = m_bLoopEnded;
    }
    // On the loop, m_Thread is not read: the thread that started the loop
    // may still be writing it.
    const bool onLoop = m_LoopThread.load() == std::this_thread::get_id();
    if (!onLoop && (m_Thread.joinable() || ended))
        OnLoop([&] {
            RefuseChanges();
            return publish();
        });
    else
        publish();
}
}  // namespace sim
