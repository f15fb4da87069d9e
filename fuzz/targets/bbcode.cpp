// SPDX-License-Identifier: GPL-3.0-or-later
// The watermark text's codes as a run expands them: the date codes, the file
// names, the photo's capture facts, and the date-time code with the format the
// user wrote after it (the
// text comes from configuration files and the command line). The whole input
// is also read as a date-time format. A fixed clock, English and French codes
// and locales.
#include "FuzzTarget.h"

#include "watermark/BBCode.h"
#include "watermark/DateTimeFormat.h"
#include "watermark/PhotoCodes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QDateTime moment(QDate(2027, 1, 2), QTime(16, 39, 20, 7));
    static const TBBCodes french{QStringLiteral("%ANNEE%"), QStringLiteral("%MOIS%"), QStringLiteral("%JOUR%"),
                                 QStringLiteral("%DATEHEURE%"), QStringLiteral("%NOMDESTINATION%"),
                                 QStringLiteral("%NOMORIGINAL%")};
    static const TBBCodeContext contexts[] = {
        TBBCodeContext(TBBCodes::English(), [] { return moment; }, QLocale(QLocale::English, QLocale::UnitedStates)),
        TBBCodeContext(french, [] { return moment; }, QLocale(QLocale::French, QLocale::France), TBBCodes::English()),
    };
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const TBBCodeContext &context : contexts) {
        (void)ReplaceBBCodeDate(text, context);
        (void)ReplaceBBCodeFileNames(text, QStringLiteral("IMG_0001.jpg"), QStringLiteral("IMG_0001_small.jpg"), context);
        (void)FormatWatermarkDateTime(text, moment, context.Locale);
    }
    // The photo's own codes, with every fact known and with none.
    static const TCaptureFacts facts{moment, QStringLiteral("Nikon Z 6"), QStringLiteral("NIKKOR Z 50mm f/1.8 S"),
                                   QStringLiteral("1/250 s"), QStringLiteral("f/8"), QStringLiteral("200")};
    for (const TCaptureFacts &known : {facts, TCaptureFacts()})
        (void)ReplaceBBCodePhoto(text, known, TPhotoCodes::English(), QLocale(QLocale::English, QLocale::UnitedStates));
    return 0;
}
