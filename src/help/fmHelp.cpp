// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/fmHelp.h"

#include "help/icons/ProgramIcon.h"
#include "platform/ShellOpen.h"
#include "ui_fmHelp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

// The window's own texts, in the language of the help it shows (the help keeps
// the language of its first request for the whole run, so its window does too).
struct THelpWindowTexts {
    // Compared with the language code without regard to case. The texts are UTF-8 and must be read
    // with QString::fromUtf8(), as ApplyTexts() does. Each row of kTexts fills the fields in this
    // order, so a new field needs its text at the same place in every row.
    const char *Code;
    const char *Title, *Contents, *Index, *Search, *Back, *Forward, *Home, *Filter;
};

const THelpWindowTexts kTexts[] = {
    {"en", "Brimzel Help", "Contents", "Index", "Search", "Back", "Forward", "Home", "Type a word to find"},
    {"fr", "Aide de Brimzel", "Sommaire", "Index", "Rechercher", "Précédent", "Suivant", "Accueil",
     "Tapez un mot à chercher"},
};

// "FR" finds the French row; a code without a row, such as "de" or an empty one, gets the first
// row, so English must stay first.
const THelpWindowTexts &TextsFor(const QString &languageCode)
{
    for (const THelpWindowTexts &texts : kTexts)
        if (languageCode.compare(QLatin1String(texts.Code), Qt::CaseInsensitive) == 0)
            return texts;
    return kTexts[0];
}

} // namespace

THelpBrowser::THelpBrowser(QWidget *parent) : QTextBrowser(parent) {}

QVariant THelpBrowser::loadResource(int type, const QUrl &name)
{
    // Style sheets come here as written in the page (pictures already
    // resolved); they belong to the page being loaded.
    const QUrl url = name.isRelative() ? FLoading.resolved(name) : name;
    // QTextBrowser cannot read qthelp addresses itself, so their data comes from the help engine.
    // Without an engine, or for another scheme, the base class gets the name as it came.
    if (FEngine && url.scheme() == QLatin1String("qthelp"))
        return FEngine->fileData(url);
    return QTextBrowser::loadResource(type, name);
}

// Web and mail links go to ShellOpen() and return early, so the help page on show and its history
// stay as they are.
void THelpBrowser::doSetSource(const QUrl &name, QTextDocument::ResourceType type)
{
    const QString scheme = name.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        ShellOpen(name);
        return;
    }
    // Set before the base call, because that call loads the page and comes back into
    // loadResource(), which resolves relative names against FLoading. A relative name is itself
    // resolved against the page still on show: from a/b.html, c.html becomes a/c.html.
    FLoading = name.isRelative() ? source().resolved(name) : name;
    QTextBrowser::doSetSource(name, type);
    FitImages();
}

// The base class goes first so that FitImages() measures the new viewport width.
void THelpBrowser::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    FitImages();
}

// Shrinks pictures wider than the page and lets them grow back, never beyond the size asked for.
// With a viewport of 600 and a document margin of 4 the room is 600 - 8 - 24 = 568, so an 800 x
// 400 picture becomes 568 x 284; at a viewport of 1000 the room is 968 and it returns to 800 x
// 400.
void THelpBrowser::FitImages()
{
    // The width the page gives, less its margins and the body's.
    const qreal room = std::max<qreal>(32, viewport()->width() - 2 * document()->documentMargin() - 24);
    // The size the page asked for, kept on the picture to grow back to.
    constexpr int kAskedWidth = QTextFormat::UserProperty + 1;
    constexpr int kAskedHeight = QTextFormat::UserProperty + 2;
    // New formats are collected during the walk and applied after it, because setCharFormat()
    // changes the very fragments the loop steps through.
    QList<std::pair<QTextFragment, QTextImageFormat>> changes;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            // Recorded before the first change of size; after that, image.width() holds the fitted
            // width and no longer tells what the page asked for.
            if (!image.hasProperty(kAskedWidth)) {
                qreal width = image.width();
                qreal height = image.height();
                if (width <= 0) {
                    const QImage picture =
                        document()->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
                    width = picture.width();
                    if (height <= 0)
                        height = picture.height();
                }
                image.setProperty(kAskedWidth, width);
                image.setProperty(kAskedHeight, height);
            }
            const qreal asked = image.doubleProperty(kAskedWidth);
            const qreal askedHeight = image.doubleProperty(kAskedHeight);
            // The page gave no width and no image could be read, so there is nothing to scale
            // from; the division below also needs a width above zero.
            if (asked <= 0)
                continue;
            const qreal width = std::min(asked, room);
            // Skipping also drops an asked size recorded just above. The next call can work it out
            // again, since the picture's width has not been changed.
            if (width == image.width())
                continue;
            image.setWidth(width);
            if (askedHeight > 0)
                image.setHeight(askedHeight * width / asked);
            changes.append({fragment, image});
        }
    }
    for (const auto &[fragment, image] : changes) {
        QTextCursor cursor(document());
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(image);
    }
}

