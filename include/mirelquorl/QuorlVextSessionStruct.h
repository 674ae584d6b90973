/*
 * Defines the plain structs that carry login, logout, subscription, quote and result data across
 * the library boundary, where both sides must agree on every byte. Text sits in fixed char arrays
 * and numbers in int or double, with no pointers or owned memory, so a record can be copied whole
 * by assignment. An application fills the request records, while the library fills the reply and
 * push records, which stay valid during the callback only, so whatever is needed later must be
 * copied there. After each struct but the last, compile-time checks pin its size and the offsets
 * of its named fields, and a layout change stops the build instead of misplacing data at run time.
 */
#ifndef QUORL_VEXT_SESSION_STRUCT_H
#define QUORL_VEXT_SESSION_STRUCT_H

// Public records shared by the trading and the market-data interface. The
// byte layout is a binary interface: every offset the library reads or
// writes is checked below. Bytes named Reserved belong to no field the
// library reads or writes; fields named Field<offset> are written by the
// library but have no name of their own.

#include <cstddef>

namespace zub_mirel {

/**
 * The result of a request: RspNo 0 on success, otherwise the back end's
 * number (or 99 from the library) with its GBK text in RspDesc. Record
 * received in OnReplyAuthenticate, OnReplyUserLogin, OnReplyUserLogout,
 * OnReplyUserPasswordUpdate, OnReplyOrderInsert, OnReplyOrderAction,
 * OnReplySettlementInfoConfirm, OnReplyExecOrderInsert,
 * OnReplyExecOrderAction, OnReplyForQuoteInsert, OnReplyQuoteInsert,
 * OnReplyQuoteAction, OnReplyQryOrder, OnReplyQryTrade,
 * OnReplyQryInvestorPosition, OnReplyQryTradingAccount, OnReplyQryInvestor,
 * OnReplyQryTradingCode, OnReplyQryInstrumentMarginRate,
 * OnReplyQryInstrumentCommissionRate, OnReplyQryExchange, OnReplyQryProduct,
 * OnReplyQryInstrument, OnReplyQryDepthMarketData, OnReplyQrySettlementInfo,
 * OnReplyQryTransferBank, OnReplyQryInvestorPositionDetail,
 * OnReplyQryNotice, OnReplyQrySettlementInfoConfirm,
 * OnReplyQryInvestorPositionCombineDetail, OnReplyQryCFMMCTradingAccountKey,
 * OnReplyQryExchangeMarginRate, OnReplyQryProductGroup,
 * OnReplyQryInstrumentOrderCommRate, OnReplyQryOptionInstrTradeCost,
 * OnReplyQryOptionInstrCommRate, OnReplyQryExecOrder, OnReplyQryForQuote,
 * OnReplyQryQuote, OnReplyQryCombInstrumentGuard, OnReplyQryCombAction,
 * OnReplyQryTransferSerial, OnReplyQryAccountregister,
 * OnReplyQryContractBank, OnReplyQryParkedOrder,
 * OnReplyQryParkedOrderAction, OnReplyQryTradingNotice,
 * OnReplyQryBrokerTradingParams, OnReplyQryBrokerTradingAlgos,
 * OnReplyQueryCFMMCTradingAccountToken,
 * OnReplyQueryBankAccountMoneyByFuture, OnReplySubscribeMarketData,
 * OnReplyUnSubscribeMarketData.
 */
struct CQuorlVextRspInfoField {
    // Being an int, this member gives the struct 4-byte alignment, which decides the tail padding
    // checked below.
    int RspNo;
    // The text is GBK, so a character may take two bytes and cutting at an arbitrary byte can
    // split one. For UTF-8, pass the array with its size of 81 to quorl_gbk_to_utf8, which stops
    // at the first NUL or at that size.
    char RspDesc[81];
};
static_assert(sizeof(CQuorlVextRspInfoField) == 88, "CQuorlVextRspInfoField size");
static_assert(offsetof(CQuorlVextRspInfoField, RspNo) == 0, "CQuorlVextRspInfoField::RspNo");
static_assert(offsetof(CQuorlVextRspInfoField, RspDesc) == 4, "CQuorlVextRspInfoField::RspDesc");

/**
 * A login: BrokerID, UserID and InvestorPassword. Record passed to
 * ReqUserLogin.
 */
struct CQuorlVextReqUserLoginField {
    // These nine bytes must stay even though nothing reads them: they push BrokerID to offset 9,
    // and without them every later field would move.
    char Reserved0[9];
    char BrokerID[11];
    char UserID[16];
    // The last 41 bytes of the record, at offsets 36 to 76.
    char InvestorPassword[41];
};
// All members are char arrays, so alignment is 1 and the size is the plain sum 9 + 11 + 16 + 41 =
// 77, with no padding. Adding an int at the end would raise the alignment to 4 and the size to 84.
static_assert(sizeof(CQuorlVextReqUserLoginField) == 77, "CQuorlVextReqUserLoginField size");
static_assert(offsetof(CQuorlVextReqUserLoginField, BrokerID) == 9, "CQuorlVextReqUserLoginField::BrokerID");
static_assert(offsetof(CQuorlVextReqUserLoginField, UserID) == 20, "CQuorlVextReqUserLoginField::UserID");
static_assert(offsetof(CQuorlVextReqUserLoginField, InvestorPassword) == 36, "CQuorlVextReqUserLoginField::InvestorPassword");

/**
 * A successful login: the trading day, the front and session numbers and the
 * times the back end reports. Record received in OnReplyUserLogin.
 */
struct CQuorlVextRspUserLoginField {
    // Eight digits, YYYYMMDD, and a NUL fill the nine bytes. In the market-data interface
    // GetTradingDay follows this value.
    char TradeDate[9];
    char LoginTime[9];
    // BrokerID and UserID have the same widths as in the request but start at 18 and 29 here,
    // against 9 and 20 there, so copy them field by field and never cast one record to the other.
    char BrokerID[11];
    char UserID[16];
    char SysName[41];
    // Spells out the alignment gap: the texts end at 9 + 9 + 11 + 16 + 41 = 86, and two more bytes
    // bring FrontID to 88, a multiple of 4.
    char Reserved86[2];
    int FrontID;
    int SessionID;
    char OrderRefStart[13];
    // Five texts of nine bytes each follow one another without gaps, so number n starts at 109 + 9
    // * (n - 1); the fourth, for instance, is at 136.
    char ClockTime1[9];
    char ClockTime2[9];
    char ClockTime3[9];
    char ClockTime4[9];
    char ClockTime5[9];
};
// The last text ends at 145 + 9 = 154, and the int members' alignment rounds the size up to 156.
// The size alone would not notice two equally wide fields changing places, which is why the
// offsets are checked one by one as well.
static_assert(sizeof(CQuorlVextRspUserLoginField) == 156, "CQuorlVextRspUserLoginField size");
static_assert(offsetof(CQuorlVextRspUserLoginField, TradeDate) == 0, "CQuorlVextRspUserLoginField::TradeDate");
static_assert(offsetof(CQuorlVextRspUserLoginField, LoginTime) == 9, "CQuorlVextRspUserLoginField::LoginTime");
static_assert(offsetof(CQuorlVextRspUserLoginField, BrokerID) == 18, "CQuorlVextRspUserLoginField::BrokerID");
static_assert(offsetof(CQuorlVextRspUserLoginField, UserID) == 29, "CQuorlVextRspUserLoginField::UserID");
static_assert(offsetof(CQuorlVextRspUserLoginField, SysName) == 45, "CQuorlVextRspUserLoginField::SysName");
static_assert(offsetof(CQuorlVextRspUserLoginField, FrontID) == 88, "CQuorlVextRspUserLoginField::FrontID");
static_assert(offsetof(CQuorlVextRspUserLoginField, SessionID) == 92, "CQuorlVextRspUserLoginField::SessionID");
static_assert(offsetof(CQuorlVextRspUserLoginField, OrderRefStart) == 96, "CQuorlVextRspUserLoginField::OrderRefStart");
static_assert(offsetof(CQuorlVextRspUserLoginField, ClockTime1) == 109, "CQuorlVextRspUserLoginField::ClockTime1");
static_assert(offsetof(CQuorlVextRspUserLoginField, ClockTime2) == 118, "CQuorlVextRspUserLoginField::ClockTime2");
static_assert(offsetof(CQuorlVextRspUserLoginField, ClockTime3) == 127, "CQuorlVextRspUserLoginField::ClockTime3");
static_assert(offsetof(CQuorlVextRspUserLoginField, ClockTime4) == 136, "CQuorlVextRspUserLoginField::ClockTime4");
static_assert(offsetof(CQuorlVextRspUserLoginField, ClockTime5) == 145, "CQuorlVextRspUserLoginField::ClockTime5");

/** Record passed to ReqUserLogout and received in OnReplyUserLogout. */
struct CQuorlVextUserLogoutField {
    // The broker comes first here, with no reserved lead as in the login request, so the two
    // records share no common prefix.
    char BrokerID[11];
    char UserID[16];
};
static_assert(sizeof(CQuorlVextUserLogoutField) == 27, "CQuorlVextUserLogoutField size");
static_assert(offsetof(CQuorlVextUserLogoutField, BrokerID) == 0, "CQuorlVextUserLogoutField::BrokerID");
static_assert(offsetof(CQuorlVextUserLogoutField, UserID) == 11, "CQuorlVextUserLogoutField::UserID");

/**
 * One quote of an instrument: last price, day statistics and up to five
 * levels of bids and asks. Record received in OnReplyQryDepthMarketData,
 * OnPushDepthMarketData.
 */
struct CQuorlVextDepthMarketDataField {
    char TradeDate[9];
    // Same 31-byte width as in CQuorlVextSpecificInstrumentField, so a code can be copied between
    // the two records without being cut.
    char InstrumentID[31];
    char ExchangeID[9];
    // Fills offsets 49 to 79, so that the run of doubles starts at 80, a multiple of 8.
    char Reserved49[31];
    double Price;
    double PreSettle;
    double PreClose;
    double PreOI;
    double OpenPrice;
    double HighestPrice;
    double LowestPrice;
    int QtyTotal;
    // An int between doubles leaves four bytes over: QtyTotal ends at 140 and Amount needs 144.
    // Naming the gap keeps the offsets the same even on a platform that aligns double to 4 bytes
    // inside structs.
    char Reserved140[4];
    double Amount;
    double OI;
    double ClosePrice;
    double SettlePrice;
    double HighLimit;
    double LowLimit;
    double PreDelta;
    double CurrDelta;
    char ModifyTime[9];
    // Brings the int after the nine-byte time text from 217 to 220, and that int then ends at 224,
    // where the first bid price can start on a multiple of 8.
    char Reserved217[3];
    int UpdateMillisec;
    // Start of the five price levels; the first has no number in its names. Each level takes 32
    // bytes: bid price, bid quantity, four filler bytes, then the same for the ask. Level n
    // therefore has its bid price at 224 + 32 * (n - 1) and its ask price 16 bytes further; for
    // level 5 that is 352 and 368.
    double BidPrice;
    int BidQty;
    char Reserved236[4];
    double AskPrice;
    int AskQty;
    char Reserved252[4];
    double BidPrice2;
    int BidQty2;
    char Reserved268[4];
    double AskPrice2;
    int AskQty2;
    char Reserved284[4];
    double BidPrice3;
    int BidQty3;
    char Reserved300[4];
    double AskPrice3;
    int AskQty3;
    char Reserved316[4];
    double BidPrice4;
    int BidQty4;
    char Reserved332[4];
    double AskPrice4;
    int AskQty4;
    char Reserved348[4];
    double BidPrice5;
    int BidQty5;
    char Reserved364[4];
    double AskPrice5;
    int AskQty5;
    // Last filler of the levels, ending at 384, where AvgPrice begins.
    char Reserved380[4];
    double AvgPrice;
    char ModifyDate[9];
    // Part of the record's length, not mere alignment: ModifyDate ends at 401, and without these
    // 39 bytes the struct would round up to only 408 instead of 440.
    char Reserved401[39];
};
static_assert(sizeof(CQuorlVextDepthMarketDataField) == 440, "CQuorlVextDepthMarketDataField size");
static_assert(offsetof(CQuorlVextDepthMarketDataField, TradeDate) == 0, "CQuorlVextDepthMarketDataField::TradeDate");
static_assert(offsetof(CQuorlVextDepthMarketDataField, InstrumentID) == 9, "CQuorlVextDepthMarketDataField::InstrumentID");
static_assert(offsetof(CQuorlVextDepthMarketDataField, ExchangeID) == 40, "CQuorlVextDepthMarketDataField::ExchangeID");
static_assert(offsetof(CQuorlVextDepthMarketDataField, Price) == 80, "CQuorlVextDepthMarketDataField::Price");
// PreSettle and its neighbours are all doubles, so swapping two of them would compile and keep the
// size at 440; only these offset checks would catch it.
static_assert(offsetof(CQuorlVextDepthMarketDataField, PreSettle) == 88, "CQuorlVextDepthMarketDataField::PreSettle");
static_assert(offsetof(CQuorlVextDepthMarketDataField, PreClose) == 96, "CQuorlVextDepthMarketDataField::PreClose");
static_assert(offsetof(CQuorlVextDepthMarketDataField, PreOI) == 104, "CQuorlVextDepthMarketDataField::PreOI");
static_assert(offsetof(CQuorlVextDepthMarketDataField, OpenPrice) == 112, "CQuorlVextDepthMarketDataField::OpenPrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, HighestPrice) == 120, "CQuorlVextDepthMarketDataField::HighestPrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, LowestPrice) == 128, "CQuorlVextDepthMarketDataField::LowestPrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, QtyTotal) == 136, "CQuorlVextDepthMarketDataField::QtyTotal");
static_assert(offsetof(CQuorlVextDepthMarketDataField, Amount) == 144, "CQuorlVextDepthMarketDataField::Amount");
static_assert(offsetof(CQuorlVextDepthMarketDataField, OI) == 152, "CQuorlVextDepthMarketDataField::OI");
static_assert(offsetof(CQuorlVextDepthMarketDataField, ClosePrice) == 160, "CQuorlVextDepthMarketDataField::ClosePrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, SettlePrice) == 168, "CQuorlVextDepthMarketDataField::SettlePrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, HighLimit) == 176, "CQuorlVextDepthMarketDataField::HighLimit");
static_assert(offsetof(CQuorlVextDepthMarketDataField, LowLimit) == 184, "CQuorlVextDepthMarketDataField::LowLimit");
static_assert(offsetof(CQuorlVextDepthMarketDataField, PreDelta) == 192, "CQuorlVextDepthMarketDataField::PreDelta");
static_assert(offsetof(CQuorlVextDepthMarketDataField, CurrDelta) == 200, "CQuorlVextDepthMarketDataField::CurrDelta");
static_assert(offsetof(CQuorlVextDepthMarketDataField, ModifyTime) == 208, "CQuorlVextDepthMarketDataField::ModifyTime");
static_assert(offsetof(CQuorlVextDepthMarketDataField, UpdateMillisec) == 220, "CQuorlVextDepthMarketDataField::UpdateMillisec");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidPrice) == 224, "CQuorlVextDepthMarketDataField::BidPrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidQty) == 232, "CQuorlVextDepthMarketDataField::BidQty");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskPrice) == 240, "CQuorlVextDepthMarketDataField::AskPrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskQty) == 248, "CQuorlVextDepthMarketDataField::AskQty");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidPrice2) == 256, "CQuorlVextDepthMarketDataField::BidPrice2");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidQty2) == 264, "CQuorlVextDepthMarketDataField::BidQty2");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskPrice2) == 272, "CQuorlVextDepthMarketDataField::AskPrice2");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskQty2) == 280, "CQuorlVextDepthMarketDataField::AskQty2");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidPrice3) == 288, "CQuorlVextDepthMarketDataField::BidPrice3");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidQty3) == 296, "CQuorlVextDepthMarketDataField::BidQty3");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskPrice3) == 304, "CQuorlVextDepthMarketDataField::AskPrice3");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskQty3) == 312, "CQuorlVextDepthMarketDataField::AskQty3");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidPrice4) == 320, "CQuorlVextDepthMarketDataField::BidPrice4");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidQty4) == 328, "CQuorlVextDepthMarketDataField::BidQty4");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskPrice4) == 336, "CQuorlVextDepthMarketDataField::AskPrice4");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskQty4) == 344, "CQuorlVextDepthMarketDataField::AskQty4");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidPrice5) == 352, "CQuorlVextDepthMarketDataField::BidPrice5");
static_assert(offsetof(CQuorlVextDepthMarketDataField, BidQty5) == 360, "CQuorlVextDepthMarketDataField::BidQty5");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskPrice5) == 368, "CQuorlVextDepthMarketDataField::AskPrice5");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AskQty5) == 376, "CQuorlVextDepthMarketDataField::AskQty5");
static_assert(offsetof(CQuorlVextDepthMarketDataField, AvgPrice) == 384, "CQuorlVextDepthMarketDataField::AvgPrice");
static_assert(offsetof(CQuorlVextDepthMarketDataField, ModifyDate) == 392, "CQuorlVextDepthMarketDataField::ModifyDate");

/**
 * Record received in OnReplySubscribeMarketData,
 * OnReplyUnSubscribeMarketData.
 */
struct CQuorlVextSpecificInstrumentField {
    char InstrumentID[31];
};
// A single char array has no padding, so the record is exactly as long as the code field.
static_assert(sizeof(CQuorlVextSpecificInstrumentField) == 31, "CQuorlVextSpecificInstrumentField size");
static_assert(offsetof(CQuorlVextSpecificInstrumentField, InstrumentID) == 0, "CQuorlVextSpecificInstrumentField::InstrumentID");

/** Record passed to RegisterPlimUserInfo. */
struct CQuorlVextPlimUserInfoField {
    // Four char arrays in a row give 11 + 13 + 31 + 9 = 64 bytes without padding. No checks pin
    // this layout, and the market-data interface ignores the call that takes the record.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

}  // namespace zub_mirel

#endif
