// SPDX-License-Identifier: GPL-3.0-or-later
// The help of a run: written on the first request in the language of that
// moment, kept for the run, removed at exit; F1 in a widget with a help
// context shows that context's page; every context of both help files leads
// to a page.
#include "help/HelpContext.h"
#include "help/HelpViewer.h"
#include "help/fmHelp.h"
#include "platform/InstanceTemp.h"
#include "platform/UserFolders.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a file on disk or a ":/" resource alike, so a written help file can be compared byte for
// byte with its source. A file that cannot be opened gives an empty array.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries are listed as well, because the help also keeps a folder whose name starts with a
// dot, and a test for an empty folder must see it.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Gives each test its own temporary folder. Making another viewer on the same folder plays the
// part of the program's next start. The viewers are locals of the test bodies, so they go before
// the folder and the language they refer to.
class HelpViewerTest : public ::testing::Test {
protected:
    QTemporaryDir Temp;
    QString Language = QStringLiteral("en");
    std::unique_ptr<THelpViewer> NewViewer()
    {
        // The language is passed as a function, not a value: the viewer asks when it needs it, and
        // a test can change Language while the viewer lives.
        auto viewer = std::make_unique<THelpViewer>(Temp.path() + QLatin1Char('/'), [this] { return Language; });
        // A failure message from the viewer fails the test, so tests that expect silence need no
        // check of their own.
        viewer->SetFailureReporter([](const QString &text) { ADD_FAILURE() << text.toStdString(); });
        return viewer;
    }
};

TEST_F(HelpViewerTest, FirstF1InEnglishWritesTheEnglishHelpAndShowsTheMainWindowPage)
{
    auto viewer = NewViewer();
    // Making the viewer writes nothing; the files come with the first request.
    EXPECT_TRUE(Entries(Temp.path()).isEmpty());

    // A window whose F1 means the main window's context, as the main window's does.
    QWidget window;
    // The context number travels as a dynamic property of the widget. The line edit below has
    // none, so F1 pressed in it must find the window's number.
    window.setProperty(kHelpContextProperty, int(hcMainWindow));
    auto *edit = new QLineEdit(&window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(edit);
    window.show();
    edit->setFocus();
    // Nothing here connects the window to the viewer. The key press has to reach it through the
    // application that both share.
    QTest::keyClick(edit, Qt::Key_F1);

    const QString path = Temp.path() + QStringLiteral("/brimzel_help.qch");
    EXPECT_EQ(viewer->HelpFile().Path(), path);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(ReadAll(path), ReadAll(QStringLiteral(":/help/HELPEN")));
    EXPECT_EQ(viewer->HelpFile().LanguageCode(), QStringLiteral("en"));
    ASSERT_NE(viewer->Window(), nullptr);
    EXPECT_TRUE(viewer->Window()->isVisible());
    EXPECT_EQ(viewer->Window()->windowTitle(), QStringLiteral("Brimzel Help"));
    EXPECT_EQ(viewer->CurrentPage(), viewer->ContextPage(hcMainWindow));
    // Comparing with ContextPage alone would also pass if the context led to a wrong page, so the
    // page is checked by name too.
    EXPECT_TRUE(viewer->CurrentPage().path().endsWith(QLatin1String("/main-window.html")))
        << viewer->CurrentPage().toString().toStdString();
}

// A picture wider than the page (a narrow window, a large scale) shrinks to
// the page's width and keeps its ratio; it grows back with the window.
TEST_F(HelpViewerTest, PicturesShrinkToThePageWidth)
{
    auto viewer = NewViewer();
    viewer->ShowContext(hcMainWindow);
    ASSERT_NE(viewer->Window(), nullptr);
    auto *browser = viewer->Window()->findChild<THelpBrowser *>();
    ASSERT_NE(browser, nullptr);
    // Collects the widths held in the document's image formats, the ones the browser lays out
    // with, not the sizes of the picture files. A fragment of plain text converts to an invalid
    // image format and is passed over.
    const auto pictureWidths = [&] {
        QList<qreal> widths;
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                if (image.isValid())
                    widths.append(image.width());
            }
        }
        return widths;
    };
    // One window goes from narrow to wide, so the second pass also shows that pictures shrunk in
    // the first grow back.
    for (const int windowWidth : {420, 1400}) {
        SCOPED_TRACE(windowWidth);
        viewer->Window()->resize(windowWidth, 600);
        // Lets pending layout and resize work finish before the widths are read.
        QCoreApplication::processEvents();
        const QList<qreal> widths = pictureWidths();
        ASSERT_FALSE(widths.isEmpty());
        for (const qreal width : widths) {
            EXPECT_GT(width, 0);
            EXPECT_LE(width, browser->viewport()->width());
        }
        // The window's picture is 560 pixels wide in the page.
        EXPECT_EQ(widths.constFirst() == 560, browser->viewport()->width() > 600) << widths.constFirst();
    }
}

