/*
 * Defines the flat records that requests carry into the trading library and that callbacks carry
 * back, as plain structs of char, int and double members with no methods, constructors or
 * pointers. In the first group gaps are spelled out as Reserved arrays, and static_assert pins
 * sizes and offsets, so an edit that moves a checked field stops the build. The second group
 * repeats one four-array shape without such checks, so an edit there compiles silently and has to
 * be compared by hand. Some records serve both directions, while others form a request and reply
 * pair whose layouts may differ. No member has an initializer, so a local record declared without
 * braces starts with indeterminate bytes.
 */
#ifndef QUORL_VEXT_TRADER_STRUCT_H
#define QUORL_VEXT_TRADER_STRUCT_H

// Public records of the trading interface. The byte layout is a binary
// interface: every offset the library reads or writes is checked below.
// Bytes named Reserved belong to no field the library reads or writes;
// fields named Field<offset> are written by the library but have no name of
// their own.

#include <cstddef>

#include "QuorlVextSessionStruct.h"

namespace zub_mirel {

/**
 * A password change: the old and the new password. Record passed to
 * ReqUserPasswordUpdate and received in OnReplyUserPasswordUpdate.
 */
struct CQuorlVextUserPasswordUpdateField {
    // Every member is char-based and needs no alignment, so each field starts where the one before
    // it ends: 0, then 11, then 11 + 16 = 27, then 27 + 41 = 68. Widening one array moves those
    // after it and trips their offset checks.
    char BrokerID[11];
    char UserID[16];
    // Both passwords have the same 41-byte width, so a value that fits one fits the other. As a C
    // string that is 40 characters and the terminating NUL.
    char InvestorOldPassword[41];
    char InvestorNewPassword[41];
    // A struct made only of char gets no tail padding from the compiler, so the last 7 bytes have
    // to be declared: 68 + 41 = 109, and 109 + 7 = 116. Without this array sizeof would be 109 and
    // the size check would fail.
    char Reserved109[7];
};
// The size check covers the end of the record, which the offset checks can't see. The offset
// checks in turn catch edits that cancel out, such as one array grown by a byte and its neighbour
// cut by a byte, which leave the size unchanged. Both run at compile time and add nothing to the
// built program.
static_assert(sizeof(CQuorlVextUserPasswordUpdateField) == 116, "CQuorlVextUserPasswordUpdateField size");
// offsetof is defined for standard-layout types, which these structs are: public data, no base
// class, no virtual function. Adding a virtual function would end that guarantee and, on the usual
// compilers, put a hidden pointer ahead of BrokerID.
static_assert(offsetof(CQuorlVextUserPasswordUpdateField, BrokerID) == 0, "CQuorlVextUserPasswordUpdateField::BrokerID");
static_assert(offsetof(CQuorlVextUserPasswordUpdateField, UserID) == 11, "CQuorlVextUserPasswordUpdateField::UserID");
static_assert(offsetof(CQuorlVextUserPasswordUpdateField, InvestorOldPassword) == 27, "CQuorlVextUserPasswordUpdateField::InvestorOldPassword");
static_assert(offsetof(CQuorlVextUserPasswordUpdateField, InvestorNewPassword) == 68, "CQuorlVextUserPasswordUpdateField::InvestorNewPassword");

/** Record passed to ReqAuthenticate. */
struct CQuorlVextReqAuthenticateField {
    // The first 38 bytes, 11 + 16 + 11, match CQuorlVextRspAuthenticateField field for field.
    // Changing a width here without changing it there would leave the request and its reply with
    // different positions for the same field.
    char BrokerID[11];
    char UserID[16];
    char UserProductInfo[11];
    // Fills the record from 38 to 88. The number in a Reserved or Field name is the byte offset
    // where that member starts, so widening a field ahead of it makes the name wrong as well as
    // the layout.
    char Reserved38[50];
};
// The request takes 88 bytes and the reply 72. Copying a whole request over a reply record would
// therefore write 88 - 72 = 16 bytes past its end; copy the three named fields instead.
static_assert(sizeof(CQuorlVextReqAuthenticateField) == 88, "CQuorlVextReqAuthenticateField size");
static_assert(offsetof(CQuorlVextReqAuthenticateField, BrokerID) == 0, "CQuorlVextReqAuthenticateField::BrokerID");
static_assert(offsetof(CQuorlVextReqAuthenticateField, UserID) == 11, "CQuorlVextReqAuthenticateField::UserID");
static_assert(offsetof(CQuorlVextReqAuthenticateField, UserProductInfo) == 27, "CQuorlVextReqAuthenticateField::UserProductInfo");

/** Record received in OnReplyAuthenticate. */
struct CQuorlVextRspAuthenticateField {
    char BrokerID[11];
    char UserID[16];
    char UserProductInfo[11];
    // The fields end at the same offset as in the request, 38, but this tail is 34 bytes and not
    // 50, which gives 38 + 34 = 72. The difference lies wholly in this array.
    char Reserved38[34];
};
static_assert(sizeof(CQuorlVextRspAuthenticateField) == 72, "CQuorlVextRspAuthenticateField size");
static_assert(offsetof(CQuorlVextRspAuthenticateField, BrokerID) == 0, "CQuorlVextRspAuthenticateField::BrokerID");
static_assert(offsetof(CQuorlVextRspAuthenticateField, UserID) == 11, "CQuorlVextRspAuthenticateField::UserID");
static_assert(offsetof(CQuorlVextRspAuthenticateField, UserProductInfo) == 27, "CQuorlVextRspAuthenticateField::UserProductInfo");

/**
 * Record passed to ReqSettlementInfoConfirm and received in
 * OnReplySettlementInfoConfirm, OnReplyQrySettlementInfoConfirm.
 */
struct CQuorlVextSettlementInfoConfirmField {
    // This one layout serves the confirmation request, its reply and the reply to the confirmation
    // query, so a change made for one of these uses changes the other two.
    char BrokerID[11];
    char InvestorID[13];
    // Nine bytes hold eight characters and a terminating NUL, enough for a time written as
    // 09:30:00. The date and time arrays in these records share this width, so values can be
    // copied between them whole.
    char ConfirmDate[9];
    char ConfirmTime[9];
    // Carries the layout from 33 + 9 = 42 to 48, where Field48 starts. Field48 is a char array and
    // could legally start at 42, so the compiler would not insert this gap by itself.
    char Reserved42[6];
    char Field48[13];
    // Ends the record: 48 + 13 = 61, and 61 + 7 = 68. With no int or double in the struct its
    // alignment is 1, so the size comes from the declared bytes alone.
    char Reserved61[7];
};
static_assert(sizeof(CQuorlVextSettlementInfoConfirmField) == 68, "CQuorlVextSettlementInfoConfirmField size");
static_assert(offsetof(CQuorlVextSettlementInfoConfirmField, BrokerID) == 0, "CQuorlVextSettlementInfoConfirmField::BrokerID");
static_assert(offsetof(CQuorlVextSettlementInfoConfirmField, InvestorID) == 11, "CQuorlVextSettlementInfoConfirmField::InvestorID");
static_assert(offsetof(CQuorlVextSettlementInfoConfirmField, ConfirmDate) == 24, "CQuorlVextSettlementInfoConfirmField::ConfirmDate");
static_assert(offsetof(CQuorlVextSettlementInfoConfirmField, ConfirmTime) == 33, "CQuorlVextSettlementInfoConfirmField::ConfirmTime");
static_assert(offsetof(CQuorlVextSettlementInfoConfirmField, Field48) == 48, "CQuorlVextSettlementInfoConfirmField::Field48");

/**
 * An order to place: instrument, direction, open/close flag, price type,
 * price, quantity, conditions (codes in QuorlVextConstants.h). Record passed
 * to ReqOrderInsert and received in OnReplyOrderInsert.
 */
struct CQuorlVextInputOrderField {
    // From here to the end of RequestID, bytes 0 to 171, the members have the same names, types
    // and offsets as in CQuorlVextOrderField. A change to this stretch belongs in both structs, or
    // a request and the order reported for it no longer line up.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char OrderRef[13];
    // The five arrays add up to 11 + 13 + 31 + 13 + 16 = 84, which is where the single-character
    // codes begin. One byte more or less in any of them shifts the whole remainder of the order.
    char UserID[16];
    // A single char holding one code, not a string, so there is no room for a terminator. A string
    // copy of a one-character text into it would also write a NUL into Direction, the next byte.
    // Assign the character directly.
    char PriceType;
    char Direction;
    char OCFlag;
    // Covers bytes 87 to 90 between OCFlag and Field91. Both neighbours are single chars, so
    // without a declared gap Field91 would move up to 87.
    char Reserved87[4];
    char Field91;
    // Ends at byte 95 so that Price lands on 96, a multiple of 8. The compiler would pad from 92
    // to 96 anyway, but declaring the bytes gives them a name and lets them be set like other
    // members.
    char Reserved92[4];
    double Price;
    // The int fills bytes 104 to 107. TimeCondition follows directly at 108 because a char needs
    // no alignment.
    int Qty;
    char TimeCondition;
    // Nine bytes between the two condition codes: 109 + 9 = 118, the offset of VolumeCondition.
    // Resizing it would move that code away from its checked place.
    char Field109[9];
    char VolumeCondition;
    // One byte that brings the offset from 119 to 120, the next multiple of 4, so that the int
    // Field120 is aligned.
    char Reserved119[1];
    int Field120;
    char Field124;
    // Runs from 125 to 135 and places Field136 at 136. As Field136 is a char, this distance exists
    // because it is declared here, not through alignment.
    char Reserved125[11];
    char Field136;
    char Reserved137[3];
    int Field140;
    // 140 + 4 = 144, and 144 + 24 = 168. Since 144 is already a valid offset for an int, dropping
    // this array would pull RequestID forward by 24 bytes.
    char Reserved144[24];
    // The last field shared with CQuorlVextOrderField. At offset 172 the two layouts part: this
    // record has the int Field172 there, while the order has the character array OrderID, so an
    // input order must not be read through a pointer to an order or the other way round.
    int RequestID;
    int Field172;
    // Four bytes from 176 to 179 ahead of ExchangeID. From here on the struct has only char
    // arrays, so alignment plays no further part until the end.
    char Reserved176[4];
    char ExchangeID[9];
    char InvestorUnit[17];
    char Reserved206[17];
    // Sixteen bytes wide here but 11 in CQuorlVextOrderField and CQuorlVextTradeField. A copy into
    // one of those has to be limited to the destination's size, and a text of 11 to 15 characters
    // that fits here does not fit there with its terminator.
    char ClientID[16];
    char Reserved239[11];
    // Thirty-three bytes here against 21 in CQuorlVextOrderField. A copy sized by this array would
    // run 12 bytes beyond the order's field.
    char MacAddress[33];
    char Reserved283[9];
    // Ends at 292 + 33 = 325. The double Price gives the struct an alignment of 8, so the compiler
    // adds 3 unnamed bytes to reach 328. Those bytes can't be set by member name; clear the whole
    // record if their content matters.
    char IPAddress[33];
};
// 328 is 41 * 8, so consecutive records in an array keep Price aligned. Adding up to 3 bytes after
// IPAddress would leave this check satisfied, since the new bytes would take the place of the
// padding.
static_assert(sizeof(CQuorlVextInputOrderField) == 328, "CQuorlVextInputOrderField size");
static_assert(offsetof(CQuorlVextInputOrderField, BrokerID) == 0, "CQuorlVextInputOrderField::BrokerID");
static_assert(offsetof(CQuorlVextInputOrderField, InvestorID) == 11, "CQuorlVextInputOrderField::InvestorID");
static_assert(offsetof(CQuorlVextInputOrderField, InstrumentID) == 24, "CQuorlVextInputOrderField::InstrumentID");
static_assert(offsetof(CQuorlVextInputOrderField, OrderRef) == 55, "CQuorlVextInputOrderField::OrderRef");
static_assert(offsetof(CQuorlVextInputOrderField, UserID) == 68, "CQuorlVextInputOrderField::UserID");
static_assert(offsetof(CQuorlVextInputOrderField, PriceType) == 84, "CQuorlVextInputOrderField::PriceType");
static_assert(offsetof(CQuorlVextInputOrderField, Direction) == 85, "CQuorlVextInputOrderField::Direction");
static_assert(offsetof(CQuorlVextInputOrderField, OCFlag) == 86, "CQuorlVextInputOrderField::OCFlag");
static_assert(offsetof(CQuorlVextInputOrderField, Field91) == 91, "CQuorlVextInputOrderField::Field91");
// The offset is a multiple of 8, as a double needs on common 64-bit targets. If the fields before
// Price grew by a single byte, the compiler would move it to 104, and the checks that follow would
// fail with it.
static_assert(offsetof(CQuorlVextInputOrderField, Price) == 96, "CQuorlVextInputOrderField::Price");
static_assert(offsetof(CQuorlVextInputOrderField, Qty) == 104, "CQuorlVextInputOrderField::Qty");
static_assert(offsetof(CQuorlVextInputOrderField, TimeCondition) == 108, "CQuorlVextInputOrderField::TimeCondition");
static_assert(offsetof(CQuorlVextInputOrderField, Field109) == 109, "CQuorlVextInputOrderField::Field109");
static_assert(offsetof(CQuorlVextInputOrderField, VolumeCondition) == 118, "CQuorlVextInputOrderField::VolumeCondition");
static_assert(offsetof(CQuorlVextInputOrderField, Field120) == 120, "CQuorlVextInputOrderField::Field120");
static_assert(offsetof(CQuorlVextInputOrderField, Field124) == 124, "CQuorlVextInputOrderField::Field124");
static_assert(offsetof(CQuorlVextInputOrderField, Field136) == 136, "CQuorlVextInputOrderField::Field136");
static_assert(offsetof(CQuorlVextInputOrderField, Field140) == 140, "CQuorlVextInputOrderField::Field140");
// RequestID sits at 168 here and in the order record, so a program that matches reports to its
// requests finds the number at one offset in both.
static_assert(offsetof(CQuorlVextInputOrderField, RequestID) == 168, "CQuorlVextInputOrderField::RequestID");
static_assert(offsetof(CQuorlVextInputOrderField, Field172) == 172, "CQuorlVextInputOrderField::Field172");
static_assert(offsetof(CQuorlVextInputOrderField, ExchangeID) == 180, "CQuorlVextInputOrderField::ExchangeID");
static_assert(offsetof(CQuorlVextInputOrderField, InvestorUnit) == 189, "CQuorlVextInputOrderField::InvestorUnit");
static_assert(offsetof(CQuorlVextInputOrderField, ClientID) == 223, "CQuorlVextInputOrderField::ClientID");
static_assert(offsetof(CQuorlVextInputOrderField, MacAddress) == 250, "CQuorlVextInputOrderField::MacAddress");
static_assert(offsetof(CQuorlVextInputOrderField, IPAddress) == 292, "CQuorlVextInputOrderField::IPAddress");

/**
 * A cancellation: the order named by OrderSysID, or by FrontID, SessionID
 * and OrderRef. Record passed to ReqOrderAction and received in
 * OnReplyOrderAction.
 */
struct CQuorlVextInputOrderActionField {
    // Only the first two fields have the same offsets as in CQuorlVextOrderField. The others must
    // be copied one by one: OrderRef goes from 55 to 28, FrontID from 420 to 48, SessionID from
    // 424 to 52, ExchangeID from 185 to 56 and OrderSysID from 296 to 65.
    char BrokerID[11];
    char InvestorID[13];
    char Reserved24[4];
    // Thirteen bytes, as in the input order and the order. With FrontID and SessionID it names an
    // order without needing OrderSysID, so the three have to come from the same order.
    char OrderRef[13];
    // 28 + 13 = 41, and 41 + 7 = 48. Alignment alone would place the int FrontID at 44, the next
    // multiple of 4, so the full gap has to be declared.
    char Reserved41[7];
    int FrontID;
    int SessionID;
    char ExchangeID[9];
    // Twenty-one bytes, the same width as in the order and trade records, so a reported value can
    // be copied here whole with its terminator.
    char OrderSysID[21];
    char Field86;
    // Leads from 87 to 100. UserID is a char array and would otherwise follow Field86 directly.
    char Reserved87[13];
    // UserID and InstrumentID stand near the end of this record and in that order, 100 then 116.
    // In the order record InstrumentID comes first, at 24, and UserID at 68.
    char UserID[16];
    char InstrumentID[31];
    // 116 + 31 = 147, and 147 + 117 = 264. Nearly half of the record is this tail, and it is still
    // part of what sizeof reports and a whole-record copy moves.
    char Reserved147[117];
};
// The widest member is an int, so the alignment is 4. As 264 is 66 * 4, the compiler adds no tail
// bytes and the declared members account for the full size.
static_assert(sizeof(CQuorlVextInputOrderActionField) == 264, "CQuorlVextInputOrderActionField size");
static_assert(offsetof(CQuorlVextInputOrderActionField, BrokerID) == 0, "CQuorlVextInputOrderActionField::BrokerID");
static_assert(offsetof(CQuorlVextInputOrderActionField, InvestorID) == 11, "CQuorlVextInputOrderActionField::InvestorID");
static_assert(offsetof(CQuorlVextInputOrderActionField, OrderRef) == 28, "CQuorlVextInputOrderActionField::OrderRef");
static_assert(offsetof(CQuorlVextInputOrderActionField, FrontID) == 48, "CQuorlVextInputOrderActionField::FrontID");
static_assert(offsetof(CQuorlVextInputOrderActionField, SessionID) == 52, "CQuorlVextInputOrderActionField::SessionID");
static_assert(offsetof(CQuorlVextInputOrderActionField, ExchangeID) == 56, "CQuorlVextInputOrderActionField::ExchangeID");
static_assert(offsetof(CQuorlVextInputOrderActionField, OrderSysID) == 65, "CQuorlVextInputOrderActionField::OrderSysID");
static_assert(offsetof(CQuorlVextInputOrderActionField, Field86) == 86, "CQuorlVextInputOrderActionField::Field86");
static_assert(offsetof(CQuorlVextInputOrderActionField, UserID) == 100, "CQuorlVextInputOrderActionField::UserID");
static_assert(offsetof(CQuorlVextInputOrderActionField, InstrumentID) == 116, "CQuorlVextInputOrderActionField::InstrumentID");

/**
 * An order as the back end reports it: the request's fields with its status
 * and the quantities traded and left. Record received in OnReplyQryOrder,
 * OnPushOrder.
 */
struct CQuorlVextOrderField {
    // The first 172 bytes repeat CQuorlVextInputOrderField. The status, quantity and
    // identification fields that follow have no counterpart at the same offsets in the request.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char OrderRef[13];
    char UserID[16];
    char PriceType;
    char Direction;
    char OCFlag;
    char Reserved87[4];
    char Field91;
    char Reserved92[4];
    double Price;
    int Qty;
    char TimeCondition;
    char Field109[9];
    char VolumeCondition;
    char Reserved119[1];
    int Field120;
    char Field124;
    char Reserved125[11];
    char Field136;
    char Reserved137[3];
    int Field140;
    char Reserved144[24];
    int RequestID;
    // Thirteen bytes from 172, where the request record has an int. CQuorlVextTradeField holds an
    // OrderID of the same width at 245.
    char OrderID[13];
    char ExchangeID[9];
    // Runs from 194 to 204 and ends at an odd offset, 205, which is allowed because ClientID is a
    // char array.
    char Reserved194[11];
    // Ends at 216, where Field216 starts without a gap. Widening it to the 16 bytes of the
    // request's ClientID would push Field216 and what follows out of place.
    char ClientID[11];
    char Field216[31];
    char AccountID[21];
    // 247 + 21 = 268, plus 4 gives 272. OrderSubmitStatus is a char, so this gap has to be written
    // out to hold it there.
    char Reserved268[4];
    // One of two separate status codes. This one is at 272 and OrderStatus is at 318, so code that
    // handles a report must take care which one it reads.
    char OrderSubmitStatus;
    char Reserved273[7];
    char TradeDate[9];
    // Brings the offset from 289 to 296, where OrderSysID starts. The string needs no alignment,
    // so the 7 bytes would vanish if this member were removed.
    char Reserved289[7];
    char OrderSysID[21];
    char Reserved317[1];
    // A single code at 318 with one declared gap byte on either side. The byte after it brings the
    // offset to 320, so QtyTraded is aligned as an int.
    char OrderStatus;
    char Reserved319[1];
    // QtyTraded and QtyLeft are neighbouring ints at 320 and 324. Swapping their declarations
    // would keep the size, and the offset checks for the two names are what would catch it.
    int QtyTraded;
    int QtyLeft;
    char OrderDate[9];
    char OrderTime[9];
    // 337 + 9 = 346, and 346 + 18 = 364. It separates the order time from ModifyTime, so the three
    // date and time arrays can't be treated as one run.
    char Reserved346[18];
    char ModifyTime[9];
    // 373 + 47 = 420, the offset of FrontID. Taking away 1 to 3 of these bytes would go unnoticed,
    // because the compiler would pad back to 420; taking away 4 would move the int to 416.
    char Reserved373[47];
    // FrontID and SessionID with OrderRef at 55 form the key that CQuorlVextInputOrderActionField
    // accepts. A program that means to cancel later has to keep all three from the report.
    int FrontID;
    int SessionID;
    char UserProductInfo[11];
    // Eighty-one bytes, 439 to 519, so the text has room for 80 bytes and its NUL. For a
    // multi-byte encoding that means fewer than 80 characters. It ends exactly at 520, where
    // Field520 begins aligned.
    char OrderStatusDesc[81];
    int Field520;
    char Reserved524[16];
    // An int at 540, reached by 520 + 4 + 16. CQuorlVextTradeField has a member of the same name
    // and type at 312.
    int OrderNumber;
    char Reserved544[41];
    char InvestorUnit[17];
    char Reserved602[33];
    // Twenty-one bytes here and 33 in the input order, so the two are not interchangeable in a
    // copy by size. The address ends at 656, where the last declared gap begins.
    char MacAddress[21];
    char Reserved656[46];
    // 702 + 33 = 735, and the compiler adds one byte to reach 736, which is 92 * 8. That last byte
    // has no member name.
    char IPAddress[33];
};
// At 736 bytes this record is more than twice the 328 of the input order, so a buffer sized for a
// request can't take an order report.
static_assert(sizeof(CQuorlVextOrderField) == 736, "CQuorlVextOrderField size");
static_assert(offsetof(CQuorlVextOrderField, BrokerID) == 0, "CQuorlVextOrderField::BrokerID");
static_assert(offsetof(CQuorlVextOrderField, InvestorID) == 11, "CQuorlVextOrderField::InvestorID");
static_assert(offsetof(CQuorlVextOrderField, InstrumentID) == 24, "CQuorlVextOrderField::InstrumentID");
static_assert(offsetof(CQuorlVextOrderField, OrderRef) == 55, "CQuorlVextOrderField::OrderRef");
static_assert(offsetof(CQuorlVextOrderField, UserID) == 68, "CQuorlVextOrderField::UserID");
static_assert(offsetof(CQuorlVextOrderField, PriceType) == 84, "CQuorlVextOrderField::PriceType");
static_assert(offsetof(CQuorlVextOrderField, Direction) == 85, "CQuorlVextOrderField::Direction");
static_assert(offsetof(CQuorlVextOrderField, OCFlag) == 86, "CQuorlVextOrderField::OCFlag");
static_assert(offsetof(CQuorlVextOrderField, Field91) == 91, "CQuorlVextOrderField::Field91");
static_assert(offsetof(CQuorlVextOrderField, Price) == 96, "CQuorlVextOrderField::Price");
static_assert(offsetof(CQuorlVextOrderField, Qty) == 104, "CQuorlVextOrderField::Qty");
static_assert(offsetof(CQuorlVextOrderField, TimeCondition) == 108, "CQuorlVextOrderField::TimeCondition");
static_assert(offsetof(CQuorlVextOrderField, Field109) == 109, "CQuorlVextOrderField::Field109");
static_assert(offsetof(CQuorlVextOrderField, VolumeCondition) == 118, "CQuorlVextOrderField::VolumeCondition");
static_assert(offsetof(CQuorlVextOrderField, Field120) == 120, "CQuorlVextOrderField::Field120");
static_assert(offsetof(CQuorlVextOrderField, Field124) == 124, "CQuorlVextOrderField::Field124");
static_assert(offsetof(CQuorlVextOrderField, Field136) == 136, "CQuorlVextOrderField::Field136");
static_assert(offsetof(CQuorlVextOrderField, Field140) == 140, "CQuorlVextOrderField::Field140");
static_assert(offsetof(CQuorlVextOrderField, RequestID) == 168, "CQuorlVextOrderField::RequestID");
static_assert(offsetof(CQuorlVextOrderField, OrderID) == 172, "CQuorlVextOrderField::OrderID");
static_assert(offsetof(CQuorlVextOrderField, ExchangeID) == 185, "CQuorlVextOrderField::ExchangeID");
static_assert(offsetof(CQuorlVextOrderField, ClientID) == 205, "CQuorlVextOrderField::ClientID");
static_assert(offsetof(CQuorlVextOrderField, Field216) == 216, "CQuorlVextOrderField::Field216");
static_assert(offsetof(CQuorlVextOrderField, AccountID) == 247, "CQuorlVextOrderField::AccountID");
static_assert(offsetof(CQuorlVextOrderField, OrderSubmitStatus) == 272, "CQuorlVextOrderField::OrderSubmitStatus");
static_assert(offsetof(CQuorlVextOrderField, TradeDate) == 280, "CQuorlVextOrderField::TradeDate");
static_assert(offsetof(CQuorlVextOrderField, OrderSysID) == 296, "CQuorlVextOrderField::OrderSysID");
static_assert(offsetof(CQuorlVextOrderField, OrderStatus) == 318, "CQuorlVextOrderField::OrderStatus");
static_assert(offsetof(CQuorlVextOrderField, QtyTraded) == 320, "CQuorlVextOrderField::QtyTraded");
static_assert(offsetof(CQuorlVextOrderField, QtyLeft) == 324, "CQuorlVextOrderField::QtyLeft");
static_assert(offsetof(CQuorlVextOrderField, OrderDate) == 328, "CQuorlVextOrderField::OrderDate");
static_assert(offsetof(CQuorlVextOrderField, OrderTime) == 337, "CQuorlVextOrderField::OrderTime");
static_assert(offsetof(CQuorlVextOrderField, ModifyTime) == 364, "CQuorlVextOrderField::ModifyTime");
static_assert(offsetof(CQuorlVextOrderField, FrontID) == 420, "CQuorlVextOrderField::FrontID");
static_assert(offsetof(CQuorlVextOrderField, SessionID) == 424, "CQuorlVextOrderField::SessionID");
static_assert(offsetof(CQuorlVextOrderField, UserProductInfo) == 428, "CQuorlVextOrderField::UserProductInfo");
static_assert(offsetof(CQuorlVextOrderField, OrderStatusDesc) == 439, "CQuorlVextOrderField::OrderStatusDesc");
static_assert(offsetof(CQuorlVextOrderField, Field520) == 520, "CQuorlVextOrderField::Field520");
static_assert(offsetof(CQuorlVextOrderField, OrderNumber) == 540, "CQuorlVextOrderField::OrderNumber");
static_assert(offsetof(CQuorlVextOrderField, InvestorUnit) == 585, "CQuorlVextOrderField::InvestorUnit");
static_assert(offsetof(CQuorlVextOrderField, MacAddress) == 635, "CQuorlVextOrderField::MacAddress");
static_assert(offsetof(CQuorlVextOrderField, IPAddress) == 702, "CQuorlVextOrderField::IPAddress");

/**
 * A fill of an order: price, quantity, time and the order it belongs to.
 * Record received in OnReplyQryTrade, OnPushTrade.
 */
struct CQuorlVextTradeField {
    // The identification fields up to UserID, bytes 0 to 83, match the order record by name, width
    // and offset. From 84 on the trade goes its own way, with ExchangeID where the order has
    // PriceType.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char OrderRef[13];
    char UserID[16];
    char ExchangeID[9];
    // Twenty-one bytes, as in CQuorlVextInvestorPositionDetailField. The trade query has a wider
    // field of this name, so a value taken from a trade fits there.
    char MatchID[21];
    char Direction;
    // Same 21-byte width as in the order record but at 115 and not 296. Together with ExchangeID
    // it can be compared with an order to find the one this fill belongs to; compare by member,
    // not by offset.
    char OrderSysID[21];
    char Reserved136[11];
    char ClientID[11];
    // A single byte at 158 between two char arrays. Without it Field159 would start one byte
    // early, and OCFlag with it.
    char Reserved158[1];
    char Field159[31];
    // OCFlag and Field191 fill bytes 190 and 191, so Price starts at 192, which is 24 * 8, with no
    // padding. One more char inserted here would push Price to 200.
    char OCFlag;
    char Field191;
    double Price;
    int Qty;
    // The date and the time of the fill take 9 bytes each, 204 to 212 and 213 to 221. TradeDate at
    // 296 is a separate field, so the two dates should not be assumed to be equal.
    char MatchDate[9];
    char MatchTime[9];
    char Field222;
    char Reserved223[1];
    char AccountID[21];
    char OrderID[13];
    // 245 + 13 = 258, and 258 + 38 = 296. This gap keeps TradeDate at its checked offset.
    char Reserved258[38];
    char TradeDate[9];
    // Ends at 312, a multiple of both 4 and 8. Alignment of the int OrderNumber would need only 3
    // bytes, from 305 to 308, so the other 4 depend on this declaration.
    char Reserved305[7];
    int OrderNumber;
    char Reserved316[1];
    char InvestorUnit[17];
    // 317 + 17 = 334, and 334 + 50 = 384. As 384 is 48 * 8, the declared members reach the full
    // size and the compiler adds nothing.
    char Reserved334[50];
};
static_assert(sizeof(CQuorlVextTradeField) == 384, "CQuorlVextTradeField size");
static_assert(offsetof(CQuorlVextTradeField, BrokerID) == 0, "CQuorlVextTradeField::BrokerID");
static_assert(offsetof(CQuorlVextTradeField, InvestorID) == 11, "CQuorlVextTradeField::InvestorID");
static_assert(offsetof(CQuorlVextTradeField, InstrumentID) == 24, "CQuorlVextTradeField::InstrumentID");
static_assert(offsetof(CQuorlVextTradeField, OrderRef) == 55, "CQuorlVextTradeField::OrderRef");
static_assert(offsetof(CQuorlVextTradeField, UserID) == 68, "CQuorlVextTradeField::UserID");
static_assert(offsetof(CQuorlVextTradeField, ExchangeID) == 84, "CQuorlVextTradeField::ExchangeID");
static_assert(offsetof(CQuorlVextTradeField, MatchID) == 93, "CQuorlVextTradeField::MatchID");
static_assert(offsetof(CQuorlVextTradeField, Direction) == 114, "CQuorlVextTradeField::Direction");
static_assert(offsetof(CQuorlVextTradeField, OrderSysID) == 115, "CQuorlVextTradeField::OrderSysID");
static_assert(offsetof(CQuorlVextTradeField, ClientID) == 147, "CQuorlVextTradeField::ClientID");
static_assert(offsetof(CQuorlVextTradeField, Field159) == 159, "CQuorlVextTradeField::Field159");
static_assert(offsetof(CQuorlVextTradeField, OCFlag) == 190, "CQuorlVextTradeField::OCFlag");
static_assert(offsetof(CQuorlVextTradeField, Field191) == 191, "CQuorlVextTradeField::Field191");
static_assert(offsetof(CQuorlVextTradeField, Price) == 192, "CQuorlVextTradeField::Price");
static_assert(offsetof(CQuorlVextTradeField, Qty) == 200, "CQuorlVextTradeField::Qty");
static_assert(offsetof(CQuorlVextTradeField, MatchDate) == 204, "CQuorlVextTradeField::MatchDate");
static_assert(offsetof(CQuorlVextTradeField, MatchTime) == 213, "CQuorlVextTradeField::MatchTime");
static_assert(offsetof(CQuorlVextTradeField, Field222) == 222, "CQuorlVextTradeField::Field222");
static_assert(offsetof(CQuorlVextTradeField, AccountID) == 224, "CQuorlVextTradeField::AccountID");
static_assert(offsetof(CQuorlVextTradeField, OrderID) == 245, "CQuorlVextTradeField::OrderID");
static_assert(offsetof(CQuorlVextTradeField, TradeDate) == 296, "CQuorlVextTradeField::TradeDate");
static_assert(offsetof(CQuorlVextTradeField, OrderNumber) == 312, "CQuorlVextTradeField::OrderNumber");
static_assert(offsetof(CQuorlVextTradeField, InvestorUnit) == 317, "CQuorlVextTradeField::InvestorUnit");

/** The state of an exchange's market. Record received in OnPushMarketStatus. */
struct CQuorlVextMarketStatusField {
    // The exchange comes first here, while in the order and trade records the broker and investor
    // do. This record holds neither of those, as it describes a market and not an account.
    char ExchangeID[9];
    // Forty bytes between the exchange and the instrument: 9 + 40 = 49. InstrumentID may start at
    // an odd offset because it is a char array.
    char Reserved9[40];
    char InstrumentID[31];
    char MarketStatus;
    // Three bytes from 81 to 83 put the int TradeSection at 84. They equal the padding the
    // compiler would add, but here they are named.
    char Reserved81[3];
    int TradeSection;
    // Ends at 88 + 9 = 97. The int member gives the struct an alignment of 4, so the compiler adds
    // 3 unnamed bytes, and the size becomes 100.
    char TimeBegin[9];
};
static_assert(sizeof(CQuorlVextMarketStatusField) == 100, "CQuorlVextMarketStatusField size");
static_assert(offsetof(CQuorlVextMarketStatusField, ExchangeID) == 0, "CQuorlVextMarketStatusField::ExchangeID");
static_assert(offsetof(CQuorlVextMarketStatusField, InstrumentID) == 49, "CQuorlVextMarketStatusField::InstrumentID");
static_assert(offsetof(CQuorlVextMarketStatusField, MarketStatus) == 80, "CQuorlVextMarketStatusField::MarketStatus");
static_assert(offsetof(CQuorlVextMarketStatusField, TradeSection) == 84, "CQuorlVextMarketStatusField::TradeSection");
static_assert(offsetof(CQuorlVextMarketStatusField, TimeBegin) == 88, "CQuorlVextMarketStatusField::TimeBegin");

/** Record passed to ReqQryOrder. */
struct CQuorlVextQryOrderField {
    // Bytes 0 to 23 span 11 + 13, the width that BrokerID and InvestorID take in other records.
    // This record gives them no names, so the filter is set through the three fields below.
    char Reserved0[24];
    char InstrumentID[31];
    char ExchangeID[9];
    // Thirty-one bytes, while the order record holds OrderSysID in 21. Copy by the source's size
    // when filling this from an order: copying 31 bytes would read 10 bytes past the order's
    // field.
    char OrderSysID[31];
};
// 24 + 31 + 9 + 31 = 95, an odd size that is possible because the struct holds only char. A single
// int member added here would round the size up to a multiple of 4.
static_assert(sizeof(CQuorlVextQryOrderField) == 95, "CQuorlVextQryOrderField size");
static_assert(offsetof(CQuorlVextQryOrderField, InstrumentID) == 24, "CQuorlVextQryOrderField::InstrumentID");
static_assert(offsetof(CQuorlVextQryOrderField, ExchangeID) == 55, "CQuorlVextQryOrderField::ExchangeID");
static_assert(offsetof(CQuorlVextQryOrderField, OrderSysID) == 64, "CQuorlVextQryOrderField::OrderSysID");

/** Record passed to ReqQryTrade. */
struct CQuorlVextQryTradeField {
    // The first 64 bytes are laid out as in CQuorlVextQryOrderField, and both records are 95
    // bytes. They remain separate types, so the compiler rejects passing one where a pointer to
    // the other is expected.
    char Reserved0[24];
    char InstrumentID[31];
    char ExchangeID[9];
    // Holds a trade number in the place where the order query holds OrderSysID. It is 10 bytes
    // wider than MatchID in CQuorlVextTradeField, so a copy should stop at the source's 21 bytes.
    char MatchID[31];
};
static_assert(sizeof(CQuorlVextQryTradeField) == 95, "CQuorlVextQryTradeField size");
static_assert(offsetof(CQuorlVextQryTradeField, InstrumentID) == 24, "CQuorlVextQryTradeField::InstrumentID");
static_assert(offsetof(CQuorlVextQryTradeField, ExchangeID) == 55, "CQuorlVextQryTradeField::ExchangeID");
static_assert(offsetof(CQuorlVextQryTradeField, MatchID) == 64, "CQuorlVextQryTradeField::MatchID");

/** Record passed to ReqQryInvestorPosition. */
struct CQuorlVextQryInvestorPositionField {
    // Same layout as the position detail query: 24 + 31 + 9 = 64. The queries for orders and
    // trades start the same way and add a 31-byte number after ExchangeID.
    char Reserved0[24];
    char InstrumentID[31];
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryInvestorPositionField) == 64, "CQuorlVextQryInvestorPositionField size");
static_assert(offsetof(CQuorlVextQryInvestorPositionField, InstrumentID) == 24, "CQuorlVextQryInvestorPositionField::InstrumentID");
static_assert(offsetof(CQuorlVextQryInvestorPositionField, ExchangeID) == 55, "CQuorlVextQryInvestorPositionField::ExchangeID");

