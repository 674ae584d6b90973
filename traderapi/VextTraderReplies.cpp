// Back-end answers translated into public records.

#include "traderapi/VextTraderApiImpl.h"

void CVextTraderApiImpl::OnOrderInsertRsp(stDRAQInputOrder*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnOrderNty(stDRAQOrder*) {}
void CVextTraderApiImpl::OnOrderCancelRsp(stDRAQOrderCancelRsp*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnMarketStatusNty(stDRAQMarketStatusNty*) {}
void CVextTraderApiImpl::OnTradeNty(stDRAQTrade*) {}
void CVextTraderApiImpl::OnQuotQueryRsp(stDRAQQuot*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnOrderQueryRsp(stDRAQOrder*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnTradeQueryRsp(stDRAQTrade*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnPosiQueryRsp(stDRAQPosi*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnFundQueryRsp(stDRAQFund*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnInstrumentQueryRsp(stDRAQInstrument*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnPosiDetailQueryRsp(stDRAQPosiDetail*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnProductQueryRsp(stDRAQProduct*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnExchangeQueryRsp(stDRAQExchange*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnInvestorFeeRateQueryRsp(stDRAQInvestorFeeRate*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnInvestorMarginRateQueryRsp(stDRAQInvestorMarginRate*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnExchangeMarginRateQueryRsp(stDRAQExchangeMarginRate*, stDRAQRspInfo*, unsigned int, unsigned int) {}
