// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli reads and writes JPEG XL files with a plugin it loads for the first one.
#include "OnDemand.h"

#include "imaging/JxlLibrary.h"

BRIMZEL_ON_DEMAND_FUNCTIONS(BRIMZEL_JXL_LIBRARY_ENTRIES, "brimzel-cli-jxl.so")
