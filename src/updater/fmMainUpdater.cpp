// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/fmMainUpdater.h"

#include "ui_fmMainUpdater.h"

#include "i18n/DialogTexts.h"
#include "i18n/LangVCL.h"
#include "i18n/LanguageManager.h"
#include "i18n/TextFormat.h"
#include "i18n/UpdaterConsts.h"
#include "platform/FileReplace.h"
#include "platform/InstanceLock.h"
#include "platform/ShellOpen.h"
#include "update/UpdateProtocol.h"
#include "updater/UpdaterDialogs.h"

#include <algorithm>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// The resizer's single-instance lock, which the updater waits for.
const char kResizerLockName[] = "Brimzel";
const char kLanguageResources[] = ":/langs/freshen";

// Design-time geometry of the details box: its height and the step each
// optional line adds; the optional lines' tops.
constexpr int kDetailsHeight = 81;
constexpr int kDetailsLineStep = 21;
constexpr int kDetailsMinWidth = 208;
constexpr int kDetailsMaxWidth = 320;

// Looked up again at each call, so the text follows the loaded language. btStartStopClick compares
// the button's caption with these same texts.
QString Msg(const char *key)
{
    return UpdaterConsts::Text(QString::fromLatin1(key));
}

// The updater's display form of a version: "1.0.4 Build: 281".
QString DisplayVersion(const QString &version)
{
    const qsizetype dot = version.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? QString() : version.left(dot)) + QLatin1Char(' ') + Msg("msg_Build") + QLatin1Char(' ')
        + version.mid(dot + 1);
}

} // namespace

QString TfmMainUpdater::UpdateLockName(const QString &programFile)
{
    // The canonical path is empty when the file does not exist; the absolute path then stands in.
    // Hashing turns a path of any length, slashes included, into 32 hex digits that fit in a lock
    // name.
    const QFileInfo info(programFile);
    const QString canonical = info.canonicalFilePath();
    const QString file = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    return QStringLiteral("freshen-")
        + QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(file), QCryptographicHash::Md5).toHex());
}

