// SPDX-License-Identifier: GPL-3.0-or-later
// The two Customize buttons open the watermark editor on their own pass's
// style; OK stores the edited style, and a sample that cannot load goes to the
// error box without a dialog.
#include "AppTestSupport.h"

#include "batch/EditorSample.h"
#include "settings/ConfFile.h"
#include "watermark/DrawWatermark.h"
#include "watermark/fmWatermark.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Drives the real main window: a test sets up a pass through TProgramState, adds a picture, clicks
// the pass's button and then looks at the state again. The click opens a modal dialog and returns
// only once that is closed, so the dialog's part of each test is queued on a zero timer beforehand
// and runs inside the dialog's own event loop. The timer code reports back through captured
// locals, which the test checks after the click.
struct CustomizeRow {
    const char *name;
    TPassKind pass;
    friend void PrintTo(const CustomizeRow &row, std::ostream *os) { *os << row.name; }
};

class CustomizeButton : public ::testing::TestWithParam<CustomizeRow> {};

QPushButton *ButtonOf(TBrimzelMain &w, TPassKind pass)
{
    return pass == pkOutput ? w.btModifyOutputWatermark : w.btModifyMinWatermark;
}

} // namespace

// Opened from the window, the editor's sample has the size the run writes.
TEST(WatermarkEditorSample, HasTheSizeTheRunWrites)
{
    TShownWindow shown;
    TBrimzelMain &w = *shown.Window;
    TProgramState &state = w.State();
    state.SetWatermarkType(pkOutput, wtText);
    state.SetWatermarkText(pkOutput, QStringLiteral("Hello"));
    state.AddFiles({WriteImage(shown.File(QStringLiteral("a.png")), 300, 200)});
    for (bool onlyShrink : {false, true}) {
        SCOPED_TRACE(onlyShrink);
        state.EditJob([&](TJobSettings &job) { job.Processing.OnlyShrink = onlyShrink; });
        QSize size;
        // Must be queued before the click, which blocks while the editor is open. A failed ASSERT
        // in here leaves only the lambda, not the test.
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<TWatermark *>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            size = QSize(editor->WatermarkedSample().Width(), editor->WatermarkedSample().Height());
            // Cancel ends the modal loop and stores no edit, so the second round starts from the
            // same style.
            editor->findChild<QPushButton *>(QStringLiteral("cxbCancel"))->click();
        });
        w.btModifyOutputWatermark->click();
        // Had no dialog opened, the timer would still be pending; it has to run while the size it
        // captures by reference is in scope.
        QCoreApplication::processEvents();
        // Enlarged to a width of 640, the 300 x 200 picture gets a height of 640 * 200 / 300 =
        // 426.67, rounded to 427. With OnlyShrink it keeps its own size.
        EXPECT_EQ(size, onlyShrink ? QSize(300, 200) : QSize(640, 427));
    }
}

TEST_P(CustomizeButton, EditsThatPassesStyleOnly)
{
    const TPassKind pass = GetParam().pass;
    const TPassKind other = pass == pkOutput ? pkThumbnail : pkOutput;
    TShownWindow shown;
    TBrimzelMain &w = *shown.Window;
    TProgramState &state = w.State();
    state.SetMakeThumbnails(true);
    state.SetWatermarkType(pass, wtText);
    state.SetWatermarkText(pass, QStringLiteral("Hello"));
    state.AddFiles({WriteImage(shown.File(QStringLiteral("a.png")), 200, 100)});
    // A copy, not a reference, so that the comparison at the end sees a change made to the other
    // pass meanwhile.
    const TWatermarkStyle otherBefore = state.Pass(other).WatermarkStyle;
    QPushButton *button = ButtonOf(w, pass);

    bool sawDisabled = false;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TWatermark *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        // Has to be read in here: the button is disabled only while the editor is open and is
        // enabled again by the time click() returns.
        sawDisabled = !button->isEnabled();
        EXPECT_TRUE(editor->HasSample());
        EXPECT_EQ(editor->WorkingStyle().Text.ToString(), QStringLiteral("Hello"));
        editor->findChild<QCheckBox *>(QStringLiteral("cbUnderline"))->setChecked(true);
        editor->findChild<QPushButton *>(QStringLiteral("cxbOk"))->click();
    });
    button->click();
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(button->isEnabled());
    // Masked, because the style may carry other font bits besides the underline.
    EXPECT_EQ(state.Pass(pass).WatermarkStyle.FontStyle & fsUnderline, fsUnderline);
    EXPECT_EQ(state.Pass(pass).WatermarkStyle.Text.ToString(), QStringLiteral("Hello"));
    EXPECT_EQ(state.Pass(other).WatermarkStyle, otherBefore);
    EXPECT_EQ(shown.Dialogs.Errors, QStringList());
}

