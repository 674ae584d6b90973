// Back-end answers the public interface does not pass on.

#include "traderapi/VextTraderApiImpl.h"

// Empty bodies for back-end answers that end here: no argument is read, no record is translated
// and no listener callback is made. The parameters are left unnamed because nothing uses them. To
// pass one of these answers on, give it a body that translates the record and calls the listener,
// and remove its line here, since a second definition would be an error.
void CVextTraderApiImpl::OnProfitLossStopSetRsp(stDRAQProfitLossStopSetRsp*, stDRAQRspInfo*, unsigned int, unsigned int) {}
// Position and fund pushes stop here, but the same record types do reach the listener as query
// replies, through OnPosiDetailQueryRsp, OnPosiQueryRsp and OnFundQueryRsp.
void CVextTraderApiImpl::OnPosiDetailNty(stDRAQPosiDetail*) {}
void CVextTraderApiImpl::OnFundNty(stDRAQFund*) {}
void CVextTraderApiImpl::OnPosiNty(stDRAQPosi*) {}
void CVextTraderApiImpl::OnOrderModifyRsp(stDRAQInputOrder*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnBulletinQueryRsp(stDRAQBulletin*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnNoticeQueryRsp(stDRAQNotice*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnBulletinNty(stDRAQBulletin*) {}
void CVextTraderApiImpl::OnNoticeNty(stDRAQNotice*) {}
void CVextTraderApiImpl::OnElectronicFundIORsp(stDRAQElectronicFundIORsp*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnElectronicFundIONty(stDRAQElectronicFundIONty*) {}
void CVextTraderApiImpl::OnFundIODetailQueryRsp(stDRAQFundIODetail*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnReportQueryRsp(stDRAQReport*, stDRAQRspInfo*, unsigned int, unsigned int) {}
// Takes the same stDRAQOrder as OnOrderQueryRsp, which is translated; the history answer is
// dropped.
void CVextTraderApiImpl::OnHisOrderQueryRsp(stDRAQOrder*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnHisTradeQueryRsp(stDRAQTrade*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnHisBulletinQueryRsp(stDRAQBulletin*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnHisNoticeQueryRsp(stDRAQNotice*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnAccountBindRsp(stDRAQAccountBindRsp*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnAccountBindQueryRsp(stDRAQAccountBind*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnHisFundQueryRsp(stDRAQFund*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnHisPosiDetailQueryRsp(stDRAQPosiDetail*, stDRAQRspInfo*, unsigned int, unsigned int) {}
void CVextTraderApiImpl::OnAccountBindNty(stDRAQAccountBind*) {}
