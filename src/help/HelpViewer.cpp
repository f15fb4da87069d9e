// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/HelpViewer.h"

#include "help/HelpContext.h"
#include "help/fmHelp.h"
#include "i18n/MessageDialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHelpEngine>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace {

// The keyword id of the help's first page (the table of contents' top).
const char kHomeId[] = "contents";

} // namespace

THelpViewer::THelpViewer(const QString &tempFolder, TLanguageSource language, QObject *parent)
    : QObject(parent), FFile(tempFolder), FLanguage(std::move(language))
{
    FFile.RemoveStale();
    FReportFailure = [](const QString &text) {
        ShowMessageDialog(QString(), text, TMsgDlgType::mtWarning, mbOK, mbOK);
    };
    qApp->installEventFilter(this);
}

THelpViewer::~THelpViewer()
{
    Shutdown();
}

QString THelpViewer::FailureText(const QString &reason) const
{
    // The help's own layer carries this one text in both languages of the help.
    const QString code = FLanguage ? FLanguage() : QString();
    const bool french = code.compare(QLatin1String("fr"), Qt::CaseInsensitive) == 0;
    QString text = french ? QStringLiteral("L'aide ne peut pas être affichée.")
                          : QStringLiteral("The help cannot be shown.");
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n") + reason;
    return text;
}

bool THelpViewer::OpenHelp()
{
    // A file we cannot write drops the request without a word, as a help
    // request that cannot be answered always has.
    if (!FFile.EnsureHelpFile(FLanguage ? FLanguage() : QString()))
        return false;
    if (FWindow)
        return true;

    FEngine = new QHelpEngine(FFile.CollectionPath(), this);
    FEngine->setReadOnly(false);
    const QString qch = FFile.Path();
    bool ready = FEngine->setupData();
    if (ready) {
        const QString space = QHelpEngineCore::namespaceName(qch);
        ready = !space.isEmpty() &&
                (FEngine->registeredDocumentations().contains(space) || FEngine->registerDocumentation(qch));
    }
    if (!ready) {
        // Qt Help keeps its collection in SQLite; without the driver (or any
        // other failure of the engine) no help window can be shown.
        const QString reason = FEngine->error();
        delete FEngine;
        FEngine = nullptr;
        if (FReportFailure)
            FReportFailure(FailureText(reason));
        return false;
    }
    QHelpSearchEngine *search = FEngine->searchEngine();
    connect(search, &QHelpSearchEngine::searchingFinished, this, [this] { FSearchPending = false; });
    search->scheduleIndexDocumentation();
    FWindow = new THelpWindow(FEngine, FFile.LanguageCode());
    connect(FWindow, &THelpWindow::searchRequested, this, [this] { FSearchPending = true; });
    FWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    return true;
}

QUrl THelpViewer::ContextPage(int context) const
{
    if (!FEngine)
        return {};
    const QString id = context == 0 ? QString::fromLatin1(kHomeId) : HelpContextId(context);
    const QList<QHelpLink> links = FEngine->documentsForIdentifier(id);
    return links.isEmpty() ? QUrl() : links.first().url;
}

bool THelpViewer::ShowContext(int context)
{
    if (!OpenHelp())
        return false;
    QUrl page = ContextPage(context);
    if (page.isEmpty())
        page = ContextPage(0);
    FWindow->ShowPage(page);
    return true;
}

bool THelpViewer::ShowTableOfContents()
{
    if (!OpenHelp())
        return false;
    FWindow->ShowContents(ContextPage(0));
    return true;
}

bool THelpViewer::ShowSearch(const QString &text)
{
    if (!OpenHelp())
        return false;
    FWindow->Search(text);
    return true;
}

QUrl THelpViewer::CurrentPage() const
{
    return FWindow ? FWindow->CurrentPage() : QUrl();
}

void THelpViewer::Shutdown()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // A search that has been asked for must have ended before the engine
    // goes: Qt Help's searcher waits for its thread only in its base class's
    // destructor, and a thread that has not reached its work by then calls a
    // pure virtual function. Indexing has no such trap; it is cancelled.
    if (FEngine) {
        FEngine->searchEngine()->cancelIndexing();
        QDeadlineTimer deadline(3000);
    while (FSearchPending && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // The engine goes first: it owns the contents, index and search widgets
    // that sit in the window, and holds the collection and the index open.
    delete FEngine;
    FEngine = nullptr;
    delete FWindow;
    FWindow = nullptr;
    FFile.RemoveAtExit();
}

int THelpViewer::HelpContextOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QVariant value = w->property(kHelpContextProperty);
        if (value.isValid() && value.toInt() > 0)
            return value.toInt();
    }
    return 0;
}

bool THelpViewer::eventFilter(QObject *watched, QEvent *event)
{
    // F1 in a widget with a help context asks for that context. The key is
    // taken at its shortcut-override stage, before a window's own F1 shortcut
    // (the main window's "Main window" entry) can claim it.
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && watched->isWidgetType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            const int context = HelpContextOf(static_cast<QWidget *>(watched));
            if (context > 0) {
                if (type == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                if (!key->isAutoRepeat())
                    ShowContext(context);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
