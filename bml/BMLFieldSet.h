#ifndef BML_BMLFIELDSET_H
#define BML_BMLFIELDSET_H

#include "mirelquorl/QuorlVextExport.h"

#include "bml/BMLPackage.h"

// A nested package under another name; put and got as a package.
class QUORL_EXPORT CBMLFieldSet : public CBMLPackage {};

#endif
