// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's web site: the base of the donation and tutorial pages. One
// setting for the whole system, kept in the platform layer (BRIMZEL_WEBSITE
// overrides it).
#pragma once

#include "platform/WebSite.h"
