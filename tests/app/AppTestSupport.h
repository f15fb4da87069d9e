// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the window tests: dialogs that answer from a script and
// record what they were asked, small image files, and a shown main window
// with its own configuration path and English texts.
#pragma once

#include "app/AppDialogs.h"
#include "app/fmMain.h"
#include "app/fmResults.h"
#include "i18n/LanguageManager.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>

struct TAskedMessage {
    QString Title;
    QString Text;
    TMsgDlgType Kind;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Default;
};

class TScriptedDialogs : public TAppDialogs {
public:
    // Answers given to Message in order; when none is left, the default
    // button (OK for messages without one).
    std::deque<TMsgDlgBtn> Answers;
    QList<TAskedMessage> Asked;
    QStringList Errors;
    QStringList FilesToOpen;
    QString FileToOpen, FileToSave, Folder;
    // Runs while a message is up (a modal dialog's nested loop).
    std::function<void(const QString &text)> OnMessage;
    // The results windows shown, and a look at each while it is up.
    QList<TResults> Results;
    std::function<void(TResultsWindow &window)> OnResults;

    TMsgDlgBtn Message(QWidget *, const QString &title, const QString &text, TMsgDlgType kind,
                       TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override
    {
        Asked.append({title, text, kind, buttons, defaultButton});
        if (OnMessage)
            OnMessage(text);
        if (!Answers.empty()) {
            const TMsgDlgBtn answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        return defaultButton ? defaultButton : mbOK;
    }
    void ErrorBox(QWidget *, const QString &text) override { Errors.append(text); }
    void ShowResults(QWidget *, TResultsWindow &window) override
    {
        Results.append(window.Results());
        if (OnResults)
            OnResults(window);
    }
    QStringList OpenFiles(QWidget *, const QString &, const QString &) override { return FilesToOpen; }
    QString OpenFile(QWidget *, const QString &, const QString &) override { return FileToOpen; }
    QString SaveFile(QWidget *, const QString &, const QString &, const QString &) override { return FileToSave; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return Folder; }
};

inline QString WriteImage(const QString &path, int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    image.save(path);
    return path;
}

// A main window as the program shows it, with the English texts applied.
struct TShownWindow {
    QTemporaryDir Dir;
    TScriptedDialogs Dialogs;
    TLanguageManager Languages{QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel")};
    std::unique_ptr<TBrimzelMain> Window;

    TShownWindow()
    {
        TMainWindowOptions options;
        options.MainConfPath = Dir.filePath(QStringLiteral("configuration.xml"));
        options.Dialogs = &Dialogs;
        Window = std::make_unique<TBrimzelMain>(Languages, options);
        Window->show();
        QCoreApplication::processEvents();
        Languages.SetLanguageCode(QStringLiteral("en"));
    }
    ~TShownWindow()
    {
        Window->hide();
        Window.reset();
    }
    QString File(const QString &name) const { return Dir.filePath(name); }
};