TfmMainUpdater::TfmMainUpdater(TUpdaterOptions options, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfmMainUpdater>()), FOptions(std::move(options)),
      FLink(std::make_shared<TDownloadLink>())
{
    ui->setupUi(this);
    // Set before any worker can exist, since workers reach the window through this link only.
    FLink->Ui = this;
    // Must be settled before FormCreate, which derives the hand-off, release notes and download
    // paths from it.
    if (FOptions.ProgramPath.isEmpty())
        FOptions.ProgramPath = QCoreApplication::applicationFilePath();
    // From here on Dialogs is never null, which the accessor Dialogs() relies on when it
    // dereferences it. FOwnDialogs keeps the fallback alive as long as the window; a caller's
    // object must outlive the window by itself.
    if (!FOptions.Dialogs) {
        FOwnDialogs = std::make_unique<TDesktopUpdaterDialogs>();
        FOptions.Dialogs = FOwnDialogs.get();
    }
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(250);
    connect(Timer, &QTimer::timeout, this, &TfmMainUpdater::TimerTimer);
    connect(ui->btStartStop, &QPushButton::clicked, this, &TfmMainUpdater::btStartStopClick);
    connect(ui->btQuit, &QPushButton::clicked, this, &TfmMainUpdater::btQuitClick);
    // Labels have no clicked signal, so eventFilter turns mouse releases on these two into clicks.
    ui->lMail->installEventFilter(this);
    ui->lWebPage->installEventFilter(this);
    QFont notesFont = ui->reInfoVersion->font();
    notesFont.setPixelSize(13);
    ui->reInfoVersion->setFont(notesFont);
    FormCreate();
    // Centred on the desktop.
    if (const QScreen *desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
}

TfmMainUpdater::~TfmMainUpdater()
{
    // FormDestroy: a worker still running must find no window any more.
    FLink->Ui = nullptr;
    // Ui, cleared on this thread, stops steps that are already queued; Alive is atomic because the
    // worker reads it from its own thread.
    FLink->Alive = false;
    QFile::remove(sINIFile);
    QFile::remove(sDIZFile);
}

TUpdaterDialogs &TfmMainUpdater::Dialogs()
{
    return *FOptions.Dialogs;
}

void TfmMainUpdater::FormCreate()
{
    // Nothing is under way yet, so the window may close; btStartStopClick takes this back while it
    // works.
    FReadyToClose = true;
    sINIFile = HandOffFilePath(FOptions.ProgramPath);
    sDIZFile = ReleaseNotesFilePath(FOptions.ProgramPath);
    FConf = ReadHandoffFile(sINIFile);

    // One updater at a time per program file: a second one (a second "Check
    // now" while the first waits) would download over the first one's file
    // and replace the program behind its back. A lock that cannot be had at
    // all (no runtime folder) does not stop an update.
    FUpdateLock = std::make_unique<TInstanceLock>(UpdateLockName(FConf.OldFilePath), FOptions.RuntimeFolder);
    // A failed TryAcquire alone does not block: only a lock that is really held by another updater
    // does.
    FBlocked = !FUpdateLock->TryAcquire()
               && TInstanceLock::IsLockHeld(UpdateLockName(FConf.OldFilePath), FUpdateLock->Folder());

    FLanguages = std::make_unique<TLanguageManager>(QFileInfo(FOptions.ProgramPath).absolutePath(),
                                                    QString::fromLatin1(kLanguageResources));
    // Connected before the language code is set, so that a change signalled by that call already
    // loads the texts used below.
    connect(FLanguages.get(), &TLanguageManager::languageChanged, this, &TfmMainUpdater::LanguageChanged);
    FLanguages->SetLanguageCode(FConf.Language);

    // Whole KiB, rounded down: 2047 bytes show as 1.
    FConf.FileSizeStr = QString::number(FConf.FileSize / 1024);
    ui->lActualVer->setText(FormatText(Msg("msg_ActualVer"), {DisplayVersion(FConf.ActualVer)}));
    ui->lNewVer->setText(FormatText(Msg("msg_NewVer"), {DisplayVersion(FConf.NewVer)}));
    ui->lSizeDown->setText(Msg("msg_Size") + QLatin1Char(' ') + FConf.FileSizeStr + QStringLiteral(" Ko"));
    LayOutDetails();
    ShowReleaseNotes();

    // The caption set here matches no branch of btStartStopClick, so even with UpdateAtRun set the
    // timer's click starts no download for equal versions.
    if (FConf.ActualVer == FConf.NewVer) {
        UpToDateInfos();
        ui->btStartStop->setText(Msg("msg_UpToDate"));
        ui->btStartStop->setToolTip(Msg("msg_UpToDate"));
        SetStatus(Msg("msg_UpToDate"));
    }
    FConf.AppName = QFileInfo(FOptions.ProgramPath).fileName();
    // Both names come from the updater's own path and replace whatever the hand-off file gave.
    // NewApp must be set before a download starts, as the worker takes its own copy of FConf.
    FConf.NewApp = DownloadFilePath(FOptions.ProgramPath);
    if (FBlocked) {
        ui->btStartStop->setEnabled(false);
        SetStatus(Msg("msg_UpdateRunning"));
    }
}

void TfmMainUpdater::LanguageChanged()
{
    // The message tables are reloaded first, because the two titles below are read from them
    // through Msg.
    UpdaterConsts::ReloadMessages(*FLanguages);
    DialogTexts::ReloadDialogTexts(*FLanguages);
    FLanguages->ClearConstants();
    // A failure is only reported on stderr; the window carries on with the texts it has.
    if (!LangVCL(*FLanguages, this)) {
        std::fprintf(stderr, "freshen: %s (%s): %s\n", qPrintable(FLanguages->LanguageName()),
                     qPrintable(FLanguages->LanguageCode()), qPrintable(FLanguages->LastError()));
    }
    ui->gbInfos->setTitle(Msg("msg_InfoVer"));
    ui->gbDetails->setTitle(Msg("msg_Details"));
}

// The optional lines of the details box: each shown line makes the box 21 px
// taller, and the lines below a hidden one move up into its place.
void TfmMainUpdater::LayOutDetails()
{
    // Grows with the lines shown: 81 with no optional line, 123 with two and 144 with all three.
    int height = kDetailsHeight;
    const bool author = !FConf.Author.isEmpty();
    const bool mail = !FConf.Mail.isEmpty();
    const bool web = !FConf.WebPage.isEmpty();
    if (author) {
        ui->lAuthor->setText(FormatText(Msg("msg_Author"), {FConf.Author}));
        ui->lAuthor->setToolTip(FConf.Author);
        ui->lAuthor->show();
        height += kDetailsLineStep;
    }
    if (mail) {
        ui->lMail->setText(FormatText(Msg("msg_Mail"), {FConf.Mail}));
        ui->lMail->setToolTip(FConf.Mail);
        ui->lMail->show();
        height += kDetailsLineStep;
        if (!author)
            ui->lMail->move(ui->lMail->x(), ui->lAuthor->y());
    }
    if (web) {
        // This label keeps its own caption; the address appears only in the tooltip and is opened
        // by lWebPageClick.
        ui->lWebPage->setToolTip(FConf.WebPage);
        ui->lWebPage->show();
        height += kDetailsLineStep;
        // Moves up 20 px for each hidden line above it, so 40 px when both author and mail are
        // missing.
        int top = ui->lWebPage->y();
        if (!mail)
            top -= 20;
        if (!author)
            top -= 20;
        ui->lWebPage->move(ui->lWebPage->x(), top);
    }
    // The box grows to its widest line up to a bound: a longer line (a long
    // address from the server) is shortened in the middle, whole in its
    // tooltip, so the box never widens the window under the release notes.
    int width = kDetailsMinWidth;
    for (QLabel *label : {ui->lActualVer, ui->lNewVer, ui->lSizeDown, ui->lAuthor, ui->lMail, ui->lWebPage}) {
        label->adjustSize();
        // The space left inside the widest box, less a right margin of 10: a label at x = 10 gets
        // 300 px.
        const int room = kDetailsMaxWidth - label->x() - 10;
        if (label->width() > room) {
            const QString full = label->text();
            label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, room));
            // Author, mail and web page already carry their bare value as tooltip, which is kept;
            // the other labels get their full line.
            if (label->toolTip().isEmpty())
                label->setToolTip(full);
            label->adjustSize();
            // The shortened text plus the label's own margins may still exceed the room, so the
            // width is capped again. This keeps the box within kDetailsMaxWidth.
            label->resize(std::min(label->width(), room), label->height());
        }
        width = qMax(width, label->x() + label->width() + 10);
    }
    // Possible only once the final width is known. Equal margins on both sides make the whole row
    // react to the mouse: at x = 10 in a box of 208 the label is 188 wide.
    ui->lWebPage->resize(width - 2 * ui->lWebPage->x(), ui->lWebPage->height());
    ui->gbDetails->setFixedSize(width, height);
}

