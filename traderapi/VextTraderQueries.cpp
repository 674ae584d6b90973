// Orders and queries of the trading API object: the public requests that go
// to the back end, and the translations of the back end's answers.

#include <cstdlib>
#include <cstring>

#include "net/SessionStatus.h"
#include "traderapi/PublicText.h"
#include "traderapi/VextTraderApiImpl.h"
#include "traderapi/PublicRecordHelpers.h"

using quorl::CopyText;
using quorl::SessionKey;

namespace {

// The queries that name an investor, an instrument and an exchange: the
// investor is always the one logged in, the rest comes from the request.
template <class Query, class Request, std::size_t N>
int ForwardInstrumentQuery(CDRAQTradeApi* service, int (CDRAQTradeApi::*operation)(Query*, unsigned int),
                           const char (&investor)[N], const Request* pRequest, int nRequestID) {
    const Request& request = quorl::OrEmpty(pRequest);
    if (!quorl::FitsIn(request.InstrumentID, 15)) return quorl::Failed(QUORL_REASON_TOO_LONG);
    Query query;
    quorl::Clear(query);
    CopyText(query.InvestorID, investor, 15);
    CopyText(query.InstrumentID, request.InstrumentID, 15);
    CopyText(query.ExchangeID, request.ExchangeID, 16);
    return (service->*operation)(&query, static_cast<unsigned int>(nRequestID));
}

// An order goes out only with codes that mean something: a direction that
// is neither buy nor sell, or an open/close flag or price type left unset,
// would otherwise leave as a sell, a close or a limit order.
bool KnownOrderCodes(const CQuorlVextInputOrderField& order) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return (order.Direction == '0' || order.Direction == '1') && digit(order.OCFlag) && digit(order.PriceType);
}

}  // namespace

int CVextTraderApiImpl::ReqOrderInsert(CQuorlVextInputOrderField* pInputOrder, int nRequestID) {
    if (!pInputOrder) return quorl::Failed(QUORL_REASON_NULL_ARGUMENT);
    if (!KnownOrderCodes(*pInputOrder)) return quorl::Failed(QUORL_REASON_BAD_CODE);
    if (!quorl::FitsIn(pInputOrder->InstrumentID, 15)) return quorl::Failed(QUORL_REASON_TOO_LONG);
    const CQuorlVextInputOrderField& request = *pInputOrder;
    stDRAQInputOrder order;
    quorl::Clear(order);
    CopyText(order.ExchangeID, request.ExchangeID, 16);
    CopyText(order.InvestorID, request.InvestorID, 15);
    CopyText(order.InstrumentID, request.InstrumentID, 15);
    CopyText(order.OrderRef, request.OrderRef, 30);
    order.PriceType = request.PriceType == '1' ? 'M' : 'L';
    order.BSFlag = request.Direction == '0' ? 'B' : 'S';
    const bool closeToday = strncmp(request.ExchangeID, "SHFE", sizeof request.ExchangeID) == 0 ||
                            strncmp(request.ExchangeID, "INE", sizeof request.ExchangeID) == 0;
    order.OCFlag = request.OCFlag == '0' ? 'O' : (request.OCFlag == '3' && closeToday) ? 'T' : 'C';
    order.Price = request.Price;
    order.Qty = request.Qty;
    order.ConditionMethod = '5';
    order.ConditionType = 'P';
    order.ConditionPrice = 0;
    order.SessionID = static_cast<int64_t>(m_nSessionKey.load(std::memory_order_acquire));
    order.RequestID = request.RequestID;
    CopyText(order.ClientID, request.ClientID, 15);
    CopyText(order.IPAddress, request.IPAddress, 32);
    CopyText(order.MacAddress, request.MacAddress, 32);
    CopyText(order.InvestorUnit, request.InvestorUnit, 16);
    order.TimeCondition = request.TimeCondition;
    order.VolumeCondition = request.VolumeCondition;
    return m_pService->OrderInsertReq(&order, static_cast<unsigned int>(nRequestID));
}

int CVextTraderApiImpl::ReqOrderAction(CQuorlVextInputOrderActionField* pInputOrderAction, int nRequestID) {
    const CQuorlVextInputOrderActionField& request = quorl::OrEmpty(pInputOrderAction);
    if (!quorl::FitsIn(request.InstrumentID, 15)) return quorl::Failed(QUORL_REASON_TOO_LONG);
    stDRAQOrderCancelReq cancel;
    quorl::Clear(cancel);
    CopyText(cancel.InvestorID, request.InvestorID, 15);
    CopyText(cancel.ExchangeID, request.ExchangeID, 16);
    CopyText(cancel.InstrumentID, request.InstrumentID, 15);
    CopyText(cancel.OrderSysID, request.OrderSysID, 30);
    CopyText(cancel.OrderRef, request.OrderRef, 30);
    cancel.SessionID = static_cast<int64_t>(SessionKey(request.FrontID, request.SessionID));
    return m_pService->OrderCancelReq(&cancel, static_cast<unsigned int>(nRequestID));
}

int CVextTraderApiImpl::ReqQryOrder(CQuorlVextQryOrderField* pQryOrder, int nRequestID) {
    const CQuorlVextQryOrderField& request = quorl::OrEmpty(pQryOrder);
    if (!quorl::FitsIn(request.InstrumentID, 15)) return quorl::Failed(QUORL_REASON_TOO_LONG);
    stDRAQOrderQueryReq query;
    quorl::Clear(query);
    CopyText(query.InvestorID, m_Identity.Get().user, 15);
    CopyText(query.InstrumentID, request.InstrumentID, 15);
    CopyText(query.ExchangeID, request.ExchangeID, 16);
    CopyText(query.OrderSysID, request.OrderSysID, 30);
    return m_pService->OrderQueryReq(&query, static_cast<unsigned int>(nRequestID));
}

