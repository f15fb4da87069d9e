// SPDX-License-Identifier: GPL-3.0-or-later
// Keys and focus: Delete in the list, the focus after a command button's
// question, the menus' access keys and Ctrl+Q.
#include "AppTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMap>
#include <QMenuBar>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

TEST(MainWindowKeyboard, DeleteRemovesTheSelectedRowsAfterTheQuestion)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    for (const char *name : {"a.png", "b.png", "c.png"})
        w.AddFiles({WriteImage(t.File(QString::fromLatin1(name)))});
    w.lvFiles->topLevelItem(0)->setSelected(true);
    w.lvFiles->topLevelItem(1)->setSelected(true);

    t.Dialogs.Answers = {mbNo};
    QTest::keyClick(w.lvFiles, Qt::Key_Delete);
    ASSERT_EQ(t.Dialogs.Asked.size(), 1);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Text,
              QStringLiteral("Are you sure want to remove of the list the 2 selected images files?"));
    EXPECT_EQ(t.Dialogs.Asked.at(0).Default, mbNo);
    EXPECT_EQ(w.lvFiles->topLevelItemCount(), 3);

    t.Dialogs.Answers = {mbYes};
    QTest::keyClick(w.lvFiles, Qt::Key_Delete);
    ASSERT_EQ(w.lvFiles->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvFiles->topLevelItem(0)->text(0), QStringLiteral("c.png"));
}

// The button is disabled while its question is up; the focus must come back
// to it, not stay on the next control (the destination box, whose text the
// next key would replace).
TEST(MainWindowKeyboard, FocusStaysOnTheButtonAfterItsQuestion)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    w.AddFiles({WriteImage(t.File(QStringLiteral("a.png")))});
    w.eOutput->setText(QStringLiteral("/srv/out"));
    for (QPushButton *button : {w.btClear, w.btDel}) {
        SCOPED_TRACE(button->objectName().toStdString());
        w.lvFiles->topLevelItem(0)->setSelected(true);
        button->setFocus();
        ASSERT_EQ(w.focusWidget(), button);
        t.Dialogs.Answers = {mbNo};
        button->click();
        EXPECT_EQ(w.focusWidget(), button);
        EXPECT_FALSE(w.eOutput->hasSelectedText());
        EXPECT_EQ(w.eOutput->text(), QStringLiteral("/srv/out"));
    }
}

TEST(MainWindowKeyboard, MenusHaveAccessKeysAndCtrlQQuits)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    EXPECT_EQ(w.miClose->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(w.miFile->title(), QStringLiteral("&File"));
    // Every title and entry of a menu gets its own letter.
    for (QMenu *menu : {w.miFile, w.miSettings, w.miHelp, w.miWhenAFileExist}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        QSet<QChar> keys;
        for (const QAction *entry : menu->actions()) {
            if (entry->isSeparator())
                continue;
            const qsizetype amp = entry->text().indexOf(QLatin1Char('&'));
            ASSERT_GE(amp, 0) << entry->text().toStdString();
            EXPECT_FALSE(keys.contains(entry->text().at(amp + 1).toLower())) << entry->text().toStdString();
            keys.insert(entry->text().at(amp + 1).toLower());
        }
    }
    // French texts get theirs too; the language names stay as written.
    t.Languages.SetLanguageCode(QStringLiteral("fr"));
    EXPECT_EQ(w.miFile->title(), QStringLiteral("&Fichier"));
    EXPECT_FALSE(w.miLanguage->actions().at(0)->text().contains(QLatin1Char('&')));
}