/** Record passed to ReqQryInvestorPositionDetail. */
struct CQuorlVextQryInvestorPositionDetailField {
    // Equal in layout to CQuorlVextQryInvestorPositionField but a type of its own, which keeps the
    // two requests apart at compile time. An edit to one does not reach the other.
    char Reserved0[24];
    char InstrumentID[31];
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryInvestorPositionDetailField) == 64, "CQuorlVextQryInvestorPositionDetailField size");
static_assert(offsetof(CQuorlVextQryInvestorPositionDetailField, InstrumentID) == 24, "CQuorlVextQryInvestorPositionDetailField::InstrumentID");
static_assert(offsetof(CQuorlVextQryInvestorPositionDetailField, ExchangeID) == 55, "CQuorlVextQryInvestorPositionDetailField::ExchangeID");

/**
 * A position of the investor in an instrument, by direction: today's and
 * yesterday's quantities, margin and profit. Record received in
 * OnReplyQryInvestorPosition.
 */
struct CQuorlVextInvestorPositionField {
    // InstrumentID leads here, followed by BrokerID at 31 and InvestorID at 42. In the order and
    // trade records the broker is at 0, so a common prefix must not be assumed when handling these
    // records together.
    char InstrumentID[31];
    char BrokerID[11];
    char InvestorID[13];
    // Three single-char codes fill 55 to 57. One investor can have several of these records for
    // the same instrument, by direction, so a lookup keyed on InstrumentID alone would let one
    // record overwrite another.
    char PosiDirection;
    char Field56;
    // One character, not a date string, in spite of its name; the date of the record is in
    // TradeDate, 9 bytes at 216. Treating this as text would read into the bytes that follow.
    char PositionDate;
    char Reserved58[2];
    // Four ints stand in a row at 60, 64, 68 and 72. They share one type, so a mix-up between
    // PreQty, Qty and the frozen quantities compiles without a warning.
    int PreQty;
    int Qty;
    int LongFrozen;
    int ShortFrozen;
    // The ints end at 76 and a double needs a multiple of 8 on common 64-bit targets, so these 4
    // bytes lead to 80.
    char Reserved76[4];
    double LongFrozenAmount;
    double ShortFrozenAmount;
    // Two ints of 4 bytes fill 96 to 103 and leave OpenAmount aligned at 104 without a gap.
    // Removing one would leave 4 bytes of compiler padding, so the later offsets would hold while
    // the field was gone.
    int OpenVolume;
    int CloseVolume;
    double OpenAmount;
    double CloseAmount;
    double Cost;
    double PreMargin;
    double Margin;
    // FrozenMargin and FrozenCash are separate amounts next to Margin, at 144 and 152, and
    // CQuorlVextTradingAccountField has members of the same names. Here they belong to one
    // position record, there to the account.
    double FrozenMargin;
    double FrozenCash;
    // Eight bytes, the size of one double, between FrozenCash and CashIn. Since 160 is itself
    // aligned, removing the array would move CashIn and the fields after it forward by 8.
    char Reserved160[8];
    double CashIn;
    char Reserved176[8];
    // ClosedPL and FloatingPL are separate from CloseProfitByDate and CloseProfitByTrade further
    // down, at 264 and 272. The record carries these as four values, so pick the one meant and
    // don't add them up.
    double ClosedPL;
    double FloatingPL;
    double PreSettle;
    double SettlePrice;
    char TradeDate[9];
    // 216 + 9 = 225, and 225 + 7 = 232, which returns the layout to a multiple of 8 after the
    // 9-byte date.
    char Reserved225[7];
    double OpenCost;
    double Field240;
    char Reserved248[16];
    double CloseProfitByDate;
    double CloseProfitByTrade;
    // Stands at 280, far from PreQty at 60 and Qty at 64. Code that needs the quantities together
    // has to gather them from both places.
    int TodayQty;
    char Reserved284[4];
    double MarginRateR;
    double MarginRateA;
    char Reserved304[20];
    char ExchangeID[9];
    // 324 + 9 = 333, and 333 + 35 = 368, which is 46 * 8. The tail is declared in full, so no
    // unnamed byte follows it.
    char Reserved333[35];
};
static_assert(sizeof(CQuorlVextInvestorPositionField) == 368, "CQuorlVextInvestorPositionField size");
static_assert(offsetof(CQuorlVextInvestorPositionField, InstrumentID) == 0, "CQuorlVextInvestorPositionField::InstrumentID");
static_assert(offsetof(CQuorlVextInvestorPositionField, BrokerID) == 31, "CQuorlVextInvestorPositionField::BrokerID");
static_assert(offsetof(CQuorlVextInvestorPositionField, InvestorID) == 42, "CQuorlVextInvestorPositionField::InvestorID");
static_assert(offsetof(CQuorlVextInvestorPositionField, PosiDirection) == 55, "CQuorlVextInvestorPositionField::PosiDirection");
static_assert(offsetof(CQuorlVextInvestorPositionField, Field56) == 56, "CQuorlVextInvestorPositionField::Field56");
static_assert(offsetof(CQuorlVextInvestorPositionField, PositionDate) == 57, "CQuorlVextInvestorPositionField::PositionDate");
static_assert(offsetof(CQuorlVextInvestorPositionField, PreQty) == 60, "CQuorlVextInvestorPositionField::PreQty");
static_assert(offsetof(CQuorlVextInvestorPositionField, Qty) == 64, "CQuorlVextInvestorPositionField::Qty");
static_assert(offsetof(CQuorlVextInvestorPositionField, LongFrozen) == 68, "CQuorlVextInvestorPositionField::LongFrozen");
static_assert(offsetof(CQuorlVextInvestorPositionField, ShortFrozen) == 72, "CQuorlVextInvestorPositionField::ShortFrozen");
static_assert(offsetof(CQuorlVextInvestorPositionField, LongFrozenAmount) == 80, "CQuorlVextInvestorPositionField::LongFrozenAmount");
static_assert(offsetof(CQuorlVextInvestorPositionField, ShortFrozenAmount) == 88, "CQuorlVextInvestorPositionField::ShortFrozenAmount");
static_assert(offsetof(CQuorlVextInvestorPositionField, OpenVolume) == 96, "CQuorlVextInvestorPositionField::OpenVolume");
static_assert(offsetof(CQuorlVextInvestorPositionField, CloseVolume) == 100, "CQuorlVextInvestorPositionField::CloseVolume");
static_assert(offsetof(CQuorlVextInvestorPositionField, OpenAmount) == 104, "CQuorlVextInvestorPositionField::OpenAmount");
static_assert(offsetof(CQuorlVextInvestorPositionField, CloseAmount) == 112, "CQuorlVextInvestorPositionField::CloseAmount");
static_assert(offsetof(CQuorlVextInvestorPositionField, Cost) == 120, "CQuorlVextInvestorPositionField::Cost");
static_assert(offsetof(CQuorlVextInvestorPositionField, PreMargin) == 128, "CQuorlVextInvestorPositionField::PreMargin");
static_assert(offsetof(CQuorlVextInvestorPositionField, Margin) == 136, "CQuorlVextInvestorPositionField::Margin");
static_assert(offsetof(CQuorlVextInvestorPositionField, FrozenMargin) == 144, "CQuorlVextInvestorPositionField::FrozenMargin");
static_assert(offsetof(CQuorlVextInvestorPositionField, FrozenCash) == 152, "CQuorlVextInvestorPositionField::FrozenCash");
static_assert(offsetof(CQuorlVextInvestorPositionField, CashIn) == 168, "CQuorlVextInvestorPositionField::CashIn");
static_assert(offsetof(CQuorlVextInvestorPositionField, ClosedPL) == 184, "CQuorlVextInvestorPositionField::ClosedPL");
static_assert(offsetof(CQuorlVextInvestorPositionField, FloatingPL) == 192, "CQuorlVextInvestorPositionField::FloatingPL");
static_assert(offsetof(CQuorlVextInvestorPositionField, PreSettle) == 200, "CQuorlVextInvestorPositionField::PreSettle");
static_assert(offsetof(CQuorlVextInvestorPositionField, SettlePrice) == 208, "CQuorlVextInvestorPositionField::SettlePrice");
static_assert(offsetof(CQuorlVextInvestorPositionField, TradeDate) == 216, "CQuorlVextInvestorPositionField::TradeDate");
static_assert(offsetof(CQuorlVextInvestorPositionField, OpenCost) == 232, "CQuorlVextInvestorPositionField::OpenCost");
static_assert(offsetof(CQuorlVextInvestorPositionField, Field240) == 240, "CQuorlVextInvestorPositionField::Field240");
static_assert(offsetof(CQuorlVextInvestorPositionField, CloseProfitByDate) == 264, "CQuorlVextInvestorPositionField::CloseProfitByDate");
static_assert(offsetof(CQuorlVextInvestorPositionField, CloseProfitByTrade) == 272, "CQuorlVextInvestorPositionField::CloseProfitByTrade");
static_assert(offsetof(CQuorlVextInvestorPositionField, TodayQty) == 280, "CQuorlVextInvestorPositionField::TodayQty");
static_assert(offsetof(CQuorlVextInvestorPositionField, MarginRateR) == 288, "CQuorlVextInvestorPositionField::MarginRateR");
static_assert(offsetof(CQuorlVextInvestorPositionField, MarginRateA) == 296, "CQuorlVextInvestorPositionField::MarginRateA");
static_assert(offsetof(CQuorlVextInvestorPositionField, ExchangeID) == 324, "CQuorlVextInvestorPositionField::ExchangeID");