// An entry of the contents opens on one click.
TEST_F(HelpViewerTest, ContentsEntryOpensOnOneClick)
{
    auto viewer = NewViewer();
    QWidget window;
    window.setProperty(kHelpContextProperty, int(hcMainWindow));
    window.show();
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_NE(viewer->Window(), nullptr);
    auto *contents = viewer->Window()->findChild<QHelpContentWidget *>();
    ASSERT_NE(contents, nullptr);
    auto *model = qobject_cast<QHelpContentModel *>(contents->model());
    ASSERT_NE(model, nullptr);
    // The help engine builds the contents in the background, so the model may still be empty when
    // the window appears. The wait ends when rows exist and building has stopped, or fails after
    // 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() > 0 && !model->isCreatingContents(); }, 10000));
    // indexBelow walks only the rows a user could see, and a row under a closed parent has no
    // rectangle to click.
    contents->expandAll();
    // The first entry that is not the page on show.
    QModelIndex target;
    // An entry for the page already on show would make the final check pass without a click, so it
    // is skipped, as are entries without an address.
    for (QModelIndex at = model->index(0, 0); at.isValid() && !target.isValid(); at = contents->indexBelow(at)) {
        const QHelpContentItem *item = model->contentItemAt(at);
        if (item && item->url().isValid() && item->url() != viewer->CurrentPage())
            target = at;
    }
    ASSERT_TRUE(target.isValid());
    const QUrl wanted = model->contentItemAt(target)->url();
    // The click is given in viewport coordinates; a row scrolled out of sight would lie outside
    // the viewport and miss it.
    contents->scrollTo(target);
    QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualRect(target).center());
    EXPECT_EQ(viewer->CurrentPage(), wanted) << wanted.toString().toStdString();
}

TEST_F(HelpViewerTest, FocusedFieldWithItsOwnContextWinsOverTheWindows)
{
    auto viewer = NewViewer();
    QWidget window;
    window.setProperty(kHelpContextProperty, int(hcMainWindow));
    auto *text = new QLineEdit(&window);
    // Both the field and its window carry a context here. The search starts at the focused widget,
    // so the field's number is met first.
    text->setProperty(kHelpContextProperty, int(hcOutputWatermarkText));
    new QVBoxLayout(&window);
    window.layout()->addWidget(text);
    window.show();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_F1);
    EXPECT_EQ(viewer->CurrentPage(), viewer->ContextPage(hcOutputWatermarkText));
    // Several contexts can share a page; the fragment takes the reader to the place that deals
    // with this field.
    EXPECT_EQ(viewer->CurrentPage().fragment(), QStringLiteral("text"));
}

TEST_F(HelpViewerTest, F1InAModalDialogWithItsContextOpensAHelpItCanUse)
{
    auto viewer = NewViewer();
    QDialog editor;
    editor.setProperty(kHelpContextProperty, int(hcWatermarkEditor));
    auto *field = new QLineEdit(&editor);
    bool asked = false;
    // exec() does not return until the dialog ends, so the steps run from a zero timer, which
    // fires once the dialog's own event loop is turning.
    QTimer::singleShot(0, &editor, [&] {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F1);
        // Proves after exec() that the steps really ran and the dialog did not simply end.
        asked = true;
        // The help is not blocked by the dialog: it is modal above it.
        ASSERT_NE(viewer->Window(), nullptr);
        EXPECT_EQ(viewer->Window()->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(viewer->CurrentPage(), viewer->ContextPage(hcWatermarkEditor));
        // The help sits modally above the editor, so it is closed first, then the editor, which
        // lets exec() return.
        viewer->Window()->close();
        editor.accept();
    });
    editor.exec();
    EXPECT_TRUE(asked);
    // The viewer still knows its last page after its window was closed.
    EXPECT_TRUE(viewer->CurrentPage().path().endsWith(QLatin1String("/watermark-editor.html")));
    // Asked for again from the main window, it is an ordinary window.
    ASSERT_TRUE(viewer->ShowContext(hcMainWindow));
    EXPECT_EQ(viewer->Window()->windowModality(), Qt::NonModal);
}