// Qt's own texts (the file dialogs, the names of keys in shortcuts) follow
// the interface language, and go back to English with it.
TEST(MainWindowLanguage, QtOwnTextsFollowTheInterfaceLanguage)
{
    TShownWindow t;
    const QKeySequence saveAs(QStringLiteral("Ctrl+Shift+S"));
    EXPECT_EQ(t.Window->QtTranslator(), nullptr);
    EXPECT_EQ(saveAs.toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Shift+S"));

    t.Languages.SetLanguageCode(QStringLiteral("fr"));
    EXPECT_NE(t.Window->QtTranslator(), nullptr);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Voir dans :"));
    EXPECT_EQ(saveAs.toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Maj+S"));
    EXPECT_EQ(t.Window->miSaveAs->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Maj+S"));

    t.Languages.SetLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(t.Window->QtTranslator(), nullptr);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

// The window's buttons, check boxes and labels have access keys in both
// languages, each letter once in the window (the menus' titles included),
// and a label's key leads to its box.
TEST(MainWindowKeyboard, ControlsHaveTheirOwnAccessKeys)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    for (const char *code : {"en", "fr"}) {
        SCOPED_TRACE(code);
        t.Languages.SetLanguageCode(QString::fromLatin1(code));
        QMap<QChar, QString> keys;
        const auto take = [&](const QString &text, const QString &name) {
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            if (amp < 0)
                return false;
            const QChar key = text.at(amp + 1).toLower();
            EXPECT_FALSE(keys.contains(key)) << name.toStdString() << " and " << keys.value(key).toStdString()
                                             << " share " << QString(key).toStdString();
            keys.insert(key, name);
            return true;
        };
        for (const QAction *menu : w.mbMain->actions())
            take(menu->text(), menu->text());
        for (const QAbstractButton *button : w.pnMain->findChildren<QAbstractButton *>())
            take(button->text(), button->objectName());
        for (const QLabel *label : w.pnMain->findChildren<QLabel *>()) {
            if (take(label->text(), label->objectName())) {
                EXPECT_NE(label->buddy(), nullptr) << label->objectName().toStdString();
            }
        }
        // Every button, check box, radio and label of a box has a key, except
        // where every letter of its caption is already taken: the menus'
        // titles and the window's other controls use up the alphabet (the two
        // groups repeat the same captions), and the controls left without one
        // come last in the thumbnails' group, reached with Tab from the keyed
        // ones (the radios with the arrow keys).
        const QMap<QString, QStringList> withoutKey{
            {QStringLiteral("en"),
             {QStringLiteral("rbFromOriginal"), QStringLiteral("rbFromOutput"), QStringLiteral("cbMinCutIfKeepRatio"),
              QStringLiteral("Label11"), QStringLiteral("Label12"), QStringLiteral("Label14"),
              QStringLiteral("btModifyMinWatermark")}},
            {QStringLiteral("fr"),
             {QStringLiteral("rbFromOriginal"), QStringLiteral("rbFromOutput"), QStringLiteral("cbMinCutIfKeepRatio"),
              QStringLiteral("cbMinRatio"), QStringLiteral("Label8"), QStringLiteral("Label11"),
              QStringLiteral("Label14"), QStringLiteral("btModifyMinWatermark")}},
        };
        const QStringList exceptions = withoutKey.value(QString::fromLatin1(code));
        const auto check = [&](const QWidget *control, const QString &text) {
            SCOPED_TRACE(control->objectName().toStdString());
            if (!exceptions.contains(control->objectName())) {
                EXPECT_TRUE(keys.values().contains(control->objectName())) << text.toStdString();
                return;
            }
            EXPECT_FALSE(text.contains(QLatin1Char('&'))) << text.toStdString();
            for (const QChar letter : text) {
                if (letter.isLetterOrNumber()) {
                    EXPECT_TRUE(keys.contains(letter.toLower())) << QString(letter).toStdString() << " is free";
                }
            }
        };
        for (const QAbstractButton *button :
             std::initializer_list<QAbstractButton *>{
                 w.btAdd, w.btAddFolder, w.btDel, w.btClear, w.btSelect, w.cbResizeIMG, w.cbOutputRatio,
                 w.cbOutputCutIfKeepRatio, w.btModifyOutputWatermark, w.cbMakeMin, w.rbFromOriginal, w.rbFromOutput,
                 w.cbResizeThumbnail, w.cbMinRatio, w.cbMinCutIfKeepRatio, w.btModifyMinWatermark, w.btStart})
            check(button, button->text());
        for (const QLabel *label : std::initializer_list<QLabel *>{w.Label1, w.Label2, w.Label5, w.Label6, w.Label13,
                                                                  w.Label7, w.Label8, w.Label11, w.Label12, w.Label14})
            check(label, label->text());
    }
}