/**
 * One opening trade still held, with its price and date. Record received in
 * OnReplyQryInvestorPositionDetail.
 */
struct CQuorlVextInvestorPositionDetailField {
    // Starts like the position record, with the same three arrays at 0, 31 and 42. From 55 on they
    // differ: the direction code is at 56 here and at 55 there.
    char InstrumentID[31];
    char BrokerID[11];
    char InvestorID[13];
    char Field55;
    char Direction;
    // The date the holding was opened, in 57 to 65. TradeDate at 104 is a second date in the same
    // record, so sort or group by the one that is meant.
    char OpenDate[9];
    // The same 21-byte width as MatchID in CQuorlVextTradeField, so a holding can be compared with
    // the fill that opened it. Compare as strings: bytes after the terminator need not agree.
    char MatchID[21];
    char Reserved87[1];
    // An int at 88, brought into place by the one-byte gap before it: 66 + 21 = 87. The 4 bytes
    // after it carry the layout to the double CreatePrice at 96.
    int QtyLeft;
    char Reserved92[4];
    double CreatePrice;
    char TradeDate[9];
    char Reserved113[7];
    char Field120;
    // 121 + 31 = 152, the offset of ExchangeID. This is a run of char between char members, so the
    // compiler would not leave the space by itself.
    char Reserved121[31];
    char ExchangeID[9];
    char Reserved161[7];
    // Profit comes in two pairs, closed and still held, each stored first by date and then by
    // trade. The ByDate and ByTrade values of one pair are alternatives, so adding them would
    // count the same holding twice.
    double CloseProfitByDate;
    double CloseProfitByTrade;
    double PositionProfitByDate;
    double PositionProfitByTrade;
    double Margin;
    double Field208;
    // MarginRateR and MarginRateA are doubles at 216 and 224. The position record keeps the same
    // pair at 288 and 296, so the names carry over but the offsets do not.
    double MarginRateR;
    double MarginRateA;
    double PreSettle;
    double SettlePrice;
    int CloseVolume;
    // Four bytes after the int CloseVolume, 252 to 255, so that CloseAmount starts at 256, a
    // multiple of 8.
    char Reserved252[4];
    double CloseAmount;
    // Ends at 264 + 17 = 281, after which the compiler adds 7 unnamed bytes to reach 288.
    char InvestorUnit[17];
};
// Holds where a double is aligned to 8 bytes. With 4-byte alignment, as on 32-bit x86 Linux, 281
// would round up to 284 and this check would stop the build, which is better than exchanging
// records of the wrong size.
static_assert(sizeof(CQuorlVextInvestorPositionDetailField) == 288, "CQuorlVextInvestorPositionDetailField size");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, InstrumentID) == 0, "CQuorlVextInvestorPositionDetailField::InstrumentID");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, BrokerID) == 31, "CQuorlVextInvestorPositionDetailField::BrokerID");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, InvestorID) == 42, "CQuorlVextInvestorPositionDetailField::InvestorID");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, Field55) == 55, "CQuorlVextInvestorPositionDetailField::Field55");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, Direction) == 56, "CQuorlVextInvestorPositionDetailField::Direction");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, OpenDate) == 57, "CQuorlVextInvestorPositionDetailField::OpenDate");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, MatchID) == 66, "CQuorlVextInvestorPositionDetailField::MatchID");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, QtyLeft) == 88, "CQuorlVextInvestorPositionDetailField::QtyLeft");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, CreatePrice) == 96, "CQuorlVextInvestorPositionDetailField::CreatePrice");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, TradeDate) == 104, "CQuorlVextInvestorPositionDetailField::TradeDate");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, Field120) == 120, "CQuorlVextInvestorPositionDetailField::Field120");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, ExchangeID) == 152, "CQuorlVextInvestorPositionDetailField::ExchangeID");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, CloseProfitByDate) == 168, "CQuorlVextInvestorPositionDetailField::CloseProfitByDate");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, CloseProfitByTrade) == 176, "CQuorlVextInvestorPositionDetailField::CloseProfitByTrade");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, PositionProfitByDate) == 184, "CQuorlVextInvestorPositionDetailField::PositionProfitByDate");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, PositionProfitByTrade) == 192, "CQuorlVextInvestorPositionDetailField::PositionProfitByTrade");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, Margin) == 200, "CQuorlVextInvestorPositionDetailField::Margin");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, Field208) == 208, "CQuorlVextInvestorPositionDetailField::Field208");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, MarginRateR) == 216, "CQuorlVextInvestorPositionDetailField::MarginRateR");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, MarginRateA) == 224, "CQuorlVextInvestorPositionDetailField::MarginRateA");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, PreSettle) == 232, "CQuorlVextInvestorPositionDetailField::PreSettle");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, SettlePrice) == 240, "CQuorlVextInvestorPositionDetailField::SettlePrice");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, CloseVolume) == 248, "CQuorlVextInvestorPositionDetailField::CloseVolume");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, CloseAmount) == 256, "CQuorlVextInvestorPositionDetailField::CloseAmount");
static_assert(offsetof(CQuorlVextInvestorPositionDetailField, InvestorUnit) == 264, "CQuorlVextInvestorPositionDetailField::InvestorUnit");