void TfmMainUpdater::ShowReleaseNotes()
{
    if (!QFileInfo::exists(sDIZFile))
        return;
    QString text = ReadReleaseNotes(sDIZFile).join(QLatin1Char('\n'));
    // The notes may hold apostrophes escaped with a backslash; they are shown as plain ones.
    text.replace(QLatin1String("\\'"), QLatin1String("'"));
    QTextEdit *notes = ui->reInfoVersion;
    notes->clear();
    QTextCursor cursor(notes->document());
    const QColor textColour = notes->palette().color(QPalette::Text);
    bool first = true;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QTextCharFormat format;
        // A heading needs the word and a space, in any letter case: "Version 1.2" is one,
        // "Versions" is not.
        if (line.toLower().startsWith(QLatin1String("version "))) {
            format.setFontPointSize(12);
            format.setFontWeight(QFont::Bold);
            format.setForeground(Qt::blue);
        } else {
            format.setFontPointSize(10);
            format.setFontWeight(QFont::Normal);
            format.setForeground(textColour);
        }
        // A cleared document already has one block, so a new one is added only between lines;
        // otherwise the notes would begin with an empty line.
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.setCharFormat(format);
        cursor.insertText(line, format);
    }
}

void TfmMainUpdater::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TfmMainUpdater::FormShow()
{
    // The first work waits 250 ms, so the window is on screen before a dialog or a download
    // begins.
    Timer->start();
}

