// The two Customize buttons open the watermark editor on their own pass's
// style; OK stores the edited style, and a sample that cannot load goes to the
// error box without a dialog.
#include "AppTestSupport.h"

#include "watermark/fmWatermark.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct CustomizeRow {
    const char *name;
    TPassKind pass;
    // Lets GoogleTest print the row's name in its messages; otherwise it would dump the struct's
    // raw bytes.
    friend void PrintTo(const CustomizeRow &row, std::ostream *os) { *os << row.name; }
};

class CustomizeButton : public ::testing::TestWithParam<CustomizeRow> {};

QPushButton *ButtonOf(TBrimzelMain &w, TPassKind pass)
{
    // Anything other than the output pass gets the thumbnail button.
    return pass == pkOutput ? w.btModifyOutputWatermark : w.btModifyMinWatermark;
}

} // namespace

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
    // Copied before the click, as the reference for the pass that must stay untouched.
    const TWatermarkStyle otherBefore = state.Pass(other).WatermarkStyle;
    QPushButton *button = ButtonOf(w, pass);

    bool sawDisabled = false;
    // Fires inside the editor's modal loop. It is armed first because the click below does not
    // return until the editor has closed.
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TWatermark *>(QApplication::activeModalWidget());
        // Leaves only this lambda when it fails; the test function itself goes on to its remaining
        // checks.
        ASSERT_NE(editor, nullptr);
        sawDisabled = !button->isEnabled();
        EXPECT_TRUE(editor->HasSample());
        EXPECT_EQ(editor->WorkingStyle().Text.ToString(), QStringLiteral("Hello"));
        // The single edit made here: underline must reach the stored style, while the text stays
        // Hello.
        editor->findChild<QCheckBox *>(QStringLiteral("cbUnderline"))->setChecked(true);
        editor->findChild<QPushButton *>(QStringLiteral("cxbOk"))->click();
    });
    button->click();
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(button->isEnabled());
    // Masks out the underline bit, so other font bits may be set without failing the check.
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
        // The inner block closes the file and so flushes its contents to disk before the program
        // tries to load it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    w.State().AddFiles({broken});
    const TWatermarkStyle before = w.State().Pass(pass).WatermarkStyle;
    bool dialogShown = false;
    // Normally finds no modal window. If one does open, it is closed here, so the test fails on
    // the flag and does not hang in the click.
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    ButtonOf(w, pass)->click();
    // With no dialog the click may return before the timer has fired. Serving events here lets it
    // run while the locals it refers to still exist.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(shown.Dialogs.Errors.size(), 1);
    EXPECT_EQ(w.State().Pass(pass).WatermarkStyle, before);
}

// The row names become the test name endings, such as EditsThatPassesStyleOnly/Output, so they may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Passes, CustomizeButton,
                         ::testing::Values(CustomizeRow{"Output", pkOutput}, CustomizeRow{"Thumbnail", pkThumbnail}),
                         [](const auto &info) { return std::string(info.param.name); });