TEST_P(CustomizeButton, SampleThatCannotLoadGoesToTheErrorBox)
{
    const TPassKind pass = GetParam().pass;
    TShownWindow shown;
    TBrimzelMain &w = *shown.Window;
    w.State().SetMakeThumbnails(true);
    w.State().SetWatermarkType(pass, wtText);
    const QString broken = shown.File(QStringLiteral("broken.jpg"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The name says JPEG but the bytes are plain text, so the file is accepted into the list
        // and fails only when the sample is loaded.
        f.write("not a picture");
    }
    w.State().AddFiles({broken});
    const TWatermarkStyle before = w.State().Pass(pass).WatermarkStyle;
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        // No dialog is expected. Should one open all the same, closing it lets the click return,
        // and the test fails instead of hanging.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    ButtonOf(w, pass)->click();
    // With no modal loop to run it, the timer is still waiting after the click. It must fire
    // before dialogShown is checked, or the check would hold without having looked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(shown.Dialogs.Errors.size(), 1);
    EXPECT_EQ(w.State().Pass(pass).WatermarkStyle, before);
}

// A text the Windows-1252 record cannot hold: OK and Cancel leave the text
// box, the state's text and the next configuration with the text as typed,
// and the preview draws the characters a run draws, not the record's '?'.
struct FullTextRow {
    const char *name;
    TPassKind pass;
    // True presses OK, false Cancel. The typed text has to survive both, while the bold edit is
    // kept only with OK.
    bool ok;
    friend void PrintTo(const FullTextRow &row, std::ostream *os) { *os << row.name; }
};

class EditorKeepsFullText : public ::testing::TestWithParam<FullTextRow> {};

TEST_P(EditorKeepsFullText, InBoxStateConfigurationAndPreview)
{
    const FullTextRow &row = GetParam();
    const QString typed = QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 \u043e\u0442 2027");
    TShownWindow shown;
    TBrimzelMain &w = *shown.Window;
    TProgramState &state = w.State();
    state.SetMakeThumbnails(true);
    state.SetWatermarkType(row.pass, wtText);
    QLineEdit *box = row.pass == pkOutput ? w.eOutputWatermark : w.eMinWatermark;
    // Typed into the box rather than set on the state, so the way from the box to the state is
    // tested too.
    box->setText(typed);
    // The eight Cyrillic letters have no place in Windows-1252 and become '?', while the spaces
    // and digits stay. Without this loss the rest of the test would prove nothing.
    ASSERT_EQ(state.Pass(row.pass).WatermarkStyle.Text.ToString(), QStringLiteral("?????? ?? 2027"));
    state.AddFiles({WriteImage(shown.File(QStringLiteral("a.png")), 300, 120)});

    // Both start at the value that fails below, so a timer that never reached the comparison
    // cannot pass.
    bool previewDrawsTyped = false, previewDrawsRecord = true;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TWatermark *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->findChild<QCheckBox *>(QStringLiteral("cbBold"))->setChecked(true);
        // WorkingStyle() already has the bold edit and both reference drawings use it, so the
        // preview must be up to date before it is compared.
        editor->FlushPreview();
        // The sample with the run's drawing of the typed text, and with the
        // record's.
        TWatermarkSample sample;
        ASSERT_TRUE(LoadWatermarkSample(state.FilePaths(), state.Pass(row.pass), sample));
        TRasterImage typedImage = sample.Image, recordImage = sample.Image;
        DrawWatermark(typedImage, editor->WorkingStyle(), TWatermarkCacheUse::Free, typed);
        // Without the extra text argument the drawing takes the text of the style record, the one
        // with the question marks.
        DrawWatermark(recordImage, editor->WorkingStyle(), TWatermarkCacheUse::Free);
        // If both texts gave the same pixels, the preview could not be told apart from either.
        ASSERT_FALSE(typedImage == recordImage);
        previewDrawsTyped = editor->WatermarkedSample() == typedImage;
        previewDrawsRecord = editor->WatermarkedSample() == recordImage;
        editor->findChild<QPushButton *>(row.ok ? QStringLiteral("cxbOk") : QStringLiteral("cxbCancel"))->click();
    });
    (row.pass == pkOutput ? w.btModifyOutputWatermark : w.btModifyMinWatermark)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(previewDrawsTyped);
    EXPECT_FALSE(previewDrawsRecord);
    EXPECT_EQ(box->text(), typed);
    EXPECT_EQ(state.WatermarkText(row.pass), typed);
    EXPECT_EQ(state.Pass(row.pass).WatermarkFullText, typed);
    EXPECT_EQ((state.Pass(row.pass).WatermarkStyle.FontStyle & fsBold) != 0, row.ok);

    const QString conf = shown.File(QStringLiteral("next.xml"));
    SaveConf(state, conf, csPartial);
    // A fresh state, so the typed text can only come from the saved file.
    TProgramState next;
    LoadConf(next, conf, csPartial);
    EXPECT_EQ(next.WatermarkText(row.pass), typed);
    EXPECT_EQ(shown.Dialogs.Errors, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Buttons, EditorKeepsFullText,
                         ::testing::Values(FullTextRow{"OutputOk", pkOutput, true},
                                           FullTextRow{"OutputCancel", pkOutput, false},
                                           FullTextRow{"ThumbnailOk", pkThumbnail, true},
                                           FullTextRow{"ThumbnailCancel", pkThumbnail, false}),
                         [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Passes, CustomizeButton,
                         ::testing::Values(CustomizeRow{"Output", pkOutput}, CustomizeRow{"Thumbnail", pkThumbnail}),
                         [](const auto &info) { return std::string(info.param.name); });
