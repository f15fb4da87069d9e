// SPDX-License-Identifier: GPL-3.0-or-later
#include "LangTestUtil.h"

#include "i18n/DialogTexts.h"
#include "i18n/LanguageManager.h"
#include "i18n/MessageDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

using langtest::LangFixture;

using MessageDialogTest = LangFixture;

// Checks the message dialogs in two ways. Most tests build a box with CreateMessageDialog or
// CreateErrorBox and read its captions, icon, buttons and size without showing it; the others run
// ShowMessageDialog, which blocks, and let a timer queued beforehand press a button or close the
// window. Buttons are recognised by their msgDlgBtn property, not by caption or position. The
// order of this array matters: the caption lists of the language test are matched to it index by
// index.
const TMsgDlgBtn kAllButtons[] = {mbYes, mbNo,    mbOK,      mbCancel,   mbAbort, mbRetry,
                                  mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,  mbClose};

// A button without the property reads as 0, which equals none of the twelve values. The fallback
// text turns a missing button into a readable mismatch instead of a null pointer.
QString buttonText(QMessageBox &box, TMsgDlgBtn which)
{
    for (QAbstractButton *b : box.buttons()) {
        if (b->property("msgDlgBtn").toUInt() == static_cast<unsigned>(which))
            return b->text();
    }
    return QStringLiteral("(no button)");
}

// Captions of each kind and of the twelve buttons, in English, in French and
// before any language (the built-in French dialog texts).
TEST_F(MessageDialogTest, CaptionsFollowTheLanguage)
{
    struct Case {
        const char *language; // empty: no language applied
        QStringList kinds;    // warning, error, information, confirmation
        QStringList buttons;  // in the dialog's fixed order
    };
    // The last two rows are both French but differ in places, such as "Information" and
    // "Informations" or "&Abandonner" and "A&bandonner", so built-in texts cannot pass for those
    // of the loaded file.
    const Case cases[] = {
        {"en",
         {"Warning", "Error", "Information", "Confirm"},
         {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help",
          "&Close"}},
        {"fr",
         {"Avertissement", "Erreur", "Information", "Confirmation"},
         {"&Oui", "&Non", "OK", "Annuler", "&Abandonner", "&Réessayer", "&Ignorer", "&Tous", "N&on à tous",
          "Oui à &tous", "&Aide", "&Fermer"}},
        {"",
         {"Avertissement", "Erreur", "Informations", "Confirmer"},
         {"&Oui", "&Non", "OK", "Annuler", "A&bandonner", "&Réessayer", "&Ignorer", "&Tous", "Non &pour tout",
          "O&ui pour tout", "&Aide", "&Fermer"}},
    };
    const TMsgDlgType kinds[] = {TMsgDlgType::mtWarning, TMsgDlgType::mtError, TMsgDlgType::mtInformation,
                                 TMsgDlgType::mtConfirmation};
    // Runs parallel to kinds and to the kinds list of a case: index 1 is mtError, the Critical
    // icon and "Error" or "Erreur".
    const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                       QMessageBox::Question};
    TMsgDlgButtons all;
    for (TMsgDlgBtn b : kAllButtons)
        all |= b;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // The loaded texts outlive the row that loaded them. Without this reset the last row would
        // see the French file's captions instead of the built-in ones.
        langtest::resetCatalogs();
        if (*c.language) {
            // The manager is gone by the time the boxes are built, so ReloadDialogTexts must leave
            // the captions in a place that does not depend on it.
            TLanguageManager lm(programDir(), QStringLiteral(":/langs/Brimzel"));
            lm.SetLanguageCode(QString::fromLatin1(c.language));
            DialogTexts::ReloadDialogTexts(lm);
        }
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            std::unique_ptr<QMessageBox> box(
                CreateMessageDialog(QStringLiteral("Title"), QStringLiteral("Text"), kinds[k], all, mbNo));
            EXPECT_EQ(box->windowTitle(), c.kinds.at(k));
            EXPECT_EQ(box->icon(), icons[k]);
            EXPECT_EQ(box->text(), QStringLiteral("Title"));
            EXPECT_EQ(box->informativeText(), QStringLiteral("Text"));
            // Stops the test on a wrong count. The loop below finds buttons by property, so it
            // proves which caption belongs to which button but says nothing of their order on
            // screen.
            ASSERT_EQ(box->buttons().size(), 12);
            for (int b = 0; b < 12; ++b)
                EXPECT_EQ(buttonText(*box, kAllButtons[b]), c.buttons.at(b));
            // Index 1 is the caption of mbNo, the default handed to CreateMessageDialog above.
            EXPECT_EQ(box->defaultButton()->text(), c.buttons.at(1));
        }
    }
}