/**
 * The investor's account: balance, available funds, margin, commission and
 * profit. Record received in OnReplyQryTradingAccount.
 */
struct CQuorlVextTradingAccountField {
    // One record describes one account of an investor at a broker. CurrencyCode near the end is
    // part of what the amounts mean, so values from records with different codes should not be
    // summed.
    char BrokerID[11];
    char InvestorID[13];
    // 11 + 13 = 24, and 24 + 24 = 48. The strings end on a multiple of 8, so LastBalance could
    // start at 24, and the gap stands only because it is written out.
    char Reserved24[24];
    double LastBalance;
    // Twenty-four bytes, the space of three doubles, between LastBalance and InAmount. The amounts
    // are therefore not one continuous array and must be read by name.
    char Reserved56[24];
    double InAmount;
    double OutAmount;
    // Twelve doubles run without a gap from InAmount at 80 to FreeBalance, which ends at 176. They
    // all have one type, so a swapped pair compiles and shows up only in the offset checks or as
    // wrong figures.
    double FrozenMargin;
    double FrozenCash;
    double FeeFrozen;
    double Margin;
    double CashIn;
    double Fee;
    double ClosedPL;
    double FloatingPL;
    double FloatBalance;
    // A field of its own beside FloatBalance at 160. Use the value as delivered: the record
    // doesn't state how it follows from the other amounts.
    double FreeBalance;
    char Reserved176[16];
    char TradeDate[9];
    // 192 + 9 = 201, and 201 + 15 = 216. Alignment would need only 7 bytes, up to 208, so the
    // other 8 depend on this array.
    char Reserved201[15];
    double Field216;
    char Reserved224[32];
    // Three characters and a terminator fill the 4 bytes, as with a code such as USD. A longer
    // text would spill into the reserved bytes after it.
    char CurrencyCode[4];
    // 256 + 4 = 260, and 260 + 148 = 408, which is 51 * 8. The tail brings the record to its full
    // size with no bytes added by the compiler.
    char Reserved260[148];
};
static_assert(sizeof(CQuorlVextTradingAccountField) == 408, "CQuorlVextTradingAccountField size");
static_assert(offsetof(CQuorlVextTradingAccountField, BrokerID) == 0, "CQuorlVextTradingAccountField::BrokerID");
static_assert(offsetof(CQuorlVextTradingAccountField, InvestorID) == 11, "CQuorlVextTradingAccountField::InvestorID");
static_assert(offsetof(CQuorlVextTradingAccountField, LastBalance) == 48, "CQuorlVextTradingAccountField::LastBalance");
static_assert(offsetof(CQuorlVextTradingAccountField, InAmount) == 80, "CQuorlVextTradingAccountField::InAmount");
static_assert(offsetof(CQuorlVextTradingAccountField, OutAmount) == 88, "CQuorlVextTradingAccountField::OutAmount");
static_assert(offsetof(CQuorlVextTradingAccountField, FrozenMargin) == 96, "CQuorlVextTradingAccountField::FrozenMargin");
static_assert(offsetof(CQuorlVextTradingAccountField, FrozenCash) == 104, "CQuorlVextTradingAccountField::FrozenCash");
static_assert(offsetof(CQuorlVextTradingAccountField, FeeFrozen) == 112, "CQuorlVextTradingAccountField::FeeFrozen");
static_assert(offsetof(CQuorlVextTradingAccountField, Margin) == 120, "CQuorlVextTradingAccountField::Margin");
static_assert(offsetof(CQuorlVextTradingAccountField, CashIn) == 128, "CQuorlVextTradingAccountField::CashIn");
static_assert(offsetof(CQuorlVextTradingAccountField, Fee) == 136, "CQuorlVextTradingAccountField::Fee");
static_assert(offsetof(CQuorlVextTradingAccountField, ClosedPL) == 144, "CQuorlVextTradingAccountField::ClosedPL");
static_assert(offsetof(CQuorlVextTradingAccountField, FloatingPL) == 152, "CQuorlVextTradingAccountField::FloatingPL");
static_assert(offsetof(CQuorlVextTradingAccountField, FloatBalance) == 160, "CQuorlVextTradingAccountField::FloatBalance");
static_assert(offsetof(CQuorlVextTradingAccountField, FreeBalance) == 168, "CQuorlVextTradingAccountField::FreeBalance");
static_assert(offsetof(CQuorlVextTradingAccountField, TradeDate) == 192, "CQuorlVextTradingAccountField::TradeDate");
static_assert(offsetof(CQuorlVextTradingAccountField, Field216) == 216, "CQuorlVextTradingAccountField::Field216");
static_assert(offsetof(CQuorlVextTradingAccountField, CurrencyCode) == 256, "CQuorlVextTradingAccountField::CurrencyCode");

