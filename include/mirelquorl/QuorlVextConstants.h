#ifndef QUORL_VEXT_CONSTANTS_H
#define QUORL_VEXT_CONSTANTS_H

/**
 * @file QuorlVextConstants.h
 * Named values of the single-character codes in the public records. Each is
 * the byte the field holds; the libraries translate them to and from the
 * back end's own codes.
 */

/** Direction: of an order, a trade. */
#define QUORL_D_Buy '0'
#define QUORL_D_Sell '1'

/** OCFlag: open or close. Close today is sent as such only for SHFE and INE, as a plain close elsewhere. */
#define QUORL_OF_Open '0'
#define QUORL_OF_Close '1'
#define QUORL_OF_CloseToday '3'

/** PriceType: '1' is sent as a market order; '2' and '3' as a limit order. */
#define QUORL_OPT_AnyPrice '1'
#define QUORL_OPT_LimitPrice '2'
#define QUORL_OPT_BestPrice '3'

/** OrderStatus of an order push. */
#define QUORL_OST_AllTraded '0'
#define QUORL_OST_PartTradedQueueing '1'
#define QUORL_OST_NoTradeQueueing '3'
#define QUORL_OST_Canceled '5'
#define QUORL_OST_Accepted 'a'  /**< any other state the back end reports */

/** OrderSubmitStatus: passed on as the back end gives it; the simulator gives '3'. */
#define QUORL_OSS_Accepted '3'

/** TimeCondition: what an order reply reports, by its price type. */
#define QUORL_TC_IOC '1'  /**< immediate or cancel: market orders */
#define QUORL_TC_GFD '3'  /**< good for the day: limit orders */

/** VolumeCondition. */
#define QUORL_VC_AV '1'  /**< any volume */

/** ProductClass of a product; ReqQryProduct answers '3' to '6' locally as not supported. */
#define QUORL_PC_Futures '1'
#define QUORL_PC_Options '2'
#define QUORL_PC_Combination '3'
#define QUORL_PC_Spot '4'
#define QUORL_PC_EFP '5'
#define QUORL_PC_SpotOption '6'

/** InstrumentType of an instrument: '1' futures, '2' options, '4' spot; 'B', 'D' and 'E' are passed as the back end gives them. */
#define QUORL_IT_Futures '1'
#define QUORL_IT_Options '2'
#define QUORL_IT_Spot '4'

/** OptionsType of an instrument. */
#define QUORL_CP_CallOptions '1'
#define QUORL_CP_PutOptions '2'

/** PosiDirection of a position. */
#define QUORL_PD_Long '2'
#define QUORL_PD_Short '3'

/** PositionDate of a position. */
#define QUORL_PSD_Today '1'
#define QUORL_PSD_History '2'

/** MarketStatus of a market status push (0 when the back end's code has no public one). */
#define QUORL_IS_BeforeTrading '0'
#define QUORL_IS_NoTrading '1'
#define QUORL_IS_Continous '2'
#define QUORL_IS_AuctionOrdering '3'
#define QUORL_IS_AuctionMatch '5'
#define QUORL_IS_Closed '6'

#endif