void TfmMainUpdater::TimerTimer()
{
    // The timer repeats by default. It is stopped before events are processed or a dialog opens,
    // since a second tick during those would run this method again.
    Timer->stop();
    if (ui->reInfoVersion->document()->blockCount() > 1)
        ui->reInfoVersion->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    raise();
    activateWindow();
    if (FBlocked) {
        // Tells the user why and ends; nothing was downloaded or changed.
        Dialogs().Message(this, DialogTexts::Text(QStringLiteral("lng_MsgDlgInformation")), Msg("msg_UpdateRunning"),
                          TMsgDlgType::mtInformation, mbOK, mbOK);
        // Passes closeEvent, because a blocked window never clears FReadyToClose.
        close();
        return;
    }
    if (FConf.UpdateAtRun) {
        // Cleared before the click, so showing the window again, which restarts the timer, starts
        // no second update.
        FConf.UpdateAtRun = false;
        btStartStopClick();
    }
}

// The button's caption is the state of the window: Start, Stop or Restart decides what a click
// does, and any other caption does nothing. Code that changes the caption therefore changes the
// next action too.
void TfmMainUpdater::btStartStopClick()
{
    if (FBlocked)
        return;
    const QString caption = ui->btStartStop->text();
    if (caption == Msg("msg_btStart")) {
        // Closing is refused while the earlier file is checked and perhaps installed below, as
        // MakeUpdate processes events and opens dialogs on this thread.
        FReadyToClose = false;
        ui->btStartStop->setText(Msg("msg_btStop"));
        ui->btQuit->setEnabled(false);
        // A download an earlier attempt kept: taken to a private name before
        // its digest is read, so the bytes checked are the bytes installed.
        TDownloadedFile earlier = TDownloadedFile::TakeOver(FConf.NewApp);
        // A matching digest skips the download altogether. With no earlier file, or one that
        // differs, the remains are dropped before the worker starts.
        if (earlier.IsOpen() && earlier.Md5Hex() == FConf.FileMD5) {
            MakeUpdate(earlier);
        } else {
            earlier.Discard();
            Download = new TTDown(FConf, FLink);
        }
        // Reached as soon as the worker has been created, not when it ends, so the window may be
        // closed during a download.
        FReadyToClose = true;
    } else if (caption == Msg("msg_btStop")) {
        // This only asks. The caption and the buttons change later, when the worker's
        // CancelledStep runs. Download is a QPointer and turns null once the worker is deleted.
        if (Download)
            Download->requestInterruption();
    } else if (caption == Msg("msg_Restart")) {
        // The result of the start is not looked at; the updater closes either way.
        if (FOptions.StartProgram)
            FOptions.StartProgram(FConf.OldFilePath);
        else
            QProcess::startDetached(FConf.OldFilePath, {}, QFileInfo(FConf.OldFilePath).absolutePath());
        close();
    }
}

void TfmMainUpdater::btQuitClick()
{
    close();
}

