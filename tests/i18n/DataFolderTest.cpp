// SPDX-License-Identifier: GPL-3.0-or-later
// An installed program's language files: the data folder's Langs folder is
// read after the one beside the program, whose entries come first, and an
// install is recognised by its data folder beside bin/.

#include "LangTestUtil.h"

#include "common/InstallLayout.h"
#include "i18n/LanguageManager.h"

#include <QDir>

namespace {

using langtest::header;
using langtest::LangFixture;
using langtest::writeLng;

using DataFolderTest = LangFixture;

} // namespace

TEST_F(DataFolderTest, LanguagesFromTheDataFolder)
{
    // <root>/usr/bin beside <root>/usr/share/brimzel, as a package installs it.
    const QDir root(programDir());
    root.mkpath(QStringLiteral("usr/bin"));
    root.mkpath(QStringLiteral("usr/share/brimzel/Langs"));
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    const QString data = InstalledDataFolder(bin);
    ASSERT_EQ(data, root.filePath(QStringLiteral("usr/share/brimzel")));
    EXPECT_TRUE(IsInstalledProgram(bin));
    EXPECT_FALSE(IsInstalledProgram(programDir())); // a build tree has none
    EXPECT_EQ(InstalledDataFolder(QString()), QString());

    writeLng(data + QStringLiteral("/Langs/Brimzel.de.lng"),
             header(QStringLiteral("Deutsch")) +
                 QStringLiteral("[constants]\nmsg_Finished=Alles erledigt\nmsg_Resize=Verkleinern\n"));
    TLanguageManager lm(bin, QStringLiteral(":/langs/Brimzel"));
    EXPECT_FALSE(lm.GetAvailableLanguages().contains(QStringLiteral("de=Deutsch")));
    lm.setDataFolder(data);
    EXPECT_TRUE(lm.GetAvailableLanguages().contains(QStringLiteral("de=Deutsch")));
    lm.SetLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(lm.LastError(), QString());
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Finished"), QString()), QStringLiteral("Alles erledigt"));

    // A file beside the program comes first for the entries it has.
    root.mkpath(QStringLiteral("usr/bin/Langs"));
    writeLng(bin + QStringLiteral("/Langs/Brimzel.de.lng"),
             header(QStringLiteral("Deutsch (eigene)")) + QStringLiteral("[constants]\nmsg_Finished=Fertig\n"));
    lm.SetLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(lm.LanguageName(), QStringLiteral("Deutsch (eigene)"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Finished"), QString()), QStringLiteral("Fertig"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Resize"), QString()), QStringLiteral("Verkleinern"));
}
