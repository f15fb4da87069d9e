// The maker's web site: the base of the donation and tutorial pages.
#pragma once

#include <QString>

inline QString WebSiteAddress()
{
    return QStringLiteral("https://www.brimzel.org");
}
