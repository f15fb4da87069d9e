// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDialogs.h"

#include "app/fmResults.h"

#include <QFileDialog>
#include <QFileInfo>

// Puts Qt's file, folder and message dialogs behind the TAppDialogs interface. Each file dialog
// converts its catalog filter through QtFileFilter and opens in FLastFolder. A choice that is not
// empty goes through Remember, which moves FLastFolder, so the next dialog starts where this one
// ended; a cancelled one leaves it alone. AskExistsQuestion calls only the abstract interface, so
// it works the same with scripted answers as with the desktop dialogs.
QString QtFileFilter(const QString &catalogFilter)
{
    const QStringList parts = catalogFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Descriptions and pattern lists alternate, so the loop steps by pairs. A last description
    // without patterns is dropped: "A|*.a|B" gives only "A (*.a)". An empty filter splits into one
    // part and gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // "*.*" means every file; Qt's "*" also matches names without a dot.
        for (QString &pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        // Both values go into one arg() call, so a "%1" or "%2" inside a description is not
        // replaced a second time.
        filters.append(QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' '))));
    }
    return filters.join(QStringLiteral(";;"));
}

TMsgDlgBtn TDesktopDialogs::Message(QWidget *parent, const QString &title, const QString &text, TMsgDlgType kind,
                                    TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    return ShowMessageDialog(title, text, kind, buttons, defaultButton, {}, parent);
}

void TDesktopDialogs::ErrorBox(QWidget *parent, const QString &text)
{
    ShowErrorBox(text, parent);
}

// Keeps the old folder when the path is empty, so callers can pass a cancelled result straight in.
// A file "/a/b.jpg" stores "/a"; a folder "/a/b" is stored as it is.
void TDesktopDialogs::Remember(const QString &path, bool isFolder)
{
    if (!path.isEmpty())
        FLastFolder = isFolder ? path : QFileInfo(path).absolutePath();
}

QStringList TDesktopDialogs::OpenFiles(QWidget *parent, const QString &title, const QString &filter)
{
    const QStringList files = QFileDialog::getOpenFileNames(parent, title, FLastFolder, QtFileFilter(filter),
                                                            nullptr, QFileDialog::ReadOnly);
    // constFirst() needs a non-empty list, so the cancelled case has to be caught here and not in
    // Remember.
    if (!files.isEmpty())
        Remember(files.constFirst(), false);
    return files;
}

QString TDesktopDialogs::OpenFile(QWidget *parent, const QString &title, const QString &filter)
{
    const QString file =
        QFileDialog::getOpenFileName(parent, title, FLastFolder, QtFileFilter(filter), nullptr, QFileDialog::ReadOnly);
    Remember(file, false);
    return file;
}

QString TDesktopDialogs::SaveFile(QWidget *parent, const QString &title, const QString &filter,
                                  const QString &defaultSuffix)
{
    // The static getSaveFileName takes no default suffix, so this needs a dialog object with its
    // properties set before exec().
    QFileDialog dialog(parent, title, FLastFolder, QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user type the name of a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    Remember(dialog.selectedFiles().constFirst(), false);
    return dialog.selectedFiles().constFirst();
}

QString TDesktopDialogs::ChooseFolder(QWidget *parent, const QString &title, const QString &startFolder)
{
    // The box's folder when it names one, else where the user last was.
    const QString start = QFileInfo(startFolder).isDir() ? startFolder : FLastFolder;
    const QString folder = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    // The chosen folder itself becomes the next starting point, not its parent.
    Remember(folder, true);
    return folder;
}

void TAppDialogs::ShowResults(QWidget *parent, TResultsWindow &window)
{
    Q_UNUSED(parent);
    window.exec();
}

TMsgDlgButtons ExistsQuestionButtons()
{
    return mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll;
}

TExistsAnswer AskExistsQuestion(TAppDialogs &dialogs, QWidget *parent, const QString &question)
{
    switch (dialogs.Message(parent, MessageDialogCaption(TMsgDlgType::mtConfirmation), question,
                            TMsgDlgType::mtConfirmation, ExistsQuestionButtons(), kExistsDefaultButton)) {
    case mbYes:
        return eaYes;
    case mbCancel:
        return eaCancel;
    case mbNoToAll:
        return eaNoToAll;
    case mbYesToAll:
        return eaYesToAll;
    // mbNo has no case of its own and lands here too.
    default:
        return eaNo;
    }
}
