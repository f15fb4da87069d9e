// SPDX-License-Identifier: GPL-3.0-or-later
// The program's help viewer: answers help requests (a context number, the
// table of contents, F1 in a widget that carries a help context) by writing
// the help file of the run when needed and showing it in the help window.
// The main window owns the one viewer of the program; it installs itself as
// the application's event filter for F1 and finds the context of the widget
// with the focus through the "HelpContext" property (HelpContext.h).
#pragma once

#include "help/HelpFile.h"

#include <QObject>
#include <QUrl>

#include <functional>

class QHelpEngine;
class QWidget;
class THelpWindow;

class THelpViewer : public QObject {
    Q_OBJECT
public:
    // The interface language at the moment of a request.
    using TLanguageSource = std::function<QString()>;
    // Tells the user that help cannot be shown (the text is ready to show).
    using TFailureReporter = std::function<void(const QString &text)>;

    // `tempFolder` is this instance's own temporary folder
    // (InstanceTempFolder()). Removes a help file an earlier run left there.
    THelpViewer(const QString &tempFolder, TLanguageSource language, QObject *parent = nullptr);
    // Shutdown().
    ~THelpViewer() override;

    // Shows the page of a help context (1000, 1001, 1002); an unknown number
    // shows the first page. False when the request was dropped.
    bool ShowContext(int context);
    // Shows the first page with the contents in front ("Summary", F2).
    bool ShowTableOfContents();
    // Shows the search tab with the results for `text`.
    bool ShowSearch(const QString &text);

    // At program end: closes the help window and removes the help file when
    // this run wrote one. Safe to call twice.
    void Shutdown();

    const THelpFile &HelpFile() const { return FFile; }
    // The help window, once help has been shown; else null.
    THelpWindow *Window() const { return FWindow; }
    // The page on show (empty before the first request).
    QUrl CurrentPage() const;
    // The address of a context's page in the open help (empty when unknown).
    QUrl ContextPage(int context) const;

    // The default shows a warning dialog.
    void SetFailureReporter(TFailureReporter reporter) { FReportFailure = std::move(reporter); }

    // The help context of `widget`: its own "HelpContext" property or the
    // nearest parent's; 0 when none has one.
    static int HelpContextOf(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Writes the help file when needed and opens it in the engine and window.
    bool OpenHelp();
    QString FailureText(const QString &reason) const;

    THelpFile FFile;
    TLanguageSource FLanguage;
    TFailureReporter FReportFailure;
    QHelpEngine *FEngine = nullptr;
    THelpWindow *FWindow = nullptr;
    bool FSearchPending = false; // a search was asked for and has not ended
};