/** Record received in OnReplyQryInvestor. */
struct CQuorlVextInvestorField {
    // The identifiers are reversed here: InvestorID at 0 and BrokerID at 13. In the query for this
    // record BrokerID comes first, so copying the first 24 bytes from one to the other would mix
    // up the two values.
    char InvestorID[13];
    char BrokerID[11];
    char Reserved24[13];
    // Room for 80 bytes of text and a NUL. The name starts at 24 + 13 = 37 and ends at 118, so the
    // array has no alignment to keep.
    char InvestorName[81];
    // 118 + 54 = 172, a multiple of 4, where the int Field172 stands.
    char Reserved118[54];
    int Field172;
    // 172 + 4 = 176, and 176 + 220 = 396. That is 99 * 4, which suits a struct whose widest member
    // is an int; it would not be a legal size if a double were added.
    char Reserved176[220];
};
static_assert(sizeof(CQuorlVextInvestorField) == 396, "CQuorlVextInvestorField size");
static_assert(offsetof(CQuorlVextInvestorField, InvestorID) == 0, "CQuorlVextInvestorField::InvestorID");
static_assert(offsetof(CQuorlVextInvestorField, BrokerID) == 13, "CQuorlVextInvestorField::BrokerID");
static_assert(offsetof(CQuorlVextInvestorField, InvestorName) == 37, "CQuorlVextInvestorField::InvestorName");
static_assert(offsetof(CQuorlVextInvestorField, Field172) == 172, "CQuorlVextInvestorField::Field172");

