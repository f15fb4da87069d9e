// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/fmMainCommon.h"
#include "common/InstallLayout.h"
#include "common/Error.h"
#include "help/HelpViewer.h"
#include "i18n/TextFormat.h"
#include "platform/ProgramInstall.h"
#include "platform/ShellOpen.h"
#include "i18n/LanguageManager.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <utility>

TBrimzelMain::TBrimzelMain(TLanguageManager &languages, TMainWindowOptions options, QWidget *parent)
    : QMainWindow(parent), FLanguages(languages), FOptions(std::move(options))
{
    TAppDialogs *dialogs = FOptions.Dialogs;
    if (!dialogs) {
        FOwnDialogs = std::make_unique<TDesktopDialogs>();
        dialogs = FOwnDialogs.get();
    }
    FTrackedDialogs = std::make_unique<TTrackedDialogs>(*dialogs);
    FDialogs = FTrackedDialogs.get();
    FParser = std::make_unique<TCmdLineParser>(FState, *this);
    FormCreate();
}

TBrimzelMain::~TBrimzelMain()
{
    FormDestroy();
}

void TBrimzelMain::FormCreate()
{
    LIMGShowed.clear();
    FConfigurationFile.clear();
    // The controls, menus and built-in texts (fmMain.ui).
    setupUi(this);
    // A label's access key ("&Width") moves the focus to its box.
    const std::pair<QLabel *, QWidget *> buddies[] = {
        {Label1, seOutputWidth}, {Label2, seOutputHeight},   {Label5, cbOutputFormat},
        {Label6, eOutputSuffix}, {Label13, cbOutputWatermarkType}, {Label7, seMinWidth},
        {Label8, seMinHeight},   {Label11, cbMinFormat},     {Label12, eMinSuffix},
        {Label14, cbMinWatermarkType},
    };
    for (const auto &[label, box] : buddies)
        label->setBuddy(box);
    ConnectSettings();
    ConnectWatermarks();
    ConnectList();
    ConnectRun();
    ConnectMenus();
    ConnectHelpMenu();
    ConnectUpdateMenu();
    // The layout sets the smallest size: every control at its own height,
    // a few rows of the list, small enough for a 1366 x 768 screen.
    ApplyDefaultSize();

    connect(&FLanguages, &TLanguageManager::languageChanged, this, &TBrimzelMain::ApplyLanguage);
    // The desktop's opener finds out late that nothing handles an address.
    SetShellOpenFailureHandler([this](const QUrl &url) {
        QTimer::singleShot(0, this, [this, url] { ReportCannotOpen(url); });
    });

    // A copy that cannot replace itself asks the web site nothing at start
    // unless its user turns the check on.
    const QString programFile =
        FOptions.ProgramFile.isEmpty() ? QCoreApplication::applicationFilePath() : FOptions.ProgramFile;
    FState.SetCheckUpdateAutoDefault(ProgramInstallKind(programFile) == TProgramInstall::piReplaceable);
    FMainConfPath = FOptions.MainConfPath;
    if (FMainConfPath.isEmpty()) {
        // An installed copy keeps it in the user's folder only.
        const QString programFolder = QCoreApplication::applicationDirPath();
        FMainConfPath = LocateMainConfig(IsInstalledProgram(programFolder) ? UserConfigFolder() : programFolder,
                                         UserConfigFolder());
    }
    SetPictureBoxTexts();
    UpdateControlsFromState();
}

namespace {

QString SystemLanguageCode()
{
    return QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part1);
}

} // namespace