void TfmMainUpdater::closeEvent(QCloseEvent *event)
{
    // The Quit button and the window's own close control both end up here.
    if (FReadyToClose)
        event->accept();
    else
        event->ignore();
}

void TfmMainUpdater::lMailClick()
{
    ShellOpen(QUrl(QStringLiteral("mailto:") + FConf.Mail));
}

void TfmMainUpdater::lWebPageClick()
{
    ShellOpen(QUrl(FConf.WebPage));
}

bool TfmMainUpdater::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lWebPage && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        // LabelMouseEnter / LabelMouseLeave
        QFont font = ui->lWebPage->font();
        // One branch serves both events: entering sets the underline, leaving removes it.
        font.setUnderline(event->type() == QEvent::Enter);
        ui->lWebPage->setFont(font);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui->lMail)
            lMailClick();
        else if (watched == ui->lWebPage)
            lWebPageClick();
    }
    // The base class returns false, so the labels still receive the events looked at here.
    return QWidget::eventFilter(watched, event);
}

void TfmMainUpdater::SetStatus(const QString &text)
{
    ui->lProgress->setText(Msg("msg_StateUpdate") + QLatin1Char(' ') + text);
    if (FOptions.EchoStatus)
        std::fprintf(stderr, "freshen: %s\n", qPrintable(ui->lProgress->text()));
}

// Runs on the user-interface thread, for a finished download or directly from btStartStopClick. A
// wrong digest or a failed installation discards the file, Cancel keeps it, and every one of these
// ends allows closing again.
void TfmMainUpdater::MakeUpdate(TDownloadedFile &file)
{
    // Disabled because the event processing below could otherwise deliver a click in the middle of
    // the installation.
    ui->btStartStop->setEnabled(false);
    SetStatus(Msg("msg_CheckMD5"));

    // The digest decides; the announced size only bounded the download.
    if (file.Md5Hex() != FConf.FileMD5) {
        // ResetInfos leaves the status line alone, so the reason stays readable after the controls
        // are reset.
        SetStatus(Msg("msg_ErrMD5"));
        ResetInfos();
        file.Discard();
        FReadyToClose = true;
        return;
    }

    SetStatus(Msg("msg_CheckIfRun"));
    bool abandoned = false;
    // The lock is tested again after each OK, so confirming while the resizer still runs brings
    // the question back. Only Cancel or a released lock ends the loop; if the resizer is not
    // running, nothing is asked.
    while (!abandoned && TInstanceLock::IsLockHeld(QString::fromLatin1(kResizerLockName), FOptions.RuntimeFolder)) {
        QCoreApplication::processEvents();
        raise();
        activateWindow();
        const TMsgDlgBtn answer = Dialogs().Message(this, DialogTexts::Text(QStringLiteral("lng_MsgDlgConfirm")),
                                                    Msg("msg_StopBeforeContinue"), TMsgDlgType::mtConfirmation,
                                                    mbOK | mbCancel, mbOK);
        abandoned = answer != mbOK;
    }
    if (abandoned) {
        ResetInfos();
        // The next click on Start takes this file over and, if its digest still matches, installs
        // it without downloading again.
        file.Keep();
        FReadyToClose = true;
        return;
    }

    SetStatus(Msg("msg_Copy"));
    QString error;
    if (file.InstallOnto(FConf.OldFilePath, &error)) {
        // Must come before the caption and setEnabled below, since it disables the button that
        // then offers the restart.
        UpToDateInfos();
        ui->lActualVer->setText(FormatText(Msg("msg_ActualVer"), {DisplayVersion(FConf.NewVer)}));
        SetStatus(Msg("msg_Finish"));
        ui->btStartStop->setText(Msg("msg_Restart"));
        ui->btStartStop->setEnabled(true);
        Dialogs().Message(this, QString(), Msg("msg_UpdateOk"), TMsgDlgType::mtInformation, mbOK, mbOK);
        // Queued rather than called, so this method and its caller finish with the file before the
        // click starts the program and closes the window. The click finds the Restart caption set
        // above.
        if (FOptions.RestartWhenDone)
            QTimer::singleShot(0, this, &TfmMainUpdater::btStartStopClick);
    } else {
        if (FOptions.EchoStatus)
            std::fprintf(stderr, "freshen: %s\n", qPrintable(error));
        SetStatus(Msg("msg_ErrMove"));
        ResetInfos();
        file.Discard();
    }
    FReadyToClose = true;
}

