// SPDX-License-Identifier: GPL-3.0-or-later
#include "LangTestUtil.h"

#include "i18n/LangVCL.h"
#include "i18n/LanguageManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <memory>

namespace {

using langtest::header;
using langtest::LangFixture;
using langtest::writeLng;

// Creates a control as a child of parent and names it. The parent deletes it, so callers keep the
// plain pointer and must not delete it. The object name is what ties a control to its entries: an
// entry such as btAdd.Caption reaches the control named btAdd.
template <typename T>
T *add(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A few controls of the main window with the names its language section uses
// (some in another letter case), designed with French texts.
struct MainTree {
    // Must stay the first member: members are initialised in declaration order, and the ones below
    // pass window.get() as their parent. It is also the only owner, since deleting the window
    // deletes the controls.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Named in capitals on purpose: entries spelled btAdd must still find it, so the lookup has to
    // ignore letter case.
    QPushButton *btAdd = add<QPushButton>(window.get(), "BTADD");
    QCheckBox *cbResizeIMG = add<QCheckBox>(window.get(), "cbResizeIMG");
    QComboBox *cbOutputFormat = add<QComboBox>(window.get(), "cbOutputFormat");
    QTreeWidget *lvFiles = add<QTreeWidget>(window.get(), "lvFiles");
    QGroupBox *groupBox1 = add<QGroupBox>(window.get(), "GroupBox1");
    QLineEdit *eOutput = add<QLineEdit>(window.get(), "eOutput");
    QSpinBox *seOutputWidth = add<QSpinBox>(window.get(), "seOutputWidth");
    // A child of the window without a menu bar, which is enough for a lookup by object name.
    QMenu *miFile = add<QMenu>(window.get(), "miFile");
    // Null until the constructor body runs, because the action is made by miFile and not by add().
    QAction *miOpen = nullptr;

    MainTree()
    {
        window->setWindowTitle(QStringLiteral("Brimzel"));
        miOpen = miFile->addAction(QStringLiteral("Ouvrir"));
        miOpen->setObjectName(QStringLiteral("miOpen"));
        // Nine items, indexes 0 to 8. The tests address them by index, so the order here has to
        // match the order of the items in the language files.
        cbOutputFormat->addItems({QStringLiteral("Comme original"), QStringLiteral("Image JPG"),
                                  QStringLiteral("Image BMP"), QStringLiteral("Image PNG"), QStringLiteral("Image WebP"),
                                  QStringLiteral("Image JPEG XL"), QStringLiteral("Image AVIF"), QStringLiteral("Image HEIC"),
                                  QStringLiteral("Image TIFF")});
        // Columns 0 to 3 exist; FailuresAreCollected relies on column 7 being out of range.
        lvFiles->setColumnCount(4);
    }
};

using LangVCLTest = LangFixture;

// The real English file on a small main window: captions, hints, combo items
// and column headers; the main window keeps its own title.
TEST_F(LangVCLTest, AppliesTheMainWindowSection)
{
    // The temporary program folder is still empty, so all texts come from the built-in resource
    // files.
    TLanguageManager lm(programDir(), QStringLiteral(":/langs/Brimzel"));
    lm.SetLanguageCode(QStringLiteral("en"));
    MainTree tree;
    // Index 2 is "Image BMP" here. The index is saved and set again after LangVCL, as a caller has
    // to do, because replacing the items moves the selection to the first one.
    tree.cbOutputFormat->setCurrentIndex(2);
    const int selected = tree.cbOutputFormat->currentIndex();

    // The English section has far more entries than this small tree has controls. True with an
    // empty error text shows that entries for absent controls are skipped and not counted as
    // failures.
    EXPECT_TRUE(LangVCL(lm, tree.window.get(), QStringLiteral("TBrimzelMain")));
    EXPECT_EQ(lm.LastError(), QString());
    tree.cbOutputFormat->setCurrentIndex(selected);

    struct Check {
        const char *name;
        QString actual;
        const char *expected;
    };
    // The rows read the controls after translation and after the selection was restored. A
    // button's hint is expected in two places, tooltip and status tip, and the & of a caption is
    // kept as the shortcut marker. Index 2 was "Image BMP" and is now "BMP image", so the restored
    // selection follows the position and not the text.
    const Check checks[] = {
        {"button caption", tree.btAdd->text(), "&Add"},
        {"button hint as tooltip", tree.btAdd->toolTip(), "Add image files to the list"},
        {"button hint in the status bar", tree.btAdd->statusTip(), "Add image files to the list"},
        {"check box caption", tree.cbResizeIMG->text(), "Resize &images"},
        {"group caption", tree.groupBox1->title(), "Image file to process:"},
        {"edit hint", tree.eOutput->toolTip(), "Folder in which the processed images are written"},
        {"spin edit hint", tree.seOutputWidth->toolTip(), "Width of the output images in pixels"},
        {"menu caption", tree.miFile->title(), "File"},
        {"menu entry caption", tree.miOpen->text(), "Open"},
        {"menu entry hint", tree.miOpen->statusTip(), "Open a configuration file"},
        {"first column", tree.lvFiles->headerItem()->text(0), "Filename"},
        {"second column", tree.lvFiles->headerItem()->text(1), "Size"},
        {"third column", tree.lvFiles->headerItem()->text(2), "Path"},
        {"pixel size column", tree.lvFiles->headerItem()->text(3), "Dimensions"},
        {"combo item", tree.cbOutputFormat->itemText(3), "PNG image"},
        {"WebP item", tree.cbOutputFormat->itemText(4), "WebP image"},
        {"JPEG XL item", tree.cbOutputFormat->itemText(5), "JPEG XL image"},
        {"AVIF item", tree.cbOutputFormat->itemText(6), "AVIF image"},
        {"HEIC item", tree.cbOutputFormat->itemText(7), "HEIC image"},
        {"last combo item", tree.cbOutputFormat->itemText(8), "TIFF image"},
        {"restored selection", tree.cbOutputFormat->currentText(), "BMP image"},
        {"window title untouched", tree.window->windowTitle(), "Brimzel"},
    };
    // EXPECT lets the loop go on after a mismatch, and the trace adds the row's name to the
    // message, so one run shows every wrong row.
    for (const Check &c : checks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, QString::fromUtf8(c.expected));
    }
    // Still nine: the translated items replace the designed ones and are not appended to them.
    EXPECT_EQ(tree.cbOutputFormat->count(), 9);
}

// A language file written before the box gained items translates the ones
// it knows; the others follow with their own texts, so no choice disappears.
TEST_F(LangVCLTest, ItemsAFileDoesNotReachKeepTheirTexts)
{
    // The doubled backslash puts a literal \n into the file, which separates items inside one
    // value; a real line break would end the entry. The value holds four items, for indexes 0 to
    // 3.
    writeLng(programDir() + QStringLiteral("/Brimzel.zz.lng"),
             header(QStringLiteral("Old")) + QStringLiteral("[TBrimzelMain]\n"
                                                            "cbOutputFormat.Items.Text=As original\\nJPG image\\n"
                                                            "BMP image\\nPNG image\n"));
    TLanguageManager lm(programDir(), QString());
    lm.SetLanguageCode(QStringLiteral("zz"));
    MainTree tree;
    EXPECT_TRUE(LangVCL(lm, tree.window.get(), QStringLiteral("TBrimzelMain")));
    // Four items from the file plus the box's own five at indexes 4 to 8 make nine. A wrong count
    // stops the test here, as the checks below go by index.
    ASSERT_EQ(tree.cbOutputFormat->count(), 9);
    EXPECT_EQ(tree.cbOutputFormat->itemText(3), QStringLiteral("PNG image"));
    EXPECT_EQ(tree.cbOutputFormat->itemText(4), QStringLiteral("Image WebP"));
    EXPECT_EQ(tree.cbOutputFormat->itemText(5), QStringLiteral("Image JPEG XL"));
    EXPECT_EQ(tree.cbOutputFormat->itemText(6), QStringLiteral("Image AVIF"));
    EXPECT_EQ(tree.cbOutputFormat->itemText(7), QStringLiteral("Image HEIC"));
    EXPECT_EQ(tree.cbOutputFormat->itemText(8), QStringLiteral("Image TIFF"));
    // An item the file does not know must also remain selectable at its old index.
    tree.cbOutputFormat->setCurrentIndex(7);
    EXPECT_EQ(tree.cbOutputFormat->currentText(), QStringLiteral("Image HEIC"));
}

// Switching languages replaces the item texts; the caller's restored
// selection survives, and French then English gives the English texts again.
TEST_F(LangVCLTest, ComboSelectionAcrossSwitches)
{
    TLanguageManager lm(programDir(), QStringLiteral(":/langs/Brimzel"));
    MainTree tree;
    // Index 3 is the PNG item in each of the languages used.
    tree.cbOutputFormat->setCurrentIndex(3);
    for (const char *code : {"fr", "en"}) {
        SCOPED_TRACE(code);
        lm.SetLanguageCode(QString::fromLatin1(code));
        // Has to be read before LangVCL, which leaves index 0 selected. In both rounds the index
        // goes 3, 0 and back to 3.
        const int selected = tree.cbOutputFormat->currentIndex();
        LangVCL(lm, tree.window.get(), QStringLiteral("TBrimzelMain"));
        // Replacing the items and then "Text" selects the first item.
        EXPECT_EQ(tree.cbOutputFormat->currentIndex(), 0);
        tree.cbOutputFormat->setCurrentIndex(selected);
    }
    EXPECT_EQ(tree.cbOutputFormat->currentText(), QStringLiteral("PNG image"));
}

// Dialog windows: "Self" is the window, tab pages take their tab's text, and
// the section defaults to the window's class name.
TEST_F(LangVCLTest, DialogSections)
{
    TLanguageManager lm(programDir(), QStringLiteral(":/langs/Brimzel"));
    lm.SetLanguageCode(QStringLiteral("fr"));
    QWidget watermark;
    auto *tabs = add<QTabWidget>(&watermark, "pcWatermarkPosition");
    auto *predefined = add<QWidget>(&watermark, "tswpPredefined");
    // addTab moves the page into the tab widget, so the page and the combo box on it are no longer
    // direct children of the window. The lookup has to search nested controls as well.
    tabs->addTab(predefined, QStringLiteral("Predefined"));
    auto *horizontal = add<QComboBox>(predefined, "cbwppHorizontalPosition");
    auto *preview = add<QLabel>(&watermark, "lPreview");

    EXPECT_TRUE(LangVCL(lm, &watermark, QStringLiteral("TWatermark")));
    EXPECT_EQ(watermark.windowTitle(), QStringLiteral("Filigrane"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Prédéfinie"));
    // The box starts without items, so both come from the language file; there are no designed
    // texts to append.
    EXPECT_EQ(horizontal->count(), 2);
    EXPECT_EQ(horizontal->itemText(1), QStringLiteral("Depuis la droite"));
    EXPECT_EQ(preview->text(),
              QStringLiteral("Vous devez ajouter au moins un fichier image à traiter pour que l'aperçu fonctionne"));

    // A second manager with other resources and another language works beside the first, which
    // stays on French.
    TLanguageManager updater(programDir(), QStringLiteral(":/langs/freshen"));
    updater.SetLanguageCode(QStringLiteral("en"));
    QWidget window;
    auto *gbInfos = add<QGroupBox>(&window, "gbInfos");
    EXPECT_TRUE(LangVCL(updater, &window, QStringLiteral("TfmMainUpdater")));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Update Internet"));
    EXPECT_EQ(gbInfos->title(), QStringLiteral("Version informations"));
}

// Entries that cannot be applied are reported, one line each; the others are
// applied all the same.
TEST_F(LangVCLTest, FailuresAreCollected)
{
    // Of the six lines, two fail: a property that does not exist and a column index beyond the
    // four columns. The failing btAdd.Bogus stands before btAdd.Caption to show that work goes on
    // after an error. An unknown control and a line without a value are passed over silently. In
    // the CommaText value, quotes protect the comma and a space separates too, which gives "one",
    // "two, three" and "four".
    writeLng(programDir() + QStringLiteral("/Brimzel.zz.lng"),
             header(QStringLiteral("Test")) + QStringLiteral("[TBrimzelMain]\n"
                                                             "btAdd.Bogus=1\n"
                                                             "btAdd.Caption=Plus\n"
                                                             "cbOutputFormat.Items.CommaText=one,\"two, three\" four\n"
                                                             "lvFiles.Columns[7].Caption=x\n"
                                                             "NoSuchControl.Caption=ignored\n"
                                                             "Self\n"));
    TLanguageManager lm(programDir(), QString());
    lm.SetLanguageCode(QStringLiteral("zz"));
    MainTree tree;
    EXPECT_FALSE(LangVCL(lm, tree.window.get(), QStringLiteral("TBrimzelMain")));
    // The whole text is compared: entry name, colon and reason per failure, in file order, joined
    // by CR LF with none at the end.
    EXPECT_EQ(lm.LastError(), QStringLiteral("btAdd.Bogus: Property \"Bogus\" does not exist\r\n"
                                             "lvFiles.Columns[7].Caption: List index out of bounds (7)"));
    EXPECT_EQ(tree.btAdd->text(), QStringLiteral("Plus"));
    // The items the file does not reach keep their texts after its own.
    EXPECT_EQ(tree.cbOutputFormat->count(), 9);
    // Three items come from the file, indexes 0 to 2, so index 3 is the first to keep its designed
    // text.
    EXPECT_EQ(tree.cbOutputFormat->itemText(1), QStringLiteral("two, three"));
    EXPECT_EQ(tree.cbOutputFormat->itemText(2), QStringLiteral("four"));
    EXPECT_EQ(tree.cbOutputFormat->itemText(3), QStringLiteral("Image PNG"));

    // A later successful application starts with a clean error text.
    lm.SetLanguageCode(QStringLiteral("zz"));
    // A window without named controls gives the failing entries nothing to act on, so the same
    // file now succeeds.
    QWidget empty;
    EXPECT_TRUE(LangVCL(lm, &empty, QStringLiteral("TBrimzelMain")));
    EXPECT_EQ(lm.LastError(), QString());
}

} // namespace