TEST_F(HelpViewerTest, SwitchingToFrenchKeepsTheEnglishHelpUntilTheNextStart)
{
    {
        // This block is the first run. Its end destroys the viewer, and the one made after it
        // starts afresh in the same folder.
        auto viewer = NewViewer();
        ASSERT_TRUE(viewer->ShowContext(hcMainWindow));
        // From here the viewer's language function answers fr, but the first request has already
        // settled English for this run.
        Language = QStringLiteral("fr");
        ASSERT_TRUE(viewer->ShowContext(hcWatermarkEditor));
        EXPECT_EQ(ReadAll(viewer->HelpFile().Path()), ReadAll(QStringLiteral(":/help/HELPEN")));
        EXPECT_EQ(viewer->HelpFile().LanguageCode(), QStringLiteral("en"));
        EXPECT_EQ(viewer->Window()->windowTitle(), QStringLiteral("Brimzel Help"));
        // Even a file removed behind our back comes back in the run's language.
        viewer->Window()->close();
        // The window is closed before its file is taken away; the next request has to notice the
        // loss and write the file again.
        QFile::remove(viewer->HelpFile().Path());
        ASSERT_TRUE(viewer->ShowTableOfContents());
        EXPECT_EQ(ReadAll(viewer->HelpFile().Path()), ReadAll(QStringLiteral(":/help/HELPEN")));
    }
    // The next start, in French.
    auto viewer = NewViewer();
    // Language is still fr from the block above, and a new viewer has no earlier choice to hold
    // to.
    ASSERT_TRUE(viewer->ShowContext(hcMainWindow));
    EXPECT_EQ(ReadAll(viewer->HelpFile().Path()), ReadAll(QStringLiteral(":/help/HELPFR")));
    EXPECT_EQ(viewer->Window()->windowTitle(), QStringLiteral("Aide de Brimzel"));
}