/** Record received in OnReplyQryBrokerTradingParams. */
struct CQuorlVextBrokerTradingParamsField {
    // Forty-five bytes, while the record that asks for it, CQuorlVextQryBrokerTradingParamsField,
    // has 64. The two agree only in the first 24 bytes, BrokerID and InvestorID.
    char BrokerID[11];
    char InvestorID[13];
    char Field24;
    char Field25;
    // One byte at 26 between two single-char codes and CurrencyCode. Without it the currency would
    // start at 26, not 27.
    char Reserved26[1];
    char CurrencyCode[4];
    char Field31;
    // Ends the record at 32 + 13 = 45. With alignment 1 such an odd size is valid and the records
    // follow each other in an array without gaps.
    char Reserved32[13];
};
static_assert(sizeof(CQuorlVextBrokerTradingParamsField) == 45, "CQuorlVextBrokerTradingParamsField size");
static_assert(offsetof(CQuorlVextBrokerTradingParamsField, BrokerID) == 0, "CQuorlVextBrokerTradingParamsField::BrokerID");
static_assert(offsetof(CQuorlVextBrokerTradingParamsField, InvestorID) == 11, "CQuorlVextBrokerTradingParamsField::InvestorID");
static_assert(offsetof(CQuorlVextBrokerTradingParamsField, Field24) == 24, "CQuorlVextBrokerTradingParamsField::Field24");
static_assert(offsetof(CQuorlVextBrokerTradingParamsField, Field25) == 25, "CQuorlVextBrokerTradingParamsField::Field25");
static_assert(offsetof(CQuorlVextBrokerTradingParamsField, CurrencyCode) == 27, "CQuorlVextBrokerTradingParamsField::CurrencyCode");
static_assert(offsetof(CQuorlVextBrokerTradingParamsField, Field31) == 31, "CQuorlVextBrokerTradingParamsField::Field31");

/** Record passed to ReqQryInstrument. */
struct CQuorlVextQryInstrumentField {
    // The filter fields start at 0 here, with no 24 leading bytes as in the order and position
    // queries. An instrument is not tied to an investor, and this record has no place for one.
    char InstrumentID[31];
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryInstrumentField) == 40, "CQuorlVextQryInstrumentField size");
static_assert(offsetof(CQuorlVextQryInstrumentField, InstrumentID) == 0, "CQuorlVextQryInstrumentField::InstrumentID");
static_assert(offsetof(CQuorlVextQryInstrumentField, ExchangeID) == 31, "CQuorlVextQryInstrumentField::ExchangeID");

/** Record passed to ReqQryDepthMarketData. */
struct CQuorlVextQryDepthMarketDataField {
    // The same 40-byte layout as the instrument query, under a separate type. InstrumentID and
    // ExchangeID are at 0 and 31 in both.
    char InstrumentID[31];
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryDepthMarketDataField) == 40, "CQuorlVextQryDepthMarketDataField size");
static_assert(offsetof(CQuorlVextQryDepthMarketDataField, InstrumentID) == 0, "CQuorlVextQryDepthMarketDataField::InstrumentID");
static_assert(offsetof(CQuorlVextQryDepthMarketDataField, ExchangeID) == 31, "CQuorlVextQryDepthMarketDataField::ExchangeID");

/** Record passed to ReqQryExchange. */
struct CQuorlVextQryExchangeField {
    // The array is the entire record, so its size and the field's size are both 9. An exchange
    // code of up to 8 characters leaves room for the terminator.
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryExchangeField) == 9, "CQuorlVextQryExchangeField size");
static_assert(offsetof(CQuorlVextQryExchangeField, ExchangeID) == 0, "CQuorlVextQryExchangeField::ExchangeID");

/** Record passed to ReqQryProduct. */
struct CQuorlVextQryProductField {
    // A product identifier has the same 31-byte width as an instrument identifier, so using one in
    // place of the other is not caught by the compiler or by a length check.
    char ProductID[31];
    // A single code between two strings. In the reply record it stands after ExchangeID, at 61,
    // and here before it, at 31, so the query can't be compared with a reply as raw bytes.
    char ProductClass;
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryProductField) == 41, "CQuorlVextQryProductField size");
static_assert(offsetof(CQuorlVextQryProductField, ProductID) == 0, "CQuorlVextQryProductField::ProductID");
static_assert(offsetof(CQuorlVextQryProductField, ProductClass) == 31, "CQuorlVextQryProductField::ProductClass");
static_assert(offsetof(CQuorlVextQryProductField, ExchangeID) == 32, "CQuorlVextQryProductField::ExchangeID");

/** Record passed to ReqQryInstrumentCommissionRate. */
struct CQuorlVextQryInstrumentCommissionRateField {
    // Laid out like the position query: 24 reserved bytes, then the instrument at 24 and the
    // exchange at 55, 64 bytes in total.
    char Reserved0[24];
    char InstrumentID[31];
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryInstrumentCommissionRateField) == 64, "CQuorlVextQryInstrumentCommissionRateField size");
static_assert(offsetof(CQuorlVextQryInstrumentCommissionRateField, InstrumentID) == 24, "CQuorlVextQryInstrumentCommissionRateField::InstrumentID");
static_assert(offsetof(CQuorlVextQryInstrumentCommissionRateField, ExchangeID) == 55, "CQuorlVextQryInstrumentCommissionRateField::ExchangeID");

/** Record passed to ReqQryInstrumentMarginRate. */
struct CQuorlVextQryInstrumentMarginRateField {
    char Reserved0[24];
    char InstrumentID[31];
    // This single byte sets the margin query apart from the commission query: ExchangeID starts at
    // 56, not 55, and the size is 65, not 64. Code shared between the two must set the fields by
    // name.
    char Reserved55[1];
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryInstrumentMarginRateField) == 65, "CQuorlVextQryInstrumentMarginRateField size");
static_assert(offsetof(CQuorlVextQryInstrumentMarginRateField, InstrumentID) == 24, "CQuorlVextQryInstrumentMarginRateField::InstrumentID");
static_assert(offsetof(CQuorlVextQryInstrumentMarginRateField, ExchangeID) == 56, "CQuorlVextQryInstrumentMarginRateField::ExchangeID");

/** Record passed to ReqQryExchangeMarginRate. */
struct CQuorlVextQryExchangeMarginRateField {
    // Eleven bytes, not 24, come before the instrument, which is the width of BrokerID with no
    // space for an investor. The reply, CQuorlVextExchangeMarginRateField, likewise holds a broker
    // but no investor.
    char Reserved0[11];
    char InstrumentID[31];
    // 11 + 31 = 42, so this byte puts ExchangeID at 43. The reply has its own single char,
    // Field42, at the same offset.
    char Reserved42[1];
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextQryExchangeMarginRateField) == 52, "CQuorlVextQryExchangeMarginRateField size");
static_assert(offsetof(CQuorlVextQryExchangeMarginRateField, InstrumentID) == 11, "CQuorlVextQryExchangeMarginRateField::InstrumentID");
static_assert(offsetof(CQuorlVextQryExchangeMarginRateField, ExchangeID) == 43, "CQuorlVextQryExchangeMarginRateField::ExchangeID");

/**
 * An instrument's reference data: exchange, product, multiplier, tick, dates
 * and status. Record received in OnReplyQryInstrument.
 */
struct CQuorlVextInstrumentField {
    // Instrument and exchange are at 0 and 31, as in the query for this record. An instrument is
    // identified by both together, so a table keyed by InstrumentID alone relies on the codes
    // being distinct across exchanges.
    char InstrumentID[31];
    char ExchangeID[9];
    // 31 + 9 = 40, and 40 + 21 = 61. Field61 starts at an odd offset, which is fine for char and
    // shows that the distance comes from this array.
    char Reserved40[21];
    char Field61[31];
    char GoodsName[31];
    // The code at 123 ends the run of strings, and the ints begin at 124, a multiple of 4, without
    // a gap.
    char InstrumentType;
    // Seven ints run from 124 to 151, so MinMovement falls on 152, which is 19 * 8. Adding or
    // removing one int would move the doubles or leave 4 bytes of padding.
    int ExpireYear;
    int ExpireMonth;
    int Field132;
    int Field136;
    int Field140;
    int Field144;
    // The multiplier as an int, next to the tick as a double. With a multiplier of 10 and a tick
    // of 0.5, one tick on one lot is worth 10 * 0.5 = 5; do the sum in double, or the fraction is
    // lost.
    int TradeUnit;
    // The smallest price step. Steps such as 0.1 or 0.2 have no exact binary form, so test whether
    // a price is on the grid by rounding price / MinMovement and not by comparing remainders with
    // zero.
    double MinMovement;
    // Five arrays of 9 bytes follow one another from 160 to 204, and OpenDate and ExpiredDate are
    // the second and third of them. An unterminated string in one would run on into the next.
    char Field160[9];
    char OpenDate[9];
    char ExpiredDate[9];
    char Field187[9];
    char Field196[9];
    char Field205;
    // Two bytes at 206 and 207 bring the int Field208 to a multiple of 4.
    char Reserved206[2];
    int Field208;
    char Field212;
    char Field213;
    // 214 + 2 = 216, which is 27 * 8, the offset of the double MarginRate.
    char Reserved214[2];
    double MarginRate;
    double Field224;
    char Field232;
    // Together with StrikePrice and OptionsType this describes an option. An instrument of another
    // kind still has the three members, so check InstrumentType before giving them a meaning.
    char UnderlyingInstrID[31];
    // 233 + 31 = 264, which is 33 * 8, so the double needs no gap after the string. Any other
    // width of UnderlyingInstrID would break that fit.
    double StrikePrice;
    char OptionsType;
    char Reserved273[15];
    char Field288;
    char Reserved289[42];
    // The name ends at 331 + 41 = 372, and 4 unnamed bytes follow to make 376. It comes last in
    // the record, while the code it belongs to comes first.
    char InstrumentName[41];
};
// 376 is 47 * 8 and depends on 8-byte alignment of double. Where that alignment is 4, the struct
// would stop at 372 and the build would fail here.
static_assert(sizeof(CQuorlVextInstrumentField) == 376, "CQuorlVextInstrumentField size");
static_assert(offsetof(CQuorlVextInstrumentField, InstrumentID) == 0, "CQuorlVextInstrumentField::InstrumentID");
static_assert(offsetof(CQuorlVextInstrumentField, ExchangeID) == 31, "CQuorlVextInstrumentField::ExchangeID");
static_assert(offsetof(CQuorlVextInstrumentField, Field61) == 61, "CQuorlVextInstrumentField::Field61");
static_assert(offsetof(CQuorlVextInstrumentField, GoodsName) == 92, "CQuorlVextInstrumentField::GoodsName");
static_assert(offsetof(CQuorlVextInstrumentField, InstrumentType) == 123, "CQuorlVextInstrumentField::InstrumentType");
static_assert(offsetof(CQuorlVextInstrumentField, ExpireYear) == 124, "CQuorlVextInstrumentField::ExpireYear");
static_assert(offsetof(CQuorlVextInstrumentField, ExpireMonth) == 128, "CQuorlVextInstrumentField::ExpireMonth");
static_assert(offsetof(CQuorlVextInstrumentField, Field132) == 132, "CQuorlVextInstrumentField::Field132");
static_assert(offsetof(CQuorlVextInstrumentField, Field136) == 136, "CQuorlVextInstrumentField::Field136");
static_assert(offsetof(CQuorlVextInstrumentField, Field140) == 140, "CQuorlVextInstrumentField::Field140");
static_assert(offsetof(CQuorlVextInstrumentField, Field144) == 144, "CQuorlVextInstrumentField::Field144");
static_assert(offsetof(CQuorlVextInstrumentField, TradeUnit) == 148, "CQuorlVextInstrumentField::TradeUnit");
static_assert(offsetof(CQuorlVextInstrumentField, MinMovement) == 152, "CQuorlVextInstrumentField::MinMovement");
static_assert(offsetof(CQuorlVextInstrumentField, Field160) == 160, "CQuorlVextInstrumentField::Field160");
static_assert(offsetof(CQuorlVextInstrumentField, OpenDate) == 169, "CQuorlVextInstrumentField::OpenDate");
static_assert(offsetof(CQuorlVextInstrumentField, ExpiredDate) == 178, "CQuorlVextInstrumentField::ExpiredDate");
static_assert(offsetof(CQuorlVextInstrumentField, Field187) == 187, "CQuorlVextInstrumentField::Field187");
static_assert(offsetof(CQuorlVextInstrumentField, Field196) == 196, "CQuorlVextInstrumentField::Field196");
static_assert(offsetof(CQuorlVextInstrumentField, Field205) == 205, "CQuorlVextInstrumentField::Field205");
static_assert(offsetof(CQuorlVextInstrumentField, Field208) == 208, "CQuorlVextInstrumentField::Field208");
static_assert(offsetof(CQuorlVextInstrumentField, Field212) == 212, "CQuorlVextInstrumentField::Field212");
static_assert(offsetof(CQuorlVextInstrumentField, Field213) == 213, "CQuorlVextInstrumentField::Field213");
static_assert(offsetof(CQuorlVextInstrumentField, MarginRate) == 216, "CQuorlVextInstrumentField::MarginRate");
static_assert(offsetof(CQuorlVextInstrumentField, Field224) == 224, "CQuorlVextInstrumentField::Field224");
static_assert(offsetof(CQuorlVextInstrumentField, Field232) == 232, "CQuorlVextInstrumentField::Field232");
static_assert(offsetof(CQuorlVextInstrumentField, UnderlyingInstrID) == 233, "CQuorlVextInstrumentField::UnderlyingInstrID");
static_assert(offsetof(CQuorlVextInstrumentField, StrikePrice) == 264, "CQuorlVextInstrumentField::StrikePrice");
static_assert(offsetof(CQuorlVextInstrumentField, OptionsType) == 272, "CQuorlVextInstrumentField::OptionsType");
static_assert(offsetof(CQuorlVextInstrumentField, Field288) == 288, "CQuorlVextInstrumentField::Field288");
static_assert(offsetof(CQuorlVextInstrumentField, InstrumentName) == 331, "CQuorlVextInstrumentField::InstrumentName");

