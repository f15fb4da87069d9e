// SPDX-License-Identifier: GPL-3.0-or-later
// The help window: contents, index and full-text search of one Qt Help file on
// the left, the page on the right. One window lives for the whole run; its
// texts follow the language of the help it shows.
#pragma once

#include <QTextBrowser>
#include <QWidget>

#include <memory>

class QHelpEngine;
namespace Ui {
class THelpWindow;
}

// Shows pages of the help engine; links that leave the help (web pages,
// mail) go to the desktop's programs instead.
class THelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit THelpBrowser(QWidget *parent = nullptr);
    void SetEngine(QHelpEngine *engine) { FEngine = engine; }
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Pictures wider than the page shrink to its width, keeping their ratio.
    void FitImages();

    QHelpEngine *FEngine = nullptr;
    QUrl FLoading; // the page being loaded: relative addresses start there
};

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    // `engine` outlives the window. `languageCode` is the help's language.
    THelpWindow(QHelpEngine *engine, const QString &languageCode, QWidget *parent = nullptr);
    ~THelpWindow() override;

    // Shows `url` (a qthelp: address), raising the window.
    void ShowPage(const QUrl &url);
    // The home page: the help's first page, with the contents tab in front.
    void ShowContents(const QUrl &home);
    // Puts the search tab in front and runs a search for `text`.
    void Search(const QString &text);
    // The page on show.
    QUrl CurrentPage() const;

signals:
    // A full-text search was handed to the search engine.
    void searchRequested();

private:
    void ApplyTexts(const QString &languageCode);
    void Raise();

    std::unique_ptr<Ui::THelpWindow> ui;
    QHelpEngine *FEngine;
    QUrl FHome;
    bool FPlaced = false; // sized to the screen at the first showing
};
