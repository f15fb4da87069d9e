// SPDX-License-Identifier: GPL-3.0-or-later
#include "LangTestUtil.h"

#include "i18n/LanguageManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace {

using langtest::header;
using langtest::LangFixture;
using langtest::writeLng;

// Resource prefixes for the manager's second constructor argument. They select the built-in
// language files it can use, so a manager made with one does not see the texts of the other.
const QString kBrimzelResources = QStringLiteral(":/langs/Brimzel");
const QString kFreshenResources = QStringLiteral(":/langs/freshen");

using LanguageManagerTest = LangFixture;

// "fr", then "en", then a code without any source: texts, errors, events.
TEST_F(LanguageManagerTest, SwitchingBuiltInLanguages)
{
    TLanguageManager lm(programDir(), kBrimzelResources);
    // Has to be connected before the first switch, as the events column below counts from here.
    QSignalSpy changed(&lm, &TLanguageManager::languageChanged);
    const QString finished = QStringLiteral("msg_Finished");

    struct Step {
        const char *name;
        const char *code;
        const char *error;
        int events;
        const char *languageCode;
        const char *languageName;
        const char *finishedText;
    };
    // The steps run on one manager and build on each other, so their order matters. The events
    // column is a running total: three successful switches give 1, 2 and 3, then it stays at 3.
    // "FR" finds the same file as "fr", but LanguageCode returns it as it was passed in. The
    // unknown code drops the French texts, code and name without an event, and the empty code
    // after it leaves that state as it is.
    const Step steps[] = {
        {"French", "fr", "", 1, "fr", "French", "Toutes les actions ont été executées"},
        {"English", "en", "", 2, "en", "English", "All actions were performed"},
        {"upper-case code", "FR", "", 3, "FR", "French", "Toutes les actions ont été executées"},
        {"unknown code", "xx", "Language not found", 3, "", "", "(none)"},
        {"empty code changes nothing", "", "", 3, "", "", "(none)"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        lm.SetLanguageCode(QString::fromLatin1(s.code));
        EXPECT_EQ(lm.LastError(), QString::fromLatin1(s.error));
        EXPECT_EQ(changed.count(), s.events);
        EXPECT_EQ(lm.LanguageCode(), QString::fromLatin1(s.languageCode));
        EXPECT_EQ(lm.LanguageName(), QString::fromLatin1(s.languageName));
        // "(none)" is the default LangText returns for a missing name, so a dropped catalog can be
        // told from an entry with an empty text.
        EXPECT_EQ(lm.LangText(finished, QStringLiteral("(none)")), QString::fromUtf8(s.finishedText));
    }
}

// Names are found in any letter case, and a missing name gives the caller's default.
// ClearConstants empties only what LangText reads; the window sections survive it.
TEST_F(LanguageManagerTest, LookupsAndClearingConstants)
{
    TLanguageManager lm(programDir(), kBrimzelResources);
    lm.SetLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(lm.LangText(QStringLiteral("MSG_CONFIRMREMOVEONE"), QString()),
              QStringLiteral("Are you sure want to remove of the list the image file selected?"));
    // The line break arrives as CR LF, and %s is left for the caller to fill in.
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_NoFile"), QString()),
              QStringLiteral("The specified file does not exist:\r\n%s"));
    // Names starting with @ go through the same lookup, here in lower case; the check after
    // clearing uses mixed case for the same entry.
    EXPECT_EQ(lm.LangText(QStringLiteral("@jvresources.rsbuttoncancelcaption"), QString()), QStringLiteral("Cancel"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Missing"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    ASSERT_FALSE(lm.SectionEntries(QStringLiteral("TBrimzelMain")).isEmpty());

    lm.ClearConstants();
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_NoFile"), QStringLiteral("gone")), QStringLiteral("gone"));
    EXPECT_EQ(lm.LangText(QStringLiteral("@JvResources.RsButtonCancelCaption"), QStringLiteral("gone")),
              QStringLiteral("gone"));
    // Window texts stay for windows created later.
    EXPECT_EQ(lm.SectionEntries(QStringLiteral("tbrimzelmain")).size(), 127 + 4 + 5 + 16);
}

// Each case fills a program folder and compares the complete list of code=name lines. Order
// counts, as it is the order in which the sources are searched.
TEST_F(LanguageManagerTest, AvailableLanguages)
{
    struct File {
        const char *name;
        QString text;
    };
    struct Case {
        const char *name;
        bool langsFolder;
        QList<File> files;
        QStringList expected;
    };
    // Built-in codes are listed in upper case, while codes taken from file names come out in lower
    // case, as "Brimzel.FR.lng" giving "fr" shows.
    const QString builtIn[] = {QStringLiteral("EN=English"), QStringLiteral("FR=French")};
    // When a Langs folder exists it is searched in place of the program folder, which is why the
    // Italian file is not listed. In the "lng before lngu" case the .lng files give nl and fr;
    // then a.nl.lngu is dropped because nl is taken, and c.es.lngu adds es. Built-in EN follows,
    // and built-in FR is dropped as a duplicate of the file's fr. The part before the code may be
    // anything, but it must be there: "de.lng" has no code.
    const Case cases[] = {
        {"built-in only", false, {}, {builtIn[0], builtIn[1]}},
        {"a file beside the program comes first",
         false,
         {{"Brimzel.de.lng", header(QStringLiteral("Deutsch"))}},
         {QStringLiteral("de=Deutsch"), builtIn[0], builtIn[1]}},
        {"Langs folder is searched when it exists",
         true,
         {{"Langs/Brimzel.de.lng", header(QStringLiteral("Deutsch"))},
          {"Brimzel.it.lng", header(QStringLiteral("Italiano"))}},
         {QStringLiteral("de=Deutsch"), builtIn[0], builtIn[1]}},
        {"file without a language name is not offered",
         false,
         {{"Brimzel.de.lng", QStringLiteral("[constants]\nmsg_A=x\n")}},
         {builtIn[0], builtIn[1]}},
        {"compressed files are listed nowhere",
         false,
         {{"Brimzel.pt.lngz", header(QStringLiteral("Português"))}},
         {builtIn[0], builtIn[1]}},
        {"lng before lngu, and a code only once",
         false,
         {{"a.nl.lngu", header(QStringLiteral("Nederlands (user)"))},
          {"b.nl.lng", header(QStringLiteral("Nederlands"))},
          {"c.es.lngu", header(QStringLiteral("Español"))},
          {"Brimzel.FR.lng", header(QStringLiteral("Français du disque"))}},
         {QStringLiteral("nl=Nederlands"), QStringLiteral("fr=Français du disque"), QStringLiteral("es=Español"),
          builtIn[0]}},
        {"sub-folders are not searched",
         true,
         {{"Langs/sub/Brimzel.de.lng", header(QStringLiteral("Deutsch"))}},
         {builtIn[0], builtIn[1]}},
        {"name without a code part is ignored", false, {{"de.lng", header(QStringLiteral("Deutsch"))}},
         {builtIn[0], builtIn[1]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, since files left from an earlier case would be listed too.
        QTemporaryDir dir;
        if (c.langsFolder)
            QDir(dir.path()).mkpath(QStringLiteral("Langs"));
        for (const File &f : c.files) {
            const QString path = dir.filePath(QString::fromUtf8(f.name));
            // writeLng only opens the file and fails if its folder does not exist, so the parent
            // folders are made first.
            QDir().mkpath(QFileInfo(path).path());
            writeLng(path, f.text);
        }
        // Made const because listing needs no language to be set and changes nothing in the
        // manager.
        const TLanguageManager lm(dir.path(), kBrimzelResources);
        EXPECT_EQ(lm.GetAvailableLanguages(), c.expected);
    }
}

// A German file in the Langs folder is offered and applied; the built-in
// languages stay available.
TEST_F(LanguageManagerTest, LanguageFromTheLangsFolder)
{
    // langsDir() creates the folder when called, so the file can be written straight away.
    writeLng(langsDir() + QStringLiteral("/Brimzel.de.lng"),
             header(QStringLiteral("Deutsch")) + QStringLiteral("[constants]\nmsg_Finished=Alles erledigt\n"
                                                                "[TBrimzelMain]\nbtAdd.Caption=Hinzufügen\n"));
    TLanguageManager lm(programDir(), kBrimzelResources);
    QSignalSpy changed(&lm, &TLanguageManager::languageChanged);
    // The upper-case code must find the file named with "de".
    lm.SetLanguageCode(QStringLiteral("DE"));
    EXPECT_EQ(lm.LastError(), QString());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(lm.LanguageName(), QStringLiteral("Deutsch"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Finished"), QString()), QStringLiteral("Alles erledigt"));
    // There is no built-in German, so the section holds just the file's one entry, with its name
    // in the file's own spelling.
    EXPECT_EQ(lm.SectionEntries(QStringLiteral("TBrimzelMain")),
              (QList<QPair<QString, QString>>{{QStringLiteral("btAdd.Caption"), QStringLiteral("Hinzufügen")}}));
    // The Langs folder has no English file, so this switch shows that the folder does not hide the
    // built-in languages and that the German text is replaced.
    lm.SetLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Finished"), QString()), QStringLiteral("All actions were performed"));
}

// Sources of one code: the folder's .lng first (its entries kept), then the
// built-in file, then .lngu additions that replace single entries.
TEST_F(LanguageManagerTest, SourcesOfOneCode)
{
    // msg_Resize and msg_Files are also meant to win over the built-in French file, which is read
    // later but does not replace entries already there.
    writeLng(langsDir() + QStringLiteral("/Brimzel.fr.lng"),
             header(QStringLiteral("Français")) + QStringLiteral("[constants]\nmsg_Resize=Disque\nmsg_Files=Disque %d\n"));
    // Replaces msg_Files from the .lng file, so the value goes from "Disque %d" to "Utilisateur
    // %d". It has no header, so the language name stays "Français", and its section is spelled
    // [Constants] to show that section names match in any letter case.
    writeLng(langsDir() + QStringLiteral("/Mine.fr.lngu"),
             QStringLiteral("[Constants]\nmsg_Files=Utilisateur %d\n[TBrimzelMain]\nbtAdd.Caption=Plus\n"));
    // Must have no effect: msg_Resize stays "Disque", and the file causes no error line either.
    writeLng(langsDir() + QStringLiteral("/Brimzel.fr.lngz"), QStringLiteral("[constants]\nmsg_Resize=Compressé\n"));
    TLanguageManager lm(programDir(), kBrimzelResources);
    lm.SetLanguageCode(QStringLiteral("fr"));
    EXPECT_EQ(lm.LastError(), QString());
    EXPECT_EQ(lm.LanguageName(), QStringLiteral("Français"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Resize"), QString()), QStringLiteral("Disque"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Files"), QString()), QStringLiteral("Utilisateur %d"));
    // Found in neither folder file, so this text can only come from the built-in source.
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Finished"), QString()),
              QStringLiteral("Toutes les actions ont été executées"));
    QString addCaption;
    // Names keep the spelling of their source, so the comparison ignores letter case. The loop
    // does not stop at a match: if the name occurred twice, the last value would count.
    for (const auto &[name, value] : lm.SectionEntries(QStringLiteral("TBrimzelMain"))) {
        if (name.compare(QLatin1String("btadd.caption"), Qt::CaseInsensitive) == 0)
            addCaption = value;
    }
    EXPECT_EQ(addCaption, QStringLiteral("Plus"));
}

// A source that cannot be read is a line of the error text; the other
// sources are still read and the language-changed event does not run.
TEST_F(LanguageManagerTest, UnreadableSource)
{
    const QString broken = langsDir() + QStringLiteral("/Brimzel.zz.lng");
    // A symbolic link to a target that does not exist: the folder lists the name, but opening it
    // fails. Without the link there would be no unreadable source to test, hence ASSERT.
    ASSERT_TRUE(QFile::link(programDir() + QStringLiteral("/nowhere"), broken));
    writeLng(langsDir() + QStringLiteral("/Brimzel.zz.lngu"), QStringLiteral("[constants]\nmsg_Resize=still read\n"));
    TLanguageManager lm(programDir(), kBrimzelResources);
    QSignalSpy changed(&lm, &TLanguageManager::languageChanged);
    lm.SetLanguageCode(QStringLiteral("zz"));
    // Compared in full, so the link must give exactly one line, with the path in the platform's
    // separators.
    EXPECT_EQ(lm.LastError(),
              QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(QDir::toNativeSeparators(broken)));
    // Unlike a code with no source at all, which resets LanguageCode to empty, a partly read
    // language stays set to "zz" with the texts that could be read. Only the event is withheld.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(lm.LanguageCode(), QStringLiteral("zz"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Resize"), QString()), QStringLiteral("still read"));
}

// The same manager class serves a second program through another resource prefix; the languages
// offered are the same, the texts are not.
TEST_F(LanguageManagerTest, FreshenCarriesItsOwnFiles)
{
    TLanguageManager lm(programDir(), kFreshenResources);
    EXPECT_EQ(lm.GetAvailableLanguages(), (QStringList{QStringLiteral("EN=English"), QStringLiteral("FR=French")}));
    lm.SetLanguageCode(QStringLiteral("FR"));
    EXPECT_EQ(lm.LastError(), QString());
    EXPECT_EQ(lm.LangText(QStringLiteral("lng_MsgBtnYesToAll"), QString()), QStringLiteral("Oui &à tous"));
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_UpToDate"), QString()), QStringLiteral("Déjà à jour."));
    // Brimzel's own catalog is not in freshen's files.
    EXPECT_EQ(lm.LangText(QStringLiteral("msg_Finished"), QStringLiteral("-")), QStringLiteral("-"));
}

} // namespace
