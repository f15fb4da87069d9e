// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the localization tests: language files written into a
// temporary program folder, and a clean catalog state per test.
#pragma once

#include "common/LibraryTexts.h"
#include "i18n/DialogTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/UpdaterConsts.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace langtest {

// Writes text as a language file: UTF-8 with a byte-order mark, CR LF lines.
inline void writeLng(const QString &path, const QString &text, bool bom = true)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    QString crlf = text;
    crlf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (bom)
        file.write("\xEF\xBB\xBF");
    file.write(crlf.toUtf8());
}

inline QString header(const QString &name)
{
    return QStringLiteral("[Precision Language File]\nlanguagename=%1\nrtl=0\n").arg(name);
}

inline void resetCatalogs()
{
    LangConsts::ResetMessages();
    DialogTexts::ResetDialogTexts();
    UpdaterConsts::ResetMessages();
    LibraryTexts::resetAll();
}

// A program folder of its own per test; catalogs start from built-in texts.
class LangFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        resetCatalogs();
    }
    void TearDown() override { resetCatalogs(); }
    QString programDir() const { return FDir.path(); }
    QString langsDir()
    {
        QDir(FDir.path()).mkpath(QStringLiteral("Langs"));
        return FDir.filePath(QStringLiteral("Langs"));
    }

    QTemporaryDir FDir;
};

} // namespace langtest
