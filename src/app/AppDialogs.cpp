#include "app/AppDialogs.h"

#include <QFileDialog>

QString QtFileFilter(const QString &catalogFilter)
{
    const QStringList parts = catalogFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // "*.*" means every file; Qt's "*" also matches names without a dot.
        for (QString &pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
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

QStringList TDesktopDialogs::OpenFiles(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, title, QString(), QtFileFilter(filter), nullptr,
                                         QFileDialog::ReadOnly);
}

QString TDesktopDialogs::OpenFile(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), QtFileFilter(filter), nullptr,
                                        QFileDialog::ReadOnly);
}

QString TDesktopDialogs::SaveFile(QWidget *parent, const QString &title, const QString &filter,
                                  const QString &defaultSuffix)
{
    QFileDialog dialog(parent, title, QString(), QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString TDesktopDialogs::ChooseFolder(QWidget *parent, const QString &title, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}