TEST_F(MessageDialogTest, CustomKindAndEmptyTitleUseTheApplicationTitle)
{
    // Neither the kind nor the caller supplies a caption here, so both the window title and the
    // heading fall back to the application's name.
    std::unique_ptr<QMessageBox> box(
        CreateMessageDialog(QString(), QStringLiteral("Text"), TMsgDlgType::mtCustom, mbOK | mbCancel, mbOK));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Brimzel"));
    EXPECT_EQ(box->text(), QStringLiteral("Brimzel"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(buttonText(*box, mbYes), QStringLiteral("(no button)"));
}

// The dialog returns the button pressed; closing it counts as Cancel.
TEST_F(MessageDialogTest, ReturnsTheButtonPressed)
{
    struct Case {
        const char *name;
        TMsgDlgBtn press; // mbHelp here stands for closing the window
        TMsgDlgBtn expected;
    };
    const Case cases[] = {
        {"yes to all", mbYesToAll, mbYesToAll},
        {"no", mbNo, mbNo},
        {"cancel", mbCancel, mbCancel},
        {"window closed", mbHelp, mbCancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must be queued before ShowMessageDialog, which does not return until the box is closed;
        // the timer fires inside the dialog's own event loop, when the box is the active modal
        // widget.
        QTimer::singleShot(0, [&c] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // mbHelp is free to serve as a mark because the box below is not given a Help button.
            // reject() closes the box without a click, and the result must then be mbCancel.
            if (c.press == mbHelp) {
                box->reject();
                return;
            }
            for (QAbstractButton *b : box->buttons()) {
                if (b->property("msgDlgBtn").toUInt() == static_cast<unsigned>(c.press))
                    b->click();
            }
        });
        EXPECT_EQ(ShowMessageDialog(QStringLiteral("File exists"), QStringLiteral("Overwrite?"),
                                    TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll,
                                    mbNo),
                  c.expected);
    }
}

TEST_F(MessageDialogTest, EnterPressesNothingWithoutADefaultButton)
{
    // The value 0 means no default button. The two passes send the same key and differ only in
    // this argument: with 0 the expected result is mbCancel, with mbNo it is mbNo.
    for (TMsgDlgBtn defaultButton : {TMsgDlgBtn(0), mbNo}) {
        SCOPED_TRACE(unsigned(defaultButton));
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // The key goes to the widget that has the focus, as a real key press would, or to the
            // box itself when none has it.
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
            // Still visible means that Enter chose nothing. The box has to be closed here, or
            // ShowMessageDialog would wait forever and hang the test run.
            if (box->isVisible())
                box->reject();
        });
        const TMsgDlgBtn pressed = ShowMessageDialog(QStringLiteral("File exists"), QStringLiteral("Overwrite?"),
                                                     TMsgDlgType::mtConfirmation,
                                                     mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll, defaultButton);
        // With a default, Enter chooses it; without one the window stays
        // until it is closed, which counts as Cancel.
        EXPECT_EQ(pressed, defaultButton ? defaultButton : mbCancel);
    }
}

TEST(ErrorBox, FullStopAppendedAboveDot)
{
    struct Case {
        const char *name;
        const char *message;
        const char *expected;
    };
    // A full stop is added when the last character sorts above '.', which is 2E in hexadecimal. So
    // '/' (2F) and '2' (32) get one, while '!' (21), '"' (22), ')' (29) and '.' itself do not; an
    // empty message stays empty.
    const Case cases[] = {
        {"letter", "Invalid bitmap", "Invalid bitmap."},
        {"digit", "Error 42", "Error 42."},
        {"already a full stop", "Done.", "Done."},
        {"exclamation mark sorts below", "Failed!", "Failed!"},
        {"closing parenthesis sorts below", "Failed (x)", "Failed (x)"},
        {"quote sorts below", "File \"a\"", "File \"a\""},
        {"slash sorts above", "/tmp/", "/tmp/."},
        {"accented letter", "Erreur inconnue é", "Erreur inconnue é."},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.expected));
    }
    // The box must put its message through the same rule, so "Invalid bitmap" shows with the full
    // stop.
    std::unique_ptr<QMessageBox> box(CreateErrorBox(QStringLiteral("Invalid bitmap")));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Brimzel"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), QStringLiteral("Invalid bitmap."));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().at(0)->text(), QStringLiteral("OK"));
}

} // namespace

// A one-sentence line keeps to one line and the caption fits the window:
// the text column is as wide as the longest line, within limits.
TEST_F(MessageDialogTest, SizesToItsText)
{
    const QString question = QStringLiteral(
        "All actions were performed.\r\nDo you want to open destination dir in the file manager?");
    std::unique_ptr<QMessageBox> box(CreateMessageDialog(MessageDialogCaption(TMsgDlgType::mtConfirmation), question,
                                                         TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes));
    // The box is not shown, so its layout has to be brought to its final size before the widths
    // below mean anything.
    box->adjustSize();
    // This is the object name Qt itself gives the label of the informative text. The lookup
    // depends on that name, hence the check for null before the label is used.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    const int longest = metrics.horizontalAdvance(
        QStringLiteral("Do you want to open destination dir in the file manager?"));
    // The second line of the question is the longer one; a label at least that wide has no need to
    // break it.
    EXPECT_GE(label->width(), longest);
    // Two lines of text, not five.
    EXPECT_LE(label->heightForWidth(label->width()), 3 * metrics.lineSpacing());
    EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + 100);

    // A very long line wraps instead of making the box as wide as the screen.
    std::unique_ptr<QMessageBox> wide(CreateMessageDialog(
        QString(), QString(400, QLatin1Char('x')).replace(QRegularExpression(QStringLiteral("x{10}")), QStringLiteral("xxxxxxxxx ")),
        TMsgDlgType::mtError, mbOK, mbOK));
    wide->adjustSize();
    // The limit is a quarter of the text's 400 characters, so it can hold only if the line wraps.
    EXPECT_LE(wide->width(), 100 * metrics.averageCharWidth());
}

// Callers pass the kind's caption as the heading, so both read alike.
TEST_F(MessageDialogTest, KindCaptionServesAsHeading)
{
    std::unique_ptr<QMessageBox> box(CreateMessageDialog(MessageDialogCaption(TMsgDlgType::mtError),
                                                         QStringLiteral("Something failed"), TMsgDlgType::mtError,
                                                         mbOK, mbOK));
    EXPECT_EQ(box->text(), box->windowTitle());
    // The custom kind has no caption of its own and yields the application's name.
    EXPECT_EQ(MessageDialogCaption(TMsgDlgType::mtCustom), QCoreApplication::applicationName());
}
