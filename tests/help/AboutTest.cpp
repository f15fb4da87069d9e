// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: two version lines, the author and web-site lines, the links
// and their look under the mouse, its language.
#include "help/AboutText.h"
#include "help/fmAbout.h"
#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "platform/ShellOpen.h"

#include <QLabel>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kSite = QStringLiteral("https://www.brimzel.org");

// Swaps the shell opener for a recorder, so a click on a link adds its address to Opened, in click
// order, and no browser or mail program starts. Each test picks its language before it builds the
// box.
class AboutTest : public ::testing::Test {
protected:
    TLanguageManager Languages{QStringLiteral("/nonexistent"), QStringLiteral(":/langs/Brimzel")};
    QList<QUrl> Opened;
    void SetUp() override
    {
        // The recorder captures this fixture, so it must not stay installed once the fixture is
        // gone; TearDown replaces it with an empty one.
        SetShellOpener([this](const QUrl &url) {
            Opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        SetShellOpener({});
        // The message texts are reached through static calls, outside the fixture, so a language
        // chosen here would otherwise still be in effect in the next test.
        LangConsts::ResetMessages();
    }
    // Choosing the code does not by itself change the messages; the reload copies the texts of
    // that language into LangConsts.
    void UseLanguage(const QString &code)
    {
        Languages.SetLanguageCode(code);
        LangConsts::ReloadMessages(Languages);
    }
};

TEST(AboutText, VersionCaptionHasTwoLines)
{
    struct Row {
        const char *version, *caption;
    } rows[] = {
        {"1.0.4.281", "Version 1.0.4\r\nBuild 281"},
        {"2.10.0.7", "Version 2.10.0\r\nBuild 7"},
        {"12", "Version \r\nBuild 12"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(AboutVersionCaption(QString::fromLatin1(row.version)), QString::fromLatin1(row.caption));
    }
}

TEST(AboutText, DonationPageByLanguageCodeInAnyCase)
{
    // Only the whole code fr, in any case, leads to the French page. The row fra shows that a
    // prefix is not enough, and an empty code falls back to English like an unknown one.
    struct Row {
        const char *code, *page;
    } rows[] = {
        {"en", "/prepare_donation-en.html"}, {"fr", "/prepare_donation-fr.html"},
        {"FR", "/prepare_donation-fr.html"}, {"Fr", "/prepare_donation-fr.html"},
        {"de", "/prepare_donation-en.html"}, {"", "/prepare_donation-en.html"},
        {"fra", "/prepare_donation-en.html"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(DonationAddress(kSite, QString::fromLatin1(row.code)), kSite + QString::fromLatin1(row.page));
    }
}

TEST_F(AboutTest, ShowsTwoVersionLinesAuthorAndSiteInEnglish)
{
    UseLanguage(QStringLiteral("en"));
    TAbout about(Languages, kSite, QStringLiteral("1.0.4.281"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    // The label holds a bare line feed where AboutVersionCaption gives CR LF.
    EXPECT_EQ(about.VersionLabel()->text(), QStringLiteral("Version 1.0.4\nBuild 281"));
    EXPECT_EQ(about.AuthorLabel()->text(), QStringLiteral("Writed by ") + AuthorName());
    EXPECT_EQ(about.WebSiteLabel()->text(), QStringLiteral("www.brimzel.org"));
    EXPECT_TRUE(about.DonationLabel()->text().startsWith(QLatin1String("If you enjoy my work")));
    EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lLicense"))->text(),
              QStringLiteral("License: GNU GPL version 3 or later (GPL-3.0-or-later)"));
    EXPECT_FALSE(about.findChild<QLabel *>(QStringLiteral("JvImage"))->pixmap().isNull());
}

TEST_F(AboutTest, FrenchTextsAndLinks)
{
    UseLanguage(QStringLiteral("fr"));
    TAbout about(Languages, kSite, QStringLiteral("1.0.4.281"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("A propos"));
    EXPECT_EQ(about.AuthorLabel()->text(), QStringLiteral("Ecrit par ") + AuthorName());
    EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lLicense"))->text(),
              QStringLiteral("Licence : GNU GPL version 3 ou ult\u00E9rieure (GPL-3.0-or-later)"));
    // The version lines read the same in French as in English.
    EXPECT_EQ(about.VersionLabel()->text(), QStringLiteral("Version 1.0.4\nBuild 281"));

    // The box is shown first so that the labels have their places before clicks are sent to their
    // centres.
    about.show();
    QTest::mouseClick(about.DonationLabel(), Qt::LeftButton);
    QTest::mouseClick(about.AuthorLabel(), Qt::LeftButton);
    QTest::mouseClick(about.WebSiteLabel(), Qt::LeftButton);
    // The order is that of the clicks. The site opens with its full address, although its label
    // shows the host name alone.
    EXPECT_EQ(Opened, (QList<QUrl>{QUrl(kSite + QStringLiteral("/prepare_donation-fr.html")),
                                   QUrl(QStringLiteral("mailto:") + ContactAddress()), QUrl(kSite)}));
}

TEST_F(AboutTest, DonationLinkFollowsTheLanguageCode)
{
    for (const char *code : {"en", "fr"}) {
        SCOPED_TRACE(code);
        UseLanguage(QString::fromLatin1(code));
        // Both passes share one list; without this the second would find two addresses.
        Opened.clear();
        TAbout about(Languages, kSite, QStringLiteral("1.0.0.1"));
        about.lDonnateClick();
        ASSERT_EQ(Opened.size(), 1);
        EXPECT_TRUE(Opened.first().path().endsWith(QStringLiteral("-%1.html").arg(QLatin1String(code))));
    }
}

TEST_F(AboutTest, LinksUnderlineAndShowTheHandUnderTheMouse)
{
    UseLanguage(QStringLiteral("en"));
    TAbout about(Languages, kSite, QStringLiteral("1.0.0.1"));
    for (QLabel *link : {about.AuthorLabel(), about.WebSiteLabel(), about.DonationLabel()}) {
        SCOPED_TRACE(link->objectName().toStdString());
        // The events are sent straight to the label, so the test does not depend on where the real
        // pointer is. sendEvent returns after delivery, and the look can be checked at once.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(link, &enter);
        EXPECT_TRUE(link->font().underline());
        EXPECT_TRUE(link->font().bold());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->font().underline());
        // Bold belongs to the link at rest too; leaving takes back only the underline and the
        // hand.
        EXPECT_TRUE(link->font().bold());
        EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    }
}

TEST_F(AboutTest, OkClosesWithOk)
{
    UseLanguage(QStringLiteral("en"));
    TAbout about(Languages, kSite, QStringLiteral("1.0.0.1"));
    about.show();
    QTest::mouseClick(about.findChild<QWidget *>(QStringLiteral("btOk")), Qt::LeftButton);
    // The dialog was shown without exec, so its outcome is read from result(), which starts as
    // Rejected.
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