int CVextTraderApiImpl::ReqQryTrade(CQuorlVextQryTradeField* pQryTrade, int nRequestID) {
    const CQuorlVextQryTradeField& request = quorl::OrEmpty(pQryTrade);
    if (!quorl::FitsIn(request.InstrumentID, 15)) return quorl::Failed(QUORL_REASON_TOO_LONG);
    stDRAQTradeQueryReq query;
    quorl::Clear(query);
    CopyText(query.InvestorID, m_Identity.Get().user, 15);
    CopyText(query.InstrumentID, request.InstrumentID, 15);
    CopyText(query.ExchangeID, request.ExchangeID, 16);
    CopyText(query.MatchID, request.MatchID, 30);
    return m_pService->TradeQueryReq(&query, static_cast<unsigned int>(nRequestID));
}

// Answered record by record through OnPosiQueryRsp.
int CVextTraderApiImpl::ReqQryInvestorPosition(CQuorlVextQryInvestorPositionField* pQry, int nRequestID) {
    return ForwardInstrumentQuery(m_pService, &CDRAQTradeApi::PosiQueryReq, m_Identity.Get().user, pQry, nRequestID);
}

int CVextTraderApiImpl::ReqQryInvestorPositionDetail(CQuorlVextQryInvestorPositionDetailField* pQry, int nRequestID) {
    return ForwardInstrumentQuery(m_pService, &CDRAQTradeApi::PosiDetailQueryReq, m_Identity.Get().user, pQry, nRequestID);
}

// The request is not read, since the logged-in investor is the whole question.
int CVextTraderApiImpl::ReqQryTradingAccount(CQuorlVextQryTradingAccountField*, int nRequestID) {
    stDRAQFundQueryReq query;
    quorl::Clear(query);
    CopyText(query.InvestorID, m_Identity.Get().user, 15);
    return m_pService->FundQueryReq(&query, static_cast<unsigned int>(nRequestID));
}

int CVextTraderApiImpl::ReqQryInstrumentMarginRate(CQuorlVextQryInstrumentMarginRateField* pQry, int nRequestID) {
    return ForwardInstrumentQuery(m_pService, &CDRAQTradeApi::InvestorMarginRateQueryReq, m_Identity.Get().user, pQry, nRequestID);
}

int CVextTraderApiImpl::ReqQryInstrumentCommissionRate(CQuorlVextQryInstrumentCommissionRateField* pQry,
                                                       int nRequestID) {
    return ForwardInstrumentQuery(m_pService, &CDRAQTradeApi::InvestorFeeRateQueryReq, m_Identity.Get().user, pQry, nRequestID);
}

int CVextTraderApiImpl::ReqQryExchange(CQuorlVextQryExchangeField* pQry, int nRequestID) {
    const CQuorlVextQryExchangeField& request = quorl::OrEmpty(pQry);
    stDRAQExchangeQueryReq query;
    quorl::Clear(query);
    CopyText(query.ExchangeID, request.ExchangeID, 16);
    return m_pService->ExchangeQueryReq(&query, static_cast<unsigned int>(nRequestID));
}

int CVextTraderApiImpl::ReqQryProduct(CQuorlVextQryProductField* pQry, int nRequestID) {
    const CQuorlVextQryProductField& request = quorl::OrEmpty(pQry);
    if (!quorl::FitsIn(request.ProductID, 10)) return quorl::Failed(QUORL_REASON_TOO_LONG);
    stDRAQProductQueryReq query;
    quorl::Clear(query);
    switch (request.ProductClass) {
        case '1': query.InstrumentType = 'F'; break;
        case '2': query.InstrumentType = 'O'; break;
        case '3': case '4': case '5': case '6': {
            CQuorlVextRspInfoField info = m_NotSupported;
            PostLocalReply([info, nRequestID](CQuorlVextTraderSpi* spi) mutable {
                spi->OnReplyQryProduct(nullptr, &info, nRequestID, true);
            });
            return 0;
        }
        default: break;
    }
    CopyText(query.ProductID, request.ProductID, 10);
    CopyText(query.ExchangeID, request.ExchangeID, 16);
    return m_pService->ProductQueryReq(&query, static_cast<unsigned int>(nRequestID));
}

int CVextTraderApiImpl::ReqQryInstrument(CQuorlVextQryInstrumentField* pQry, int nRequestID) {
    return ForwardInstrumentQuery(m_pService, &CDRAQTradeApi::InstrumentQueryReq, m_Identity.Get().user, pQry, nRequestID);
}

int CVextTraderApiImpl::ReqQryDepthMarketData(CQuorlVextQryDepthMarketDataField* pQry, int nRequestID) {
    return ForwardInstrumentQuery(m_pService, &CDRAQTradeApi::QuotQueryReq, m_Identity.Get().user, pQry, nRequestID);
}

int CVextTraderApiImpl::ReqQryExchangeMarginRate(CQuorlVextQryExchangeMarginRateField* pQry, int nRequestID) {
    return ForwardInstrumentQuery(m_pService, &CDRAQTradeApi::ExchangeMarginRateQueryReq, m_Identity.Get().user, pQry, nRequestID);
}