/** Record received in OnReplyQryProduct. */
struct CQuorlVextProductField {
    // Product and exchange are at 0 and 52. Compared with the instrument record, ProductName comes
    // between them, so the first bytes of the two records don't correspond.
    char ProductID[31];
    // Twenty-one bytes, fewer than the 41 of InstrumentName and the 61 of ExchangeName. Names have
    // no common width in these records, so size a buffer by the member in use.
    char ProductName[21];
    char ExchangeID[9];
    char ProductClass;
    // 61 + 1 = 62, and 62 + 42 = 104. The space is followed by the char array Field104, so it
    // would close up if it were not declared.
    char Reserved62[42];
    char Field104[31];
    // 104 + 31 = 135, and 135 + 9 = 144. The size is a multiple of 8 only by way of this array;
    // the struct itself has alignment 1.
    char Reserved135[9];
};
static_assert(sizeof(CQuorlVextProductField) == 144, "CQuorlVextProductField size");
static_assert(offsetof(CQuorlVextProductField, ProductID) == 0, "CQuorlVextProductField::ProductID");
static_assert(offsetof(CQuorlVextProductField, ProductName) == 31, "CQuorlVextProductField::ProductName");
static_assert(offsetof(CQuorlVextProductField, ExchangeID) == 52, "CQuorlVextProductField::ExchangeID");
static_assert(offsetof(CQuorlVextProductField, ProductClass) == 61, "CQuorlVextProductField::ProductClass");
static_assert(offsetof(CQuorlVextProductField, Field104) == 104, "CQuorlVextProductField::Field104");

/** Record received in OnReplyQryExchange. */
struct CQuorlVextExchangeField {
    char ExchangeID[9];
    // Sixty bytes of text and a NUL, from 9 to 69, with Field70 directly behind. 9 + 61 + 1 = 71,
    // so the record has no gap at all.
    char ExchangeName[61];
    char Field70;
};
static_assert(sizeof(CQuorlVextExchangeField) == 71, "CQuorlVextExchangeField size");
static_assert(offsetof(CQuorlVextExchangeField, ExchangeID) == 0, "CQuorlVextExchangeField::ExchangeID");
static_assert(offsetof(CQuorlVextExchangeField, ExchangeName) == 9, "CQuorlVextExchangeField::ExchangeName");
static_assert(offsetof(CQuorlVextExchangeField, Field70) == 70, "CQuorlVextExchangeField::Field70");

/** Record received in OnReplyQryInstrumentCommissionRate. */
struct CQuorlVextInstrumentCommissionRateField {
    // Four char members fill 0 to 55, since 31 + 1 + 11 + 13 = 56, and the first double starts
    // there without padding.
    char InstrumentID[31];
    char Field31;
    char BrokerID[11];
    char InvestorID[13];
    // Six doubles in three pairs: opening, closing, and closing on the same day, each with its R
    // value before its X value. The pairs have separate members, so a fee calculation must choose
    // by kind of trade, as a same-day close has its own rates.
    double FeeRateR;
    double FeeRateX;
    double CloseFeeRateR;
    double CloseFeeRateX;
    double CloseTodayFeeRateR;
    double CloseTodayFeeRateX;
    char ExchangeID[9];
    // 104 + 9 = 113, and 113 + 23 = 136, which is 17 * 8, so no compiler padding follows.
    char Reserved113[23];
};
static_assert(sizeof(CQuorlVextInstrumentCommissionRateField) == 136, "CQuorlVextInstrumentCommissionRateField size");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, InstrumentID) == 0, "CQuorlVextInstrumentCommissionRateField::InstrumentID");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, Field31) == 31, "CQuorlVextInstrumentCommissionRateField::Field31");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, BrokerID) == 32, "CQuorlVextInstrumentCommissionRateField::BrokerID");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, InvestorID) == 43, "CQuorlVextInstrumentCommissionRateField::InvestorID");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, FeeRateR) == 56, "CQuorlVextInstrumentCommissionRateField::FeeRateR");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, FeeRateX) == 64, "CQuorlVextInstrumentCommissionRateField::FeeRateX");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, CloseFeeRateR) == 72, "CQuorlVextInstrumentCommissionRateField::CloseFeeRateR");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, CloseFeeRateX) == 80, "CQuorlVextInstrumentCommissionRateField::CloseFeeRateX");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, CloseTodayFeeRateR) == 88, "CQuorlVextInstrumentCommissionRateField::CloseTodayFeeRateR");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, CloseTodayFeeRateX) == 96, "CQuorlVextInstrumentCommissionRateField::CloseTodayFeeRateX");
static_assert(offsetof(CQuorlVextInstrumentCommissionRateField, ExchangeID) == 104, "CQuorlVextInstrumentCommissionRateField::ExchangeID");

/** Record received in OnReplyQryInstrumentMarginRate. */
struct CQuorlVextInstrumentMarginRateField {
    // The first 56 bytes match the commission rate record, down to the single char at 31. Field56
    // then takes the place of the first rate, and the rates here start at 64.
    char InstrumentID[31];
    char Field31;
    char BrokerID[11];
    char InvestorID[13];
    char Field56;
    // Leads from 57 to 64 after a single char. It is as long as the padding the compiler would
    // insert, so it changes no offset but names the bytes.
    char Reserved57[7];
    // Long and short sides have their own R and X values, at 64, 72, 80 and 88. A margin
    // calculation has to take both values from the side it deals with.
    double LongMarginRateR;
    double LongMarginRateX;
    double ShortMarginRateR;
    double ShortMarginRateX;
    // The int fills 96 to 99, and ExchangeID follows at 100. In the commission rate record the
    // exchange is at 104, so the tails of the two records differ.
    int Field96;
    char ExchangeID[9];
    // 100 + 9 = 109, and 109 + 19 = 128, which is 16 * 8 and so satisfies the alignment of the
    // doubles.
    char Reserved109[19];
};
static_assert(sizeof(CQuorlVextInstrumentMarginRateField) == 128, "CQuorlVextInstrumentMarginRateField size");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, InstrumentID) == 0, "CQuorlVextInstrumentMarginRateField::InstrumentID");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, Field31) == 31, "CQuorlVextInstrumentMarginRateField::Field31");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, BrokerID) == 32, "CQuorlVextInstrumentMarginRateField::BrokerID");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, InvestorID) == 43, "CQuorlVextInstrumentMarginRateField::InvestorID");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, Field56) == 56, "CQuorlVextInstrumentMarginRateField::Field56");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, LongMarginRateR) == 64, "CQuorlVextInstrumentMarginRateField::LongMarginRateR");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, LongMarginRateX) == 72, "CQuorlVextInstrumentMarginRateField::LongMarginRateX");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, ShortMarginRateR) == 80, "CQuorlVextInstrumentMarginRateField::ShortMarginRateR");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, ShortMarginRateX) == 88, "CQuorlVextInstrumentMarginRateField::ShortMarginRateX");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, Field96) == 96, "CQuorlVextInstrumentMarginRateField::Field96");
static_assert(offsetof(CQuorlVextInstrumentMarginRateField, ExchangeID) == 100, "CQuorlVextInstrumentMarginRateField::ExchangeID");

/** Record received in OnReplyQryExchangeMarginRate. */
struct CQuorlVextExchangeMarginRateField {
    // This record has no InvestorID: it gives rates at the level of the broker and the exchange.
    // The instrument therefore follows the broker at 11, not at 24.
    char BrokerID[11];
    char InstrumentID[31];
    char Field42;
    // 42 + 1 = 43, and 43 + 5 = 48, the first multiple of 8 after the char members, where the
    // rates begin.
    char Reserved43[5];
    // The same four rates as in CQuorlVextInstrumentMarginRateField, 16 bytes earlier. Copying
    // them by name keeps the two sources from being confused.
    double LongMarginRateR;
    double LongMarginRateX;
    double ShortMarginRateR;
    double ShortMarginRateX;
    // Ends at 80 + 9 = 89, and the compiler adds 7 unnamed bytes to make 96. Unlike the instrument
    // margin record, which ends in a declared array, this tail can't be reached by name.
    char ExchangeID[9];
};
static_assert(sizeof(CQuorlVextExchangeMarginRateField) == 96, "CQuorlVextExchangeMarginRateField size");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, BrokerID) == 0, "CQuorlVextExchangeMarginRateField::BrokerID");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, InstrumentID) == 11, "CQuorlVextExchangeMarginRateField::InstrumentID");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, Field42) == 42, "CQuorlVextExchangeMarginRateField::Field42");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, LongMarginRateR) == 48, "CQuorlVextExchangeMarginRateField::LongMarginRateR");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, LongMarginRateX) == 56, "CQuorlVextExchangeMarginRateField::LongMarginRateX");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, ShortMarginRateR) == 64, "CQuorlVextExchangeMarginRateField::ShortMarginRateR");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, ShortMarginRateX) == 72, "CQuorlVextExchangeMarginRateField::ShortMarginRateX");
static_assert(offsetof(CQuorlVextExchangeMarginRateField, ExchangeID) == 80, "CQuorlVextExchangeMarginRateField::ExchangeID");

