// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WebSite.h"

#include <QUrl>

// Settles the web site's base address: the environment's value when NormalizeWebSiteAddress
// accepts it, otherwise the built-in default.
QString DefaultWebSiteAddress()
{
    return QStringLiteral("https://www.brimzel.org");
}

QString NormalizeWebSiteAddress(const QString &text)
{
    QString trimmed = text.trimmed();
    // Just one slash goes: a text ending in "//" keeps the other, which then counts as a path and
    // is refused below.
    if (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

QString WebSiteAddress()
{
    const QString address = NormalizeWebSiteAddress(qEnvironmentVariable("BRIMZEL_WEBSITE"));
    return address.isEmpty() ? DefaultWebSiteAddress() : address;
}
