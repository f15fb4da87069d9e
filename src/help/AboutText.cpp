// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/AboutText.h"

#include "platform/ProgramVersion.h"

#include <QUrl>

// Builds the About box's strings from fixed texts and the caller's arguments; the functions keep
// no state and can be called in any order.
QString AuthorName()
{
    return QStringLiteral("The Brimzel team");
}

QString ContactAddress()
{
    return QStringLiteral("contact@brimzel.org");
}

QString AboutVersionCaption(const QString &version)
{
    QString text = QStringLiteral("Version ") + FormatVersionBuild(version);
    const QString marker = QStringLiteral(" Build:");
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.replace(at, marker.size(), QStringLiteral("\r\nBuild"));
    return text;
}

QString WebSiteHostText(const QString &webSiteAddress)
{
    const QString host = QUrl(webSiteAddress).host();
    // QUrl finds no host in an address without a scheme, so such text is shown unchanged.
    return host.isEmpty() ? webSiteAddress : host;
}

QString DonationAddress(const QString &webSiteAddress, const QString &languageCode)
{
    const bool french = languageCode.compare(QLatin1String("fr"), Qt::CaseInsensitive) == 0;
    // Each page path starts with a slash, so the address must come without a trailing one.
    return webSiteAddress +
           (french ? QStringLiteral("/prepare_donation-fr.html") : QStringLiteral("/prepare_donation-en.html"));
}
