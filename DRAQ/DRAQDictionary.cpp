/*
 * Expands the dictionary rows into the exported rule array, in the row order that also numbers the
 * indices, so an index finds its own row.
 */
#include "DRAQRule.h"
#include "DRAQRuleIndex.h"

// The rows give their kind as a bare word, which these turn into flag bits.
#define NONE DRAQ_KIND_NONE
#define RECORD DRAQ_KIND_RECORD
#define LIST DRAQ_KIND_LIST
#define DRAQ_RULE(tag, name, type, maxlen, kind, desc) {tag, #name, type, maxlen, kind, desc},
#define DRAQ_TRADE_RULE(tag, name, type, maxlen, kind, desc) DRAQ_IF_TRADE(DRAQ_RULE(tag, name, type, maxlen, kind, desc))

extern "C" {
const stDRAQRule draq_rulearray[] = {
#include "DRAQDictionary.def"
};
const int draq_rulecount = sizeof(draq_rulearray) / sizeof(draq_rulearray[0]);
}

static_assert(sizeof(draq_rulearray) / sizeof(draq_rulearray[0]) == DRAQ_RULE_COUNT,
              "rule indices and the dictionary array come from the same rows");
