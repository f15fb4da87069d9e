// SPDX-License-Identifier: GPL-3.0-or-later
// The update check at start: on by default in a copy that replaces itself,
// off in an installed copy (a data folder beside its program folder) unless
// its configuration turns it on. Checked against an update server on
// loopback, and in the configuration the window writes when it closes (an
// installed copy writes the key only when the check is on).
#include "AppTestSupport.h"

#include "platform/ProgramVersion.h"
#include "settings/Config.h"
#include "update/ThreadUpdater.h"

#include "../support/LoopbackHttpServer.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

struct StartCheckRow {
    const char *name;
    bool installed;
    const char *stored; // miCheckUpateAuto in the configuration; null: absent
    bool checks;        // the menu is checked and the server is asked
    const char *saved;  // miCheckUpateAuto written on close; null: absent
    friend void PrintTo(const StartCheckRow &row, std::ostream *os) { *os << row.name; }
};

class StartUpdateCheck : public ::testing::TestWithParam<StartCheckRow> {};

bool WaitUntil(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST_P(StartUpdateCheck, FollowsTheKindOfCopyAndTheConfiguration)
{
    const StartCheckRow &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    if (row.installed) {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("share/brimzel"))));
    }
    const QString program = dir.filePath(QStringLiteral("bin/brimzel"));
    {
        QFile file(program); // only its place and rights matter
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    TLoopbackHttpServer server;
    const QByteArray versionQuery = "/update/getinfo.php?infosver=brimzel";
    server.SetRoute(versionQuery, ReadFileVersion().toLatin1() + "\r\n");
    const QByteArray savedSite = qgetenv("BRIMZEL_WEBSITE");
    qputenv("BRIMZEL_WEBSITE", server.Base().toLatin1());

    const QString conf = dir.filePath(QStringLiteral("configuration.xml"));
    if (row.stored) {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Configuration>\r\n"
                              "  <miCheckUpateAuto>")
                   + row.stored + "</miCheckUpateAuto>\r\n</Configuration>\r\n");
    }
    TScriptedDialogs dialogs;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TMainWindowOptions options;
    options.MainConfPath = conf;
    options.Dialogs = &dialogs;
    options.ProgramFile = program;
    auto window = std::make_unique<TBrimzelMain>(languages, options);
    window->show();
    EXPECT_TRUE(WaitUntil([] { return TThreadUpdater::Running() == nullptr; }, 10000));
    EXPECT_EQ(window->miCheckUpateAuto->isChecked(), row.checks);
    EXPECT_EQ(server.RequestCount(versionQuery), row.checks ? 1 : 0);
    window->close();
    window.reset();

    if (savedSite.isNull())
        qunsetenv("BRIMZEL_WEBSITE");
    else
        qputenv("BRIMZEL_WEBSITE", savedSite);
    TJvAppXMLMemStorage storage;
    storage.LoadFromFile(conf);
    const QString key = QStringLiteral("miCheckUpateAuto");
    EXPECT_EQ(storage.ValueExists(key), row.saved != nullptr);
    if (row.saved) {
        EXPECT_EQ(storage.ReadString(key, QString()), QString::fromLatin1(row.saved));
    }
    EXPECT_EQ(dialogs.Asked.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, StartUpdateCheck,
    ::testing::Values(StartCheckRow{"PortableChecks", false, nullptr, true, "TRUE"},
                      StartCheckRow{"PortableTurnedOff", false, "FALSE", false, "FALSE"},
                      StartCheckRow{"InstalledStaysQuiet", true, nullptr, false, nullptr},
                      StartCheckRow{"InstalledTurnedOff", true, "FALSE", false, nullptr},
                      StartCheckRow{"InstalledTurnedOn", true, "TRUE", true, "TRUE"}),
    [](const auto &info) { return std::string(info.param.name); });

// An offline start is told in the status bar, not by a box; the user's own
// "Check now" still answers with one.
TEST(StartUpdateCheckOffline, FailureAtStartGoesToTheStatusBar)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    const QString program = dir.filePath(QStringLiteral("bin/brimzel"));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A check an earlier window started may still be ending.
    ASSERT_TRUE(WaitUntil([] { return TThreadUpdater::Running() == nullptr; }, 10000));
    TLoopbackHttpServer server; // knows no address: every check fails
    const QByteArray savedSite = qgetenv("BRIMZEL_WEBSITE");
    qputenv("BRIMZEL_WEBSITE", server.Base().toLatin1());

    TScriptedDialogs dialogs;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TMainWindowOptions options;
    options.MainConfPath = dir.filePath(QStringLiteral("configuration.xml"));
    options.Dialogs = &dialogs;
    options.ProgramFile = program;
    options.StartArguments = {program};
    {
        auto window = std::make_unique<TBrimzelMain>(languages, options);
        languages.SetLanguageCode(QStringLiteral("en"));
        window->show();
        EXPECT_TRUE(WaitUntil([] { return TThreadUpdater::Running() == nullptr; }, 10000));
        ASSERT_TRUE(window->miCheckUpateAuto->isChecked());
        EXPECT_EQ(dialogs.Asked.size(), 0);
        const auto *notice = window->statusBar()->findChild<QLabel *>(QStringLiteral("lbUpdateNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), QStringLiteral("Checking update failed! Try again in a moment."));
        // The list's hover hints come and go; the notice stays.
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window->lvFiles, &enter);
        EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Files number: 0"));
        QCoreApplication::sendEvent(window->lvFiles, &leave);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), QStringLiteral("Checking update failed! Try again in a moment."));

        // The next check clears it.
        window->miCheckUpateNow->trigger();
        EXPECT_FALSE(notice->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return !dialogs.Asked.isEmpty() && TThreadUpdater::Running() == nullptr; },
                              10000));
        ASSERT_EQ(dialogs.Asked.size(), 1);
        EXPECT_EQ(dialogs.Asked.at(0).Text, QStringLiteral("Checking update failed!\r\nTry again in a moment."));
        window->close();
    }
    {
        // In French too; a click puts it away.
        QFile conf(options.MainConfPath);
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        QByteArray text = conf.readAll();
        conf.close();
        ASSERT_TRUE(text.contains("<language>en</language>"));
        text.replace("<language>en</language>", "<language>fr</language>");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(text);
        conf.close();
        auto window = std::make_unique<TBrimzelMain>(languages, options);
        window->show();
        EXPECT_TRUE(WaitUntil([] { return TThreadUpdater::Running() == nullptr; }, 10000));
        auto *notice = window->statusBar()->findChild<QLabel *>(QStringLiteral("lbUpdateNotice"));
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(),
                  QStringLiteral("La vérification de mise à jour a échoué ! Réessayez dans un instant."));
        QTest::mouseClick(notice, Qt::LeftButton);
        EXPECT_FALSE(notice->isVisible());
        window->close();
    }
    if (savedSite.isNull())
        qunsetenv("BRIMZEL_WEBSITE");
    else
        qputenv("BRIMZEL_WEBSITE", savedSite);
}
