// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's web site: the base address (scheme, host, optional port, no
// trailing slash) of the update queries, the donation and tutorial pages and
// the About box. One setting with a build-time default; the environment
// variable BRIMZEL_WEBSITE replaces it for tests and private mirrors.
#pragma once

#include <QString>

// The build-time default.
QString DefaultWebSiteAddress();

// BRIMZEL_WEBSITE when it holds a usable http or https base address
// ("https://mirror.example", "http://127.0.0.1:8080"; one trailing "/" is
// dropped), otherwise the default. Read at every call.
QString WebSiteAddress();

// The base address that `text` names, or empty text when it is not one:
// http or https, a host, an optional port and nothing else.
QString NormalizeWebSiteAddress(const QString &text);
