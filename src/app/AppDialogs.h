// Every modal question, message and file dialog the main window shows goes
// through TAppDialogs, so tests can script the answers instead of blocking on
// a real dialog. TDesktopDialogs is the real one.
#pragma once

#include "i18n/MessageDialog.h"

#include <QString>
#include <QStringList>

class QWidget;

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
};

// "All images|*.jpg;*.png|All files|*.*" -> "All images (*.jpg *.png);;All files (*)".
QString QtFileFilter(const QString &catalogFilter);
