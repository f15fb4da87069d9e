// SPDX-License-Identifier: GPL-3.0-or-later
#include "LangTestUtil.h"

#include "common/LibraryTexts.h"
#include "i18n/DialogTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "i18n/TextFormat.h"
#include "i18n/UpdaterConsts.h"

#include <QThread>
#include <atomic>

namespace {

using langtest::header;
using langtest::LangFixture;
using langtest::writeLng;

using CatalogTest = LangFixture;

// The catalogs' lookup functions share one signature, so a pointer to the function lets one table
// cover them all.
struct TextCase {
    const char *name;
    QString (*lookup)(const QString &);
    const char *key;
    const char *expected;
};

TEST_F(CatalogTest, BuiltInTexts)
{
    // No language is loaded in this test, so these are the texts the program falls back on. The
    // program's messages and dialog texts are French, the updater's and the libraries' English. An
    // unknown key gives itself back, never an empty text.
    const TextCase cases[] = {
        {"program message is French", LangConsts::Text, "msg_Finished", "Toutes les actions ont été executées"},
        {"key case is ignored", LangConsts::Text, "MSG_CONFIRMREMOVEONE",
         "Etes-vous sûr de vouloir enlever le fichier image sélectionné de la liste ?"},
        {"line break is CR LF", LangConsts::Text, "msg_NoFile", "Le fichier spécifié n'existe pas :\r\n%s"},
        {"filter", LangConsts::Text, "msg_Filter", "Fichier de configuration|*.xml|Tous les fichiers|*.*"},
        {"unknown key gives the key", LangConsts::Text, "msg_DoesNotExist", "msg_DoesNotExist"},
        {"dialog button is French", DialogTexts::Text, "lng_MsgBtnYes", "&Oui"},
        {"dialog title is French", DialogTexts::Text, "lng_MsgDlgInformation", "Informations"},
        {"updater message is English", UpdaterConsts::Text, "msg_StateDownSpeed", "Download @ %s Ko/sec..."},
        {"updater key case", UpdaterConsts::Text, "MSG_UPTODATE", "Already updated."},
        {"library text is English", LibraryTexts::text, "@EnMsg.msgDestTooSmall", "Destination graphic too small"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lookup(QString::fromLatin1(c.key)), QString::fromUtf8(c.expected));
    }
}

TEST_F(CatalogTest, KeysInReloadOrder)
{
    const QStringList messages = LangConsts::Keys();
    // The messages in their reload order, then our own, then the results
    // window's and the run's endings, then the warnings of outputs written
    // without some metadata and the output names' messages, then
    // brimzel-cli's messages (the size sets' and the sharpening's among them).
    ASSERT_EQ(messages.size(), 47 + 14 + 6 + 29 + 20 + 4 + 1 + 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(messages.first(), QStringLiteral("msg_About"));
    // Keys are listed in the spelling they were declared with, capital M included, although
    // lookups ignore case.
    EXPECT_EQ(messages.at(14), QStringLiteral("Msg_ConfirmRemoveOne"));
    EXPECT_EQ(messages.at(38), QStringLiteral("msg_WriteBy"));
    EXPECT_EQ(messages.at(39), QStringLiteral("msg_CannotOpen"));
    EXPECT_EQ(messages.at(40), QStringLiteral("msg_ProgressCount"));
    EXPECT_EQ(messages.at(41), QStringLiteral("msg_RunReport"));
    EXPECT_EQ(messages.at(49), QStringLiteral("msg_CliExistsPrompt"));
    EXPECT_EQ(messages.at(50), QStringLiteral("msg_RunWarnings"));
    EXPECT_EQ(messages.at(51), QStringLiteral("msg_BBCodePhotoTaken"));
    EXPECT_EQ(messages.at(51 + 6), QStringLiteral("msg_ResultTitleDryRun"));
    // Positions are written as sums of the groups before them: 61 + 6 + 29 is 96, where the
    // warnings and name messages end their predecessors' run. When a group grows, its term changes
    // here and in the total above.
    EXPECT_EQ(messages.at(61 + 6 + 29), QStringLiteral("msg_NameCollision"));
    EXPECT_EQ(messages.at(61 + 6 + 29 + 4), QStringLiteral("msg_MaxFileSizeTooSmall"));
    EXPECT_EQ(messages.at(61 + 6 + 29 + 5), QStringLiteral("msg_CliCannotRead"));
    EXPECT_EQ(messages.last(), QStringLiteral("msg_CliWholeNumber"));
    const QStringList dialog = DialogTexts::Keys();
    ASSERT_EQ(dialog.size(), 16);
    EXPECT_EQ(dialog.first(), QStringLiteral("lng_MsgDlgWarning"));
    EXPECT_EQ(dialog.last(), QStringLiteral("lng_MsgBtnClose"));
    const QStringList updater = UpdaterConsts::Keys();
    ASSERT_EQ(updater.size(), 33);
    EXPECT_EQ(updater.first(), QStringLiteral("msg_ActualVer"));
    EXPECT_EQ(updater.last(), QStringLiteral("msg_UpToDate"));
    const QStringList library = LibraryTexts::keys();
    ASSERT_EQ(library.size(), 59 + 3 + 4 + 2);
    EXPECT_EQ(library.first(), QStringLiteral("@cxEditConsts.cxSMenuItemCaptionCopy"));
    EXPECT_EQ(library.last(), QStringLiteral("@JvResources.RsButtonCancelCaption"));
}

// What each catalog keeps when the next language lacks a key: msg_ keep the
// previous language's text, lng_ go back to the built-in text, "@" texts keep
// the text in effect (and the library sees the translated text).
TEST_F(CatalogTest, ReloadRulesForMissingKeys)
{
    // The first language gives at least one text to each of the four catalogs. MSG_FILES is in
    // capitals to show that keys in a language file match in any case.
    writeLng(programDir() + QStringLiteral("/Brimzel.aa.lng"),
             header(QStringLiteral("First")) + QStringLiteral("[constants]\n"
                                                             "msg_Finished=First done\n"
                                                             "MSG_FILES=Count %d\n"
                                                             "lng_MsgBtnYes=&Yes\n"
                                                             "@EnMsg.msgDestTooSmall=Cible trop petite\n"
                                                             "msg_ActualVer=Now: %s\n"));
    // The second language has a single key, so every other text checked after it shows what its
    // catalog does with a missing one.
    writeLng(programDir() + QStringLiteral("/Brimzel.bb.lng"),
             header(QStringLiteral("Second")) + QStringLiteral("[constants]\nmsg_Resize=Second resize\n"));
    TLanguageManager lm(programDir(), QString());
    // Loads a language and hands it to all four catalogs. ClearConstants comes last because the
    // reloads read from the manager; the checks afterwards show that the catalogs hold the texts
    // on their own.
    const auto apply = [&lm](const QString &code) {
        lm.SetLanguageCode(code);
        ASSERT_EQ(lm.LastError(), QString());
        DialogTexts::ReloadDialogTexts(lm);
        LangConsts::ReloadMessages(lm);
        LangConsts::ReloadLibraryTexts(lm);
        UpdaterConsts::ReloadMessages(lm);
        lm.ClearConstants();
    };

    apply(QStringLiteral("aa"));
    EXPECT_EQ(LangConsts::Text(QStringLiteral("msg_Finished")), QStringLiteral("First done"));
    // The translated text keeps its placeholder: Count %d with 3 gives Count 3.
    EXPECT_EQ(FormatText(LangConsts::Text(QStringLiteral("msg_Files")), {3}), QStringLiteral("Count 3"));
    EXPECT_EQ(DialogTexts::Text(QStringLiteral("lng_MsgBtnYes")), QStringLiteral("&Yes"));
    EXPECT_EQ(LibraryTexts::text(QStringLiteral("@EnMsg.msgDestTooSmall")), QStringLiteral("Cible trop petite"));
    EXPECT_EQ(UpdaterConsts::Text(QStringLiteral("msg_ActualVer")), QStringLiteral("Now: %s"));

    apply(QStringLiteral("bb"));
    EXPECT_EQ(LangConsts::Text(QStringLiteral("msg_Resize")), QStringLiteral("Second resize"));
    // Still the first language's text, not the built-in French one.
    EXPECT_EQ(LangConsts::Text(QStringLiteral("msg_Finished")), QStringLiteral("First done"));
    // Here the missing key undoes the first language: &Yes gives way to the built-in &Oui.
    EXPECT_EQ(DialogTexts::Text(QStringLiteral("lng_MsgBtnYes")), QStringLiteral("&Oui"));
    EXPECT_EQ(LibraryTexts::text(QStringLiteral("@EnMsg.msgDestTooSmall")), QStringLiteral("Cible trop petite"));
    // The updater's messages follow the same rule as the program's: the previous text stays.
    EXPECT_EQ(UpdaterConsts::Text(QStringLiteral("msg_ActualVer")), QStringLiteral("Now: %s"));
}

// Worker threads read texts while the user-interface thread reloads.
TEST_F(CatalogTest, ReadsDuringReloadSeeWholeTexts)
{
    writeLng(programDir() + QStringLiteral("/Brimzel.aa.lng"),
             header(QStringLiteral("A")) + QStringLiteral("[constants]\nmsg_Resize=AAAA\n"));
    writeLng(programDir() + QStringLiteral("/Brimzel.bb.lng"),
             header(QStringLiteral("B")) + QStringLiteral("[constants]\nmsg_Resize=BBBB\n"));
    TLanguageManager lm(programDir(), QString());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The reader accepts three whole texts and counts anything else, such as a half-replaced or
    // empty one. The built-in text is allowed because reading may begin before the first reload.
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            // The text is fetched once per round, so the comparisons all judge the same value even
            // if a reload happens between them.
            const QString t = LangConsts::Text(QStringLiteral("msg_Resize"));
            if (t != QStringLiteral("AAAA") && t != QStringLiteral("BBBB")
                && t != LangConsts::BuiltIn(QStringLiteral("msg_Resize")))
                ++bad;
        }
    });
    reader->start();
    // Even rounds load bb and odd ones aa, so each reload really changes the text under the
    // reader.
    for (int i = 0; i < 200; ++i) {
        lm.SetLanguageCode(i % 2 ? QStringLiteral("aa") : QStringLiteral("bb"));
        LangConsts::ReloadMessages(lm);
    }
    // Must be set before the wait, or the reader's loop would never end. The thread object is
    // deleted only after the thread has finished.
    stop = true;
    reader->wait();
    delete reader;
    // The reader only counts; the verdict is given here, on the test's own thread, once the reader
    // has stopped.
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
