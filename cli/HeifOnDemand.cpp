// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli reads and writes HEIC and AVIF files with a plugin it loads for
// the first one.
#include "OnDemand.h"

#include "imaging/HeifSupport.h"

BRIMZEL_ON_DEMAND_FUNCTIONS(BRIMZEL_HEIF_LIBRARY_ENTRIES, "brimzel-cli-heif.so")