// Places the engine's own contents, index and search widgets beside the page browser. A choice in
// any of them ends in ShowPage(), and the browser's sourceChanged then moves the contents
// selection along. The window does not own the engine.
THelpWindow::THelpWindow(QHelpEngine *engine, const QString &languageCode, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::THelpWindow>()), FEngine(engine)
{
    ui->setupUi(this);
    setWindowIcon(ProgramIcon());
    // An open help window does not keep the program running once the main
    // window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Needed before the first page is shown, or loadResource() would have no source for qthelp
    // addresses.
    ui->hbPage->SetEngine(engine);
    ui->btBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    ui->btForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    ui->btHome->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    // There is no history yet; the browser's backwardAvailable and forwardAvailable signals switch
    // the buttons from here on.
    ui->btBack->setEnabled(false);
    ui->btForward->setEnabled(false);

    QHelpContentWidget *contents = engine->contentWidget();
    ui->lyContents->addWidget(contents);
    QHelpIndexWidget *index = engine->indexWidget();
    ui->lyIndex->addWidget(index);
    QHelpSearchEngine *search = engine->searchEngine();
    ui->lySearch->addWidget(search->queryWidget());
    ui->lySearch->addWidget(search->resultWidget(), 1);

    connect(contents, &QHelpContentWidget::linkActivated, this, &THelpWindow::ShowPage);
    // One click opens an entry (activation alone asks for a double click on
    // most desktops); the page already shown is not opened again.
    connect(contents, &QHelpContentWidget::clicked, this, [this, engine](const QModelIndex &at) {
        const QHelpContentItem *item = engine->contentModel()->contentItemAt(at);
        if (item && item->url() != CurrentPage())
            ShowPage(item->url());
    });
    // The contents are few: all of them open, the page on show selected.
    connect(engine->contentModel(), &QHelpContentModel::contentsCreated, this, [this, contents] {
        contents->expandAll();
        // Qt Help builds the contents in the background, so a page may be on show before its entry
        // exists. This catches up on the selection that sourceChanged could not make.
        const QModelIndex at = contents->indexOf(CurrentPage());
        if (at.isValid())
            contents->setCurrentIndex(at);
    });
    connect(index, &QHelpIndexWidget::documentActivated, this,
            [this](const QHelpLink &document, const QString &) { ShowPage(document.url); });
    connect(index, &QHelpIndexWidget::documentsActivated, this,
            [this](const QList<QHelpLink> &documents, const QString &) {
                // A keyword with several pages opens the first one without asking; an empty list
                // does nothing.
                if (!documents.isEmpty())
                    ShowPage(documents.first().url);
            });
    connect(ui->eIndexFilter, &QLineEdit::textChanged, index,
            [index](const QString &text) { index->filterIndices(text); });
    connect(ui->eIndexFilter, &QLineEdit::returnPressed, index, &QHelpIndexWidget::activateCurrentItem);
    connect(search->queryWidget(), &QHelpSearchQueryWidget::search, this, [this, search] {
        // Must come before search(): the viewer marks a search as pending on this signal and
        // clears the mark when the search finishes. The other way round, a late mark could stay
        // set and make Shutdown() wait its full three seconds.
        emit searchRequested();
        search->search(search->queryWidget()->searchInput());
    });
    connect(search->resultWidget(), &QHelpSearchResultWidget::requestShowLink, this, &THelpWindow::ShowPage);

    connect(ui->btBack, &QToolButton::clicked, ui->hbPage, &QTextBrowser::backward);
    connect(ui->btForward, &QToolButton::clicked, ui->hbPage, &QTextBrowser::forward);
    connect(ui->btHome, &QToolButton::clicked, this, [this] { ShowContents(FHome); });
    connect(ui->hbPage, &QTextBrowser::backwardAvailable, ui->btBack, &QToolButton::setEnabled);
    connect(ui->hbPage, &QTextBrowser::forwardAvailable, ui->btForward, &QToolButton::setEnabled);
    connect(ui->hbPage, &QTextBrowser::sourceChanged, this, [contents](const QUrl &url) {
        // Keeps the selection in step after links, Back and Forward too. Setting the current index
        // is not a click, so the page is not opened again.
        const QModelIndex at = contents->indexOf(url);
        if (at.isValid())
            contents->setCurrentIndex(at);
    });

    // The second pane takes the extra width when the window grows. The sizes work as a ratio, two
    // parts to five, when they do not add up to the real width.
    ui->spHelp->setStretchFactor(1, 1);
    ui->spHelp->setSizes({280, 700});
    ApplyTexts(languageCode);
}