TEST_F(HelpViewerTest, LanguageCodeInAnyCaseAndLanguagesWithoutHelp)
{
    // Case does not matter for French, and a code without a help file of its own, or no code at
    // all, gets the English one.
    struct Row {
        const char *name, *code, *resource;
    } rows[] = {
        {"upper-case French", "FR", ":/help/HELPFR"},
        {"mixed-case French", "Fr", ":/help/HELPFR"},
        {"German has no help: English", "de", ":/help/HELPEN"},
        {"no language yet: English", "", ":/help/HELPEN"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Uses the file class without a viewer. The folder is passed without a closing slash here,
        // while NewViewer adds one; both forms must work.
        THelpFile file(Temp.path());
        ASSERT_TRUE(file.EnsureHelpFile(QString::fromLatin1(row.code)));
        EXPECT_EQ(ReadAll(file.Path()), ReadAll(QString::fromLatin1(row.resource)));
        file.RemoveAtExit();
        EXPECT_FALSE(QFile::exists(file.Path()));
    }
}

TEST_F(HelpViewerTest, ExitRemovesWhatTheRunWroteAndAStartRemovesWhatAnEarlierRunLeft)
{
    auto viewer = NewViewer();
    // A search is a first request like any other: it writes the help file and the collection the
    // engine works with.
    ASSERT_TRUE(viewer->ShowSearch(QStringLiteral("watermark")));
    EXPECT_TRUE(QFile::exists(viewer->HelpFile().Path()));
    EXPECT_TRUE(QFile::exists(viewer->HelpFile().CollectionPath()));
    // Must take the hidden folder away as well as the two files, since Entries lists hidden names.
    viewer->Shutdown();
    EXPECT_TRUE(Entries(Temp.path()).isEmpty()) << Entries(Temp.path()).join(u' ').toStdString();

    // Files an earlier run could not remove (it ended abruptly) go at the next start.
    for (const QString &name : {QStringLiteral("brimzel_help.qch"), QStringLiteral("brimzel_help.qhc")}) {
        // Empty files are enough: leftovers are known by their names, not by their content.
        QFile stale(Temp.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    // The folder has a subfolder, so removing it has to go down into it.
    ASSERT_TRUE(QDir(Temp.path()).mkpath(QStringLiteral(".brimzel_help/fts")));
    // A file with a name that is not the help's must survive the clearing.
    QFile other(Temp.path() + QStringLiteral("/other.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // Making the viewer is what clears the leftovers; no help is asked for.
    auto next = NewViewer();
    EXPECT_EQ(Entries(Temp.path()), QStringList{QStringLiteral("other.txt")});
}

TEST_F(HelpViewerTest, ARunWithoutHelpWritesNothingAndRemovesNothingAtExit)
{
    auto viewer = NewViewer();
    // Whatever appears at the help's path during a run without help is not ours.
    QFile foreign(viewer->HelpFile().Path());
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("not ours");
    foreign.close();
    // No request was made, so this run has written nothing, and Shutdown must leave even a file of
    // the expected name alone.
    viewer->Shutdown();
    EXPECT_EQ(Entries(Temp.path()), QStringList{QStringLiteral("brimzel_help.qch")});
    EXPECT_EQ(ReadAll(viewer->HelpFile().Path()), QByteArray("not ours"));
}

TEST_F(HelpViewerTest, AFolderInTheWayDropsTheRequestSilently)
{
    auto viewer = NewViewer();
    // Made after the viewer, and with a file deep inside, so that any attempt to clear the path,
    // at the request or at exit, would show.
    ASSERT_TRUE(QDir(Temp.path()).mkpath(QStringLiteral("brimzel_help.qch/keep")));
    QFile keep(Temp.path() + QStringLiteral("/brimzel_help.qch/keep/file"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // A folder at the path is not ours to empty: the request is dropped
    // without a message (the reporter fails the test if it is called).
    EXPECT_FALSE(viewer->ShowContext(hcMainWindow));
    // A dropped request leaves no empty help window behind.
    EXPECT_EQ(viewer->Window(), nullptr);
    viewer->Shutdown();
    EXPECT_TRUE(QFile::exists(Temp.path() + QStringLiteral("/brimzel_help.qch/keep/file")));
}

TEST(HelpTempFolder, TempAtAMissingFolderPutsTheHelpInThePrivateTempFolder)
{
    QTemporaryDir system;
    // The environment belongs to the whole process, so the values are kept and put back at the end
    // for the tests that follow.
    const QByteArray oldTemp = qgetenv("TEMP"), oldTmpDir = qgetenv("TMPDIR");
    qputenv("TEMP", QFile::encodeName(system.path() + QStringLiteral("/missing")));
    qputenv("TMPDIR", QFile::encodeName(system.path()));
    // Both variables must be set before this call, which reads them to choose the folder. TEMP
    // names a folder that does not exist, so the choice falls to a folder with the user's id in
    // its name under TMPDIR.
    const QString folder = GetTempFolder();
    {
        // The viewer ends with this block and without a call to Shutdown; the check after the
        // block shows that its destruction removes the help file as well.
        THelpViewer viewer(folder, [] { return QStringLiteral("en"); });
        ASSERT_TRUE(viewer.ShowContext(hcMainWindow));
        EXPECT_EQ(viewer.HelpFile().Path(),
                  system.path() + QStringLiteral("/brimzel-%1/brimzel_help.qch").arg(::getuid()));
        EXPECT_TRUE(QFile::exists(viewer.HelpFile().Path()));
        // The missing folder is passed over, not created.
        EXPECT_FALSE(QFile::exists(system.path() + QStringLiteral("/missing")));
    }
    EXPECT_FALSE(QFile::exists(system.path() + QStringLiteral("/brimzel-%1/brimzel_help.qch").arg(::getuid())));
    qputenv("TEMP", oldTemp);
    qputenv("TMPDIR", oldTmpDir);
}

// TEMP set to a shared folder: the help goes to this user's private folder,
// never to another user's files there, and two running instances each keep
// their own help files while the other starts, shows help and ends.
TEST(HelpTempFolder, SharedTempAndTwoInstances)
{
    QTemporaryDir system;
    const QByteArray oldTemp = qgetenv("TEMP"), oldTmpDir = qgetenv("TMPDIR");
    const QString shared = system.path() + QStringLiteral("/shared");
    // The folder is then opened to all users with the sticky bit, as /tmp is: anyone may add
    // files, but not remove those of others.
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    // Another user's collection under the old shared name.
    QFile foreign(shared + QStringLiteral("/brimzel_help.qhc"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("not a collection");
    foreign.close();
    // Only root may give a file to another user. Without root the file stays our own, and the
    // check that its content is unchanged still means something.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign.fileName()).constData(), 65534, 65534), 0);
    }
    qputenv("TEMP", QFile::encodeName(shared));
    qputenv("TMPDIR", QFile::encodeName(system.path()));

    const QString folder = GetTempFolder();
    EXPECT_EQ(folder, system.path() + QStringLiteral("/brimzel-%1/").arg(::getuid()));
    // Each instance makes its own folder inside the user's private one, and the viewer works in
    // there. This object must outlive the viewer that uses its path.
    auto first = std::make_unique<TInstanceTempFolder>(folder);
    auto firstHelp = std::make_unique<THelpViewer>(first->Path(), [] { return QStringLiteral("en"); });
    firstHelp->SetFailureReporter([](const QString &text) { ADD_FAILURE() << text.toStdString(); });
    ASSERT_TRUE(firstHelp->ShowContext(hcMainWindow));
    const QString firstFile = firstHelp->HelpFile().Path();
    EXPECT_TRUE(firstFile.startsWith(first->Path()));
    EXPECT_TRUE(QFile::exists(firstHelp->HelpFile().CollectionPath()));

    {
        // A second instance starts, shows help and ends.
        TInstanceTempFolder second(folder);
        // The second instance uses French so that mixed-up files would show: had it written over
        // the first one's help, the comparison with the English file below would fail.
        THelpViewer secondHelp(second.Path(), [] { return QStringLiteral("fr"); });
        secondHelp.SetFailureReporter([](const QString &text) { ADD_FAILURE() << text.toStdString(); });
        // Starting a viewer clears leftovers, but the files of an instance still running are not
        // leftovers.
        EXPECT_TRUE(QFile::exists(firstFile));
        ASSERT_TRUE(secondHelp.ShowContext(hcMainWindow));
        EXPECT_NE(secondHelp.HelpFile().Path(), firstFile);
        secondHelp.Shutdown();
    }
    EXPECT_EQ(ReadAll(firstFile), ReadAll(QStringLiteral(":/help/HELPEN")));
    EXPECT_TRUE(QFile::exists(firstHelp->HelpFile().CollectionPath()));
    // The first instance must still answer with a new page, not merely keep its files.
    EXPECT_TRUE(firstHelp->ShowContext(hcWatermarkEditor));

    // The viewer goes before its folder, so that it can still remove its own files there.
    firstHelp.reset();
    // Copied out because the object that knows the path is about to be destroyed.
    const QString firstFolder = first->Path();
    first.reset();
    EXPECT_FALSE(QFile::exists(firstFolder));
    // Neither instance leaves anything in the private folder.
    EXPECT_EQ(Entries(folder), QStringList());
    EXPECT_EQ(ReadAll(shared + QStringLiteral("/brimzel_help.qhc")), "not a collection");
    qputenv("TEMP", oldTemp);
    qputenv("TMPDIR", oldTmpDir);
}

// Every context number (and the contents page) leads to a page that exists,
// in both help files, read the way the viewer reads them.
TEST(HelpFiles, EveryContextOfBothFilesResolvesToAPage)
{
    for (const char *resource : {":/help/HELPEN", ":/help/HELPFR"}) {
        SCOPED_TRACE(resource);
        QTemporaryDir dir;
        const QString qch = dir.path() + QStringLiteral("/help.qch");
        // The help engine needs a help file on disk, so the resource is copied out first.
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(resource), qch));
        {
            // The inner block closes the engine, and with it its files, before the temporary
            // folder is removed.
            QHelpEngineCore engine(dir.path() + QStringLiteral("/help.qhc"));
            // Has to come before setupData: creating the collection and registering a help file
            // both write to it.
            engine.setReadOnly(false);
            ASSERT_TRUE(engine.setupData()) << engine.error().toStdString();
            ASSERT_TRUE(engine.registerDocumentation(qch)) << engine.error().toStdString();
            // The contents page has no context number, so its identifier is added by name; the
            // others are made from the numbers.
            QStringList ids = {QStringLiteral("contents")};
            for (int context : kHelpContexts)
                ids << HelpContextId(context);
            for (const QString &id : ids) {
                SCOPED_TRACE(id.toStdString());
                const QList<QHelpLink> links = engine.documentsForIdentifier(id);
                // No link would mean a context without a page; two would leave open which page to
                // show.
                ASSERT_EQ(links.size(), 1);
                const QByteArray page = engine.fileData(links.first().url);
                // An address that leads to no file gives empty data and fails here. The tag is
                // left open so that a heading with attributes counts too.
                EXPECT_TRUE(page.contains("<h1")) << links.first().url.toString().toStdString();
                const QString fragment = links.first().url.fragment();
                if (!fragment.isEmpty()) {
                    // A context may point to a place inside its page: the fragment text needs
                    // name="text" there. Without the anchor the page would open at its top.
                    EXPECT_TRUE(page.contains(("name=\"" + fragment + "\"").toUtf8()))
                        << "no anchor " << fragment.toStdString();
                }
            }
        }
    }
}

} // namespace