// Records the library passes on without reading their fields.
/** Record received in OnReplyQryAccountregister. */
struct CQuorlVextAccountregisterField {
    // From here to the end of the header the records repeat these four arrays: 11 + 13 + 31 + 9 =
    // 64 bytes, at offsets 0, 11, 24 and 55, with alignment 1. No static_assert guards them, so
    // add size and offset checks along with any code that starts to depend on a field.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryBrokerTradingAlgos. */
struct CQuorlVextBrokerTradingAlgosField {
    char BrokerID[11];
    char InvestorID[13];
    // InstrumentID and ExchangeID are at 24 and 55, the same offsets as in the checked position
    // and commission queries. That agreement is by repetition of the widths, not through a shared
    // base type.
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryCFMMCTradingAccountKey. */
struct CQuorlVextCFMMCTradingAccountKeyField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryCombAction. */
struct CQuorlVextCombActionField {
    // The combination action as it comes back from a query. The one sent for insertion is
    // CQuorlVextInputCombActionField, a different type with the same shape, so neither converts to
    // the other without a copy.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryCombInstrumentGuard. */
struct CQuorlVextCombInstrumentGuardField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryContractBank. */
struct CQuorlVextContractBankField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryExecOrder. */
struct CQuorlVextExecOrderField {
    // One of four records around exercise orders: the insert, the action, the query and this
    // result. They look alike in memory, and only the type name tells a handler which one it has.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryForQuote. */
struct CQuorlVextForQuoteField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqBatchOrderAction. */
struct CQuorlVextInputBatchOrderActionField {
    // A batch action names no single order: there is no OrderRef or OrderSysID as in
    // CQuorlVextInputOrderActionField, only broker, investor, instrument and exchange.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqCombActionInsert. */
struct CQuorlVextInputCombActionField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqExecCombineOrderAction. */
struct CQuorlVextInputExecCombineOrderActionField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqExecCombineOrderInsert. */
struct CQuorlVextInputExecCombineOrderField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/**
 * Record passed to ReqExecOrderAction and received in
 * OnReplyExecOrderAction.
 */
struct CQuorlVextInputExecOrderActionField {
    // Used in both directions, so a reply handler gets the same type that the request was filled
    // in with.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/**
 * Record passed to ReqExecOrderInsert and received in
 * OnReplyExecOrderInsert.
 */
struct CQuorlVextInputExecOrderField {
    // The insert request and its reply share this type, while the result of an order query arrives
    // as CQuorlVextExecOrderField. Code that collects both has to handle two types.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqForQuoteInsert and received in OnReplyForQuoteInsert. */
struct CQuorlVextInputForQuoteField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqInternalTransfer. */
struct CQuorlVextInputInternalTransferField {
    // Differs in type from CQuorlVextQryInternalTransferField, which asks about transfers. The
    // separate types keep a query record from being passed to the call that makes a transfer.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqLockInsert. */
struct CQuorlVextInputLockField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQuoteAction and received in OnReplyQuoteAction. */
struct CQuorlVextInputQuoteActionField {
    // The action on a quote and the quote itself, CQuorlVextInputQuoteField, have identical
    // members. A pointer cast between them would compile and hide a mix-up, so pass each by its
    // own type.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQuoteInsert and received in OnReplyQuoteInsert. */
struct CQuorlVextInputQuoteField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryInstrumentOrderCommRate. */
struct CQuorlVextInstrumentOrderCommRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryInvestorPositionCombineDetail. */
struct CQuorlVextInvestorPositionCombineDetailField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryNotice. */
struct CQuorlVextNoticeField {
    // Has the same identification arrays as the other records in this group and no array for a
    // text.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryOptionInstrCommRate. */
struct CQuorlVextOptionInstrCommRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryOptionInstrTradeCost. */
struct CQuorlVextOptionInstrTradeCostField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/**
 * Record passed to ReqParkedOrderAction and received in
 * OnReplyQryParkedOrderAction.
 */
struct CQuorlVextParkedOrderActionField {
    // Passed in when an action is parked and received again when parked actions are queried.
    // CQuorlVextRemoveParkedOrderActionField is the separate type for taking one back.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/**
 * Record passed to ReqParkedOrderInsert and received in
 * OnReplyQryParkedOrder.
 */
struct CQuorlVextParkedOrderField {
    // The parked order is stored under its own type and not as CQuorlVextInputOrderField. At 64
    // bytes it is far smaller than that record's 328, so the two must not be cast into each other.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryProductGroup. */
struct CQuorlVextProductGroupField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryAccountregister. */
struct CQuorlVextQryAccountregisterField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryBrokerTradingAlgos. */
struct CQuorlVextQryBrokerTradingAlgosField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryBrokerTradingParams. */
struct CQuorlVextQryBrokerTradingParamsField {
    // The query has 64 bytes and its checked reply, CQuorlVextBrokerTradingParamsField, has 45.
    // After BrokerID and InvestorID they part: InstrumentID starts here at 24, where the reply has
    // the single char Field24.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryCFMMCTradingAccountKey. */
struct CQuorlVextQryCFMMCTradingAccountKeyField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryCombAction. */
struct CQuorlVextQryCombActionField {
    // A query record differs from the insert record in type alone, not in members. The type in the
    // request's signature is what prevents a query from being submitted as an action.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryCombInstrumentGuard. */
struct CQuorlVextQryCombInstrumentGuardField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryContractBank. */
struct CQuorlVextQryContractBankField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryETFOptionInstrCommRate. */
struct CQuorlVextQryETFOptionInstrCommRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryEWarrantOffset. */
struct CQuorlVextQryEWarrantOffsetField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryExchangeMarginRateAdjust. */
struct CQuorlVextQryExchangeMarginRateAdjustField {
    // Not the same layout as CQuorlVextQryExchangeMarginRateField, in spite of the similar name:
    // that one is 52 bytes with the instrument at 11, this one 64 bytes with the instrument at 24.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryExchangeRate. */
struct CQuorlVextQryExchangeRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryExecCombineOrder. */
struct CQuorlVextQryExecCombineOrderField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryExecFreeze. */
struct CQuorlVextQryExecFreezeField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryExecOrder. */
struct CQuorlVextQryExecOrderField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryForQuote. */
struct CQuorlVextQryForQuoteField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryFutureTradingAccount. */
struct CQuorlVextQryFutureTradingAccountField {
    // A separate type from CQuorlVextQryTradingAccountField with equal members, so a helper that
    // fills one does not accept the other without a template or an overload.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryInstrumentOrderCommRate. */
struct CQuorlVextQryInstrumentOrderCommRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryInternalTransfer. */
struct CQuorlVextQryInternalTransferField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryInvestor. */
struct CQuorlVextQryInvestorField {
    // BrokerID comes first here, but the reply, CQuorlVextInvestorField, starts with InvestorID.
    // Compare a reply with its query field by field.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryInvestorLevel. */
struct CQuorlVextQryInvestorLevelField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryInvestorPositionCombineDetail. */
struct CQuorlVextQryInvestorPositionCombineDetailField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryInvestorProductGroupMargin. */
struct CQuorlVextQryInvestorProductGroupMarginField {
    // A product group is asked for through the general shape, so the only arrays at hand are the
    // instrument and the exchange; no member is named for a product as in
    // CQuorlVextQryProductField.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryLimitAmount. */
struct CQuorlVextQryLimitAmountField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryLimitPosi. */
struct CQuorlVextQryLimitPosiField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryLock. */
struct CQuorlVextQryLockField {
    // Has the same members as CQuorlVextQryLockPositionField and CQuorlVextInputLockField. Three
    // types for three requests let the compiler tell them apart.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryLockPosition. */
struct CQuorlVextQryLockPositionField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryMMInstrumentCommissionRate. */
struct CQuorlVextQryMMInstrumentCommissionRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryMMOptionInstrCommRate. */
struct CQuorlVextQryMMOptionInstrCommRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryMaxOrderVolume. */
struct CQuorlVextQryMaxOrderVolumeField {
    // Carries no direction, open/close flag or price, which CQuorlVextInputOrderField does. An
    // order record can't be passed in its place, so copy the four arrays over by name.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryNotice. */
struct CQuorlVextQryNoticeField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryOptionInstrCommRate. */
struct CQuorlVextQryOptionInstrCommRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryOptionInstrTradeCost. */
struct CQuorlVextQryOptionInstrTradeCostField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryParkedOrderAction. */
struct CQuorlVextQryParkedOrderActionField {
    // Lists parked actions, while CQuorlVextQryParkedOrderField lists parked orders. The replies
    // differ in type as well, so the two queries need separate handlers.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryParkedOrder. */
struct CQuorlVextQryParkedOrderField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryProductExchRate. */
struct CQuorlVextQryProductExchRateField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryProductGroup. */
struct CQuorlVextQryProductGroupField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryQuote. */
struct CQuorlVextQryQuoteField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQrySecAgentACIDMap. */
struct CQuorlVextQrySecAgentACIDMapField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQrySecInvestorPosition. */
struct CQuorlVextQrySecInvestorPositionField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQrySettlementInfoConfirm. */
struct CQuorlVextQrySettlementInfoConfirmField {
    // The answer is the 68-byte CQuorlVextSettlementInfoConfirmField. Both begin with BrokerID and
    // InvestorID, but offset 24 holds InstrumentID here and ConfirmDate there.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQrySettlementInfo. */
struct CQuorlVextQrySettlementInfoField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryTradingAccount, ReqQrySecAgentTradingAccount. */
struct CQuorlVextQryTradingAccountField {
    // Shared by two requests, so a field added for one appears in the other too. BrokerID and
    // InvestorID are at 0 and 11, as in the account record that comes back.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryTradingCode. */
struct CQuorlVextQryTradingCodeField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryTradingNotice. */
struct CQuorlVextQryTradingNoticeField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryTransferBank. */
struct CQuorlVextQryTransferBankField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqQryTransferSerial. */
struct CQuorlVextQryTransferSerialField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/**
 * Record passed to ReqQueryCFMMCTradingAccountToken and received in
 * OnReplyQueryCFMMCTradingAccountToken.
 */
struct CQuorlVextQueryCFMMCTradingAccountTokenField {
    // One type for the request and its reply, so a handler can compare the identification fields
    // directly with those it sent.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryQuote. */
struct CQuorlVextQuoteField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqRemoveParkedOrderAction. */
struct CQuorlVextRemoveParkedOrderActionField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqRemoveParkedOrder. */
struct CQuorlVextRemoveParkedOrderField {
    // Removes a parked order, as opposed to CQuorlVextRemoveParkedOrderActionField, which removes
    // a parked cancellation. The members are the same, so choosing the right type is what decides
    // the operation.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqDayEndFileReadyByFuture. */
struct CQuorlVextReqDayEndFileReadyField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/**
 * Record passed to ReqQueryBankAccountMoneyByFuture and received in
 * OnReplyQueryBankAccountMoneyByFuture.
 */
struct CQuorlVextReqQueryAccountField {
    // Sent with the bank balance query and received in its reply. It has no member for an amount,
    // so code written against this header can read only the identification fields.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqReserveOpenAccountTpdByFuture. */
struct CQuorlVextReqReserveOpenAccountTpdField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqSecuritiesDepositInterestByFuture. */
struct CQuorlVextReqSecuritiesDepositInterestField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to ReqFromBankToFutureByFuture, ReqFromFutureToBankByFuture. */
struct CQuorlVextReqTransferField {
    // Both transfer requests take this type and it has no member for the direction. The direction
    // therefore depends on which of the two functions is called, and a mistaken call can't be
    // detected from the record.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQrySettlementInfo. */
struct CQuorlVextSettlementInfoField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/**
 * Record of the trading interface kept for its layout; no operation passes
 * it.
 */
struct CQuorlVextTradingAccountPasswordUpdateField {
    // Has no password members, while CQuorlVextUserPasswordUpdateField has two. The records are
    // separate structs, so a change here leaves the layout of the others as it is.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryTradingCode. */
struct CQuorlVextTradingCodeField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryTradingNotice. */
struct CQuorlVextTradingNoticeField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryTransferBank. */
struct CQuorlVextTransferBankField {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record received in OnReplyQryTransferSerial. */
struct CQuorlVextTransferSerialField {
    // Last of the transfer records that are received. Its query, CQuorlVextQryTransferSerialField,
    // has the same four arrays under another type.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

/** Record passed to SubmitUserSystemInfo, RegisterUserSystemInfo. */
struct CQuorlVextUserSystemInfoField {
    // Two calls take this record, so its layout has to suit both. Like the rest of this group it
    // holds only char arrays and can be cleared or copied as 64 plain bytes.
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char ExchangeID[9];
};

}  // namespace zub_mirel

#endif
