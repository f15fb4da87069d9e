// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal question, message and file dialog the main window shows goes
// through TAppDialogs, so tests can script the answers instead of blocking on
// a real dialog. TDesktopDialogs is the real one.
#pragma once

#include "batch/BatchRun.h"
#include "i18n/MessageDialog.h"

#include <QString>
#include <QStringList>

class QWidget;
class TResultsWindow;

class TAppDialogs {
public:
    virtual ~TAppDialogs() = default;

    // A catalog message with its buttons; returns the button pressed.
    virtual TMsgDlgBtn Message(QWidget *parent, const QString &title, const QString &text, TMsgDlgType kind,
                               TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) = 0;
    // The program's error box for an error no handler caught.
    virtual void ErrorBox(QWidget *parent, const QString &text) = 0;

    // `filter` is in the catalogs' form: "Description|*.a;*.b|Other|*.*".
    // Empty results mean the user cancelled.
    virtual QStringList OpenFiles(QWidget *parent, const QString &title, const QString &filter) = 0;
    virtual QString OpenFile(QWidget *parent, const QString &title, const QString &filter) = 0;
    // Appends `defaultSuffix` to a name without one and asks before replacing.
    virtual QString SaveFile(QWidget *parent, const QString &title, const QString &filter,
                             const QString &defaultSuffix) = 0;
    virtual QString ChooseFolder(QWidget *parent, const QString &title, const QString &startFolder) = 0;

    // The results window (dry run, run report), shown modally.
    virtual void ShowResults(QWidget *parent, TResultsWindow &window);

    // The folder the file dialogs open in: where the user last chose a file.
    virtual QString LastFolder() const { return QString(); }
    virtual void SetLastFolder(const QString &folder) { Q_UNUSED(folder); }
};

class TDesktopDialogs : public TAppDialogs {
public:
    TMsgDlgBtn Message(QWidget *parent, const QString &title, const QString &text, TMsgDlgType kind,
                       TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
    void ErrorBox(QWidget *parent, const QString &text) override;
    QStringList OpenFiles(QWidget *parent, const QString &title, const QString &filter) override;
    QString OpenFile(QWidget *parent, const QString &title, const QString &filter) override;
    QString SaveFile(QWidget *parent, const QString &title, const QString &filter,
                     const QString &defaultSuffix) override;
    QString ChooseFolder(QWidget *parent, const QString &title, const QString &startFolder) override;
    QString LastFolder() const override { return FLastFolder; }
    void SetLastFolder(const QString &folder) override { FLastFolder = folder; }

private:
    // Remembers the folder of a chosen file or folder.
    void Remember(const QString &path, bool isFolder);
    QString FLastFolder;
};

// Passes every call on to another TAppDialogs and counts the dialogs that are
// up, so the window knows when it is inside one (a hand-off then waits).
class TTrackedDialogs : public TAppDialogs {
public:
    explicit TTrackedDialogs(TAppDialogs &inner) : FInner(inner) {}
    int OpenCount() const { return FOpen; }

    TMsgDlgBtn Message(QWidget *parent, const QString &title, const QString &text, TMsgDlgType kind,
                       TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override
    {
        const TOpen open(FOpen);
        return FInner.Message(parent, title, text, kind, buttons, defaultButton);
    }
    void ErrorBox(QWidget *parent, const QString &text) override
    {
        const TOpen open(FOpen);
        FInner.ErrorBox(parent, text);
    }
    QStringList OpenFiles(QWidget *parent, const QString &title, const QString &filter) override
    {
        const TOpen open(FOpen);
        return FInner.OpenFiles(parent, title, filter);
    }
    QString OpenFile(QWidget *parent, const QString &title, const QString &filter) override
    {
        const TOpen open(FOpen);
        return FInner.OpenFile(parent, title, filter);
    }
    QString SaveFile(QWidget *parent, const QString &title, const QString &filter,
                     const QString &defaultSuffix) override
    {
        const TOpen open(FOpen);
        return FInner.SaveFile(parent, title, filter, defaultSuffix);
    }
    QString ChooseFolder(QWidget *parent, const QString &title, const QString &startFolder) override
    {
        const TOpen open(FOpen);
        return FInner.ChooseFolder(parent, title, startFolder);
    }
    void ShowResults(QWidget *parent, TResultsWindow &window) override
    {
        const TOpen open(FOpen);
        FInner.ShowResults(parent, window);
    }
    QString LastFolder() const override { return FInner.LastFolder(); }
    void SetLastFolder(const QString &folder) override { FInner.SetLastFolder(folder); }

private:
    struct TOpen {
        explicit TOpen(int &count) : Count(count) { ++Count; }
        ~TOpen() { --Count; }
        TOpen(const TOpen &) = delete;
        TOpen &operator=(const TOpen &) = delete;
        int &Count;
    };
    TAppDialogs &FInner;
    int FOpen = 0;
};

// "All images|*.jpg;*.png|All files|*.*" -> "All images (*.jpg *.png);;All files (*)".
QString QtFileFilter(const QString &catalogFilter);

// The run's "file exists" question: Yes, No, Cancel, No to all, Yes to all,
// with No as the default so Enter keeps the file. Any other way out of the
// dialog counts as No.
inline constexpr TMsgDlgBtn kExistsDefaultButton = mbNo;
TMsgDlgButtons ExistsQuestionButtons();
TExistsAnswer AskExistsQuestion(TAppDialogs &dialogs, QWidget *parent, const QString &question);