// Back to the idle state after a failed, cancelled or abandoned attempt. Putting the Start caption
// back is what lets the next click begin a new attempt.
void TfmMainUpdater::ResetInfos()
{
    ui->lTimeLeft->setText(FormatText(Msg("msg_Time"), {QStringLiteral("00:00:00")}));
    ui->ProgressBar->setValue(0);
    ui->lPourcent->setText(QStringLiteral("0 %"));
    ui->btStartStop->setText(Msg("msg_btStart"));
    ui->btStartStop->setEnabled(true);
    ui->btQuit->setEnabled(true);
}

// Serves both equal versions at the start and a finished installation. The button stays disabled
// unless the caller enables it again, as MakeUpdate does for the restart.
void TfmMainUpdater::UpToDateInfos()
{
    ui->lTimeLeft->setText(FormatText(Msg("msg_Time"), {QStringLiteral("00:00:00")}));
    ui->btStartStop->setEnabled(false);
    ui->lPourcent->setText(QStringLiteral("100%"));
    ui->ProgressBar->setValue(100);
    ui->btQuit->setEnabled(true);
}

void TfmMainUpdater::DownloadingStep()
{
    SetStatus(Msg("msg_StateDown"));
}

void TfmMainUpdater::ProgressStep(const TDownloadProgress &progress)
{
    // Pourcent, SpeedDown and TimeLeft are whole numbers, so the decimals of the speed are always
    // zero: 350 shows as "350.00", or "350,00" with a decimal comma.
    ui->lPourcent->setText(QString::number(progress.Pourcent) + QStringLiteral(" %"));
    ui->ProgressBar->setValue(progress.Pourcent);
    // "0.00": two decimals with the user's decimal separator, no grouping.
    const QString speed =
        QString::number(double(progress.SpeedDown), 'f', 2).replace(QLatin1Char('.'), QLocale().decimalPoint());
    SetStatus(FormatText(Msg("msg_StateDownSpeed"), {speed}));
    ui->lTimeLeft->setText(FormatText(Msg("msg_Time"), {FormatTimeLeft(progress.TimeLeft)}));
}

void TfmMainUpdater::CompleteStep()
{
    // Progress comes only a few times a second, so the last report may lie below 100; the end
    // values are set here outright.
    ui->lPourcent->setText(QStringLiteral("100 %"));
    ui->ProgressBar->setValue(100);
    ui->lTimeLeft->setText(FormatText(Msg("msg_Time"), {FormatTimeLeft(0)}));
}

void TfmMainUpdater::CancelledStep()
{
    SetStatus(Msg("msg_StateCancel"));
    ResetInfos();
}

void TfmMainUpdater::ErrorStep(const QString &className, const QString &message)
{
    SetStatus(Msg("msg_UnknowError"));
    // Reset before the box opens, so the window behind it already shows the idle state while the
    // message waits for an answer.
    ResetInfos();
    Dialogs().PlainMessage(this, className + QStringLiteral(" error, with message: ") + message);
}

void TfmMainUpdater::NoConnectionStep()
{
    // As in ErrorStep, the controls are ready for a new attempt before the dialog blocks.
    ResetInfos();
    Dialogs().Message(this, DialogTexts::Text(QStringLiteral("lng_MsgDlgError")), Msg("msg_NoConnection"),
                      TMsgDlgType::mtError, mbOK, mbOK);
}