THelpWindow::~THelpWindow() = default;

void THelpWindow::ApplyTexts(const QString &languageCode)
{
    const THelpWindowTexts &texts = TextsFor(languageCode);
    setWindowTitle(QString::fromUtf8(texts.Title));
    // Tabs are looked up by their page widget, so reordering them in the form does not mix up the
    // captions.
    ui->pcNavigation->setTabText(ui->pcNavigation->indexOf(ui->tsContents), QString::fromUtf8(texts.Contents));
    ui->pcNavigation->setTabText(ui->pcNavigation->indexOf(ui->tsIndex), QString::fromUtf8(texts.Index));
    ui->pcNavigation->setTabText(ui->pcNavigation->indexOf(ui->tsSearch), QString::fromUtf8(texts.Search));
    ui->btBack->setText(QString::fromUtf8(texts.Back));
    ui->btForward->setText(QString::fromUtf8(texts.Forward));
    ui->btHome->setText(QString::fromUtf8(texts.Home));
    ui->eIndexFilter->setPlaceholderText(QString::fromUtf8(texts.Filter));
}

void THelpWindow::Raise()
{
    // Asked for from a modal dialog (the watermark editor), the help would be
    // blocked by it; it then opens modal itself, above the dialog, until closed.
    QWidget *modal = QApplication::activeModalWidget();
    const Qt::WindowModality wanted = modal && modal != this ? Qt::ApplicationModal : Qt::NonModal;
    // Qt applies a new modality only when a window is shown again, hence the hide(). A visible
    // window that only wants to be non-modal is left alone: opened over a dialog, it is itself the
    // active modal widget on the next request, and it stays modal until closed.
    if (windowModality() != wanted && !(isVisible() && wanted == Qt::NonModal)) {
        hide();
        setWindowModality(wanted);
    }
    if (!FPlaced) {
        // A small screen gets a smaller window, whole and centred on it.
        FPlaced = true;
        // Runs on the first call only, so later requests keep the size and place the user chose.
        // The screen is that of the active window, or else the primary one. An available area of
        // 1000 x 700 limits the window to 950 x 665.
        const QWidget *over = QApplication::activeWindow();
        if (const QScreen *screen = over ? over->screen() : QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            const QSize fitted = size().boundedTo(area.size() * 0.95);
            resize(fitted);
            move(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2));
        }
    }
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

// An invalid address leaves the current page in place but still brings the window forward.
void THelpWindow::ShowPage(const QUrl &url)
{
    if (url.isValid())
        ui->hbPage->setSource(url);
    Raise();
}

void THelpWindow::ShowContents(const QUrl &home)
{
    // Remembered for the Home button, which calls back into this method.
    FHome = home;
    ui->pcNavigation->setCurrentWidget(ui->tsContents);
    ShowPage(home);
}

void THelpWindow::Search(const QString &text)
{
    ui->pcNavigation->setCurrentWidget(ui->tsSearch);
    QHelpSearchEngine *search = FEngine->searchEngine();
    // Filled in by hand because this search does not start from the query widget; the user sees
    // the text and can refine it.
    search->queryWidget()->setSearchInput(text);
    // Before search(), for the same reason as in the query widget's handler.
    emit searchRequested();
    search->search(text);
    Raise();
}

QUrl THelpWindow::CurrentPage() const
{
    return ui->hbPage->source();
}
