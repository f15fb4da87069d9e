// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli reads camera raw files with a plugin it loads for the first one.
#include "OnDemand.h"

#include "imaging/RawCodec.h"

BRIMZEL_ON_DEMAND_FUNCTIONS(BRIMZEL_RAW_LIBRARY_ENTRIES, "brimzel-cli-raw.so")
