#ifndef BML_BMLFIELDSET_H
#define BML_BMLFIELDSET_H

#include "bml/BMLPackage.h"

// A nested package under another name; put and got as a package.
class CBMLFieldSet : public CBMLPackage {};

#endif