void TBrimzelMain::FormShow()
{
    // A main configuration that cannot be read is moved aside (so closing
    // the window does not replace it silently); start-up goes on with the
    // values the window holds, and the user reads why.
    const TMainConfLoad mainConf = LoadMainConf(FState, FMainConfPath);
    const bool loaded = mainConf.Loaded;
    if (loaded) {
        cbResizeIMGClick();
        cbMakeMinClick();
        cbResizeThumbnailClick();
    } else if (mainConf.Failed) {
        ShowErrorBox(mainConf.Message);
    }

    QString code = FState.Preferences().Language;
    if (code.isEmpty())
        code = SystemLanguageCode();
    FLanguages.SetLanguageCode(code);
    if (FLanguages.LanguageCode().isEmpty())
        FLanguages.SetLanguageCode(QStringLiteral("en"));
    const QString applied = FLanguages.LanguageCode();
    FState.EditPreferences([&applied](TPreferences &prefs) { prefs.Language = applied; });

    FDialogs->SetLastFolder(FState.Preferences().LastFolder);
    BuildLanguageMenu();
    CbOutputRatioClick();
    CbMinRatioClick();
    if (cbOutputFormat->currentIndex() < 0)
        cbOutputFormat->setCurrentIndex(0);
    if (cbMinFormat->currentIndex() < 0)
        cbMinFormat->setCurrentIndex(0);
    StartUpdateCheck();

    FitSettingsArea();
    if (loaded)
        ApplyPlacement();
}

void TBrimzelMain::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    if (FOptions.StartArguments.size() > 1) {
        try {
            FParser->ParseCommandLine(BuildCommandLine(FOptions.StartArguments));
        } catch (const EBrimzel &error) {
            ShowErrorBox(error.text());
        }
    }
    RunQueuedHandOffs();
}

void TBrimzelMain::FormClose()
{
    StorePlacement();
    const QString lastFolder = FDialogs->LastFolder();
    FState.EditPreferences([&lastFolder](TPreferences &prefs) { prefs.LastFolder = lastFolder; });
    try {
        SaveConfiguration(FMainConfPath, true);
    } catch (const EBrimzel &error) {
        // Closing goes on; the user has been told.
        ShowErrorBox(error.text());
    }
    StopUpdateCheck();
}

void TBrimzelMain::FormDestroy()
{
    SetShellOpenFailureHandler({});
    ShutdownHelp();
}

void TBrimzelMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
        // Saved bounds may put the title bar above the screen once the
        // desktop has framed the window.
        QTimer::singleShot(0, this, &TBrimzelMain::KeepTitleBarOnScreen);
        // Some desktops (and the offscreen platform) never activate the
        // window; the start's command line must still run.
        QTimer::singleShot(0, this, &TBrimzelMain::FormActivate);
    }
}

void TBrimzelMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FShown)
        QTimer::singleShot(0, this, &TBrimzelMain::FormActivate);
}

void TBrimzelMain::closeEvent(QCloseEvent *event)
{
    if (FRunning) {
        // The progress window is up; its run must end first.
        event->ignore();
        return;
    }
    FormClose();
    FClosed = true;
    event->accept();
}

bool TBrimzelMain::eventFilter(QObject *watched, QEvent *event)
{
    if (ListEventFilter(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TBrimzelMain::ShowError(const QString &text)
{
    // A dry run that cannot start says so with the usual cursor.
    if (std::exchange(FWaitCursor, false))
        QGuiApplication::restoreOverrideCursor();
    ShowMessage(text, TMsgDlgType::mtError, mbOK, mbOK);
}

TMsgDlgBtn TBrimzelMain::ShowMessage(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons,
                                     TMsgDlgBtn defaultButton)
{
    return FDialogs->Message(this, MessageDialogCaption(kind), text, kind, buttons, defaultButton);
}

void TBrimzelMain::ShowErrorBox(const QString &text)
{
    FDialogs->ErrorBox(this, text);
}

void TBrimzelMain::OpenWithDesktop(const QUrl &url)
{
    if (!ShellOpen(url))
        ReportCannotOpen(url);
}

void TBrimzelMain::ReportCannotOpen(const QUrl &url)
{
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
    ShowMessage(FormatText(MainWindow::Msg("msg_CannotOpen"), {target}), TMsgDlgType::mtError, mbOK, mbOK);
}
