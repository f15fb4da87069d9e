// SPDX-License-Identifier: GPL-3.0-or-later
// TBrimzelMain, the resizer's main window: the image list, every job setting
// as a control bound to the program state, the menus, the Start command with
// its progress window, and the hand-off of a second start's command line.
// The window owns the program state, the command-line parser and its dialogs
// front (unless a test hands one in); the language manager belongs to the
// program and outlives the window.
//
// The controls, menus and their built-in (French) texts are laid out in
// fmMain.ui; their object names are the names the language files and the
// configuration files use. The code is split by concern, one file each:
//   fmMain.cpp          life of the window: create, show, activate, close
//   fmMainSettings.cpp  the settings controls bound to the state, enabling rules
//   fmMainWatermark.cpp watermark type, text and picture boxes, Customize buttons
//   fmMainList.cpp      the image list: add, remove, drops, hover preview
//   fmMainRun.cpp       Start, the progress window, questions, finish action,
//                       hand-offs from a second start
//   fmMainMenus.cpp     menu wiring, File menu (configuration files), Options
//   fmMainHelp.cpp      Help menu: tutorials, donation, help, About
//   fmMainUpdate.cpp    Options > Update entries
//   fmMainLanguage.cpp  Language menu and applying a language
//   fmMainPlacement.cpp window bounds and column widths, saved and restored
//   fmMainProcessing.cpp Options > Processing options, Show what would be written
#pragma once

#include "settings/CmdLine.h"
#include "settings/FrontEnd.h"
#include "settings/ProgramState.h"
#include "i18n/MessageDialog.h"

#include "ui_fmMain.h"

#include <QImage>
#include <QMainWindow>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QRect>
#include <QStringList>

#include <memory>

class QActionGroup;
class QTranslator;
struct TResults;
class QUrl;
class TAppDialogs;
class THelpViewer;
class TTrackedDialogs;
class TLanguageManager;

struct TMainWindowOptions {
    // The main configuration; empty: "configuration.xml" located beside the
    // program or in the user's configuration folder.
    QString MainConfPath;
    // The start's command line, program path first; parsed on the first
    // activation.
    QStringList StartArguments;
    // Where dialogs go; null: the desktop's dialogs. Not owned.
    TAppDialogs *Dialogs = nullptr;
    // The screens' available areas; empty: the desktop's screens.
    QList<QRect> ScreenAreas;
    // The program file whose kind of install sets the update check's default
    // (off for an installed copy); empty: the running program.
    QString ProgramFile;
};

// The controls (lvFiles, btStart, miOpen, ...) are public members of
// Ui::TBrimzelMainForm, named as in fmMain.ui.
class TBrimzelMain : public QMainWindow, public TFrontEnd, public Ui::TBrimzelMainForm {
    Q_OBJECT
public:
    TBrimzelMain(TLanguageManager &languages, TMainWindowOptions options = {}, QWidget *parent = nullptr);
    ~TBrimzelMain() override;

    TProgramState &State() { return FState; }
    TCmdLineParser &Parser() { return *FParser; }
    QString MainConfPath() const { return FMainConfPath; }
    QString ConfigurationFile() const { return FConfigurationFile; }
    bool IsRunning() const { return FRunning; }
    // The path of the picture in the preview box; empty when it is hidden.
    QString PreviewedFile() const { return LIMGShowed; }

    // A second start's command line, its relative paths taken from
    // `workingFolder`. During a run it waits until the run has ended.
    bool HandOffCommandLine(const QString &commandLine, const QString &workingFolder);
    // Restores and raises the window (a second start asked for it).
    void BringToFront();

    // Image list (fmMainList.cpp).
    void BtAddClick();
    // Adds the images of a chosen folder, with those of the folders below it
    // when `subfolders` is set.
    void BtAddFolderClick(bool subfolders);
    void BtDelClick();
    void BtClearClick();
    void LvFilesDblClick();
    // Adds paths to the list; each refused one gets its own error dialog.
    void AddFiles(const QStringList &paths);
    // Files dropped on the list from a file manager; folders are refused.
    void DropFiles(const QStringList &paths);
    // The mouse rests on the row showing `path`.
    void LvFilesInfoTip(const QString &path);
    void HidePreview();

    // Run (fmMainRun.cpp).
    void BtStartClick();
    // Settings (fmMainSettings.cpp).
    void BtSelectClick();

    // Menus (fmMainMenus.cpp, fmMainHelp.cpp, fmMainUpdate.cpp).
    void MiOpenClick();
    void MiSaveClick();
    void MiSaveAsClick();
    void MiCloseClick();
    void ShowTutorial(int number);
    void miDonateClick();
    void MiAboutClick();
    void Fentreprincipal1Click();
    void Sommaire1Click();
    void miCheckUpateNowClick();
    void miCheckUpateAutoClick(bool checked);

    // Options > Processing options and the dry run (fmMainProcessing.cpp).
    void MiProcessingOptionsClick();
    void MiShowWhatWouldBeWrittenClick();

    // Watermark (fmMainWatermark.cpp).
    void BtModifyOutputWatermarkClick();
    void BtModifyMinWatermarkClick();

    // Language (fmMainLanguage.cpp).
    void BuildLanguageMenu();
    void MiChangeLanguageClick(QAction *entry);
    void ApplyLanguage();
    // Qt's own translations for the interface language; null in English or
    // when Qt has none for it.
    const QTranslator *QtTranslator() const { return FQtTranslator.get(); }

    // TFrontEnd: dialogs and the run for the command line and Start.
    void ShowError(const QString &text) override;
    TRunResult RunBatch(const TJobSettings &settings, const QStringList &files) override;
    void RunFinished(TFinishAction action, const QString &folder) override;
    // The dry run, a run's report and its warnings go to the results window.
    void ShowDryRunItems(const QList<TDryRunItem> &items, const QString &folder) override;
    void ShowRunReport(const QString &report) override;
    void ShowRunWarnings(const QString &warnings) override;
    bool ConfirmReplacingSources(const QStringList &sources) override;
    // A configuration named on a command line has been loaded.
    void ConfigurationLoaded() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // fmMain.cpp
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void FormDestroy();
    void ShowErrorBox(const QString &text);
    // A catalog message whose heading is the kind's caption.
    TMsgDlgBtn ShowMessage(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
    // Opens a file, folder or page with the desktop's program; says so when
    // nothing could open it.
    void OpenWithDesktop(const QUrl &url);
    void ReportCannotOpen(const QUrl &url);
    // True while the window is free to take a second start's command line:
    // activated, no run, no dialog up.
    bool CanTakeHandOff() const;

    // fmMainSettings.cpp
    void ConnectSettings();
    void UpdateControlsFromState();
    void cbResizeIMGClick();
    void CbOutputRatioClick();
    void cbMakeMinClick();
    void cbResizeThumbnailClick();
    void CbMinRatioClick();
    // The destination box when the user leaves it: "~/" and a relative
    // folder become the absolute folder the run would use.
    void eOutputExit();
    void miOnFinishClick(TFinishAction action);
    void miOnExistsClick(TOnExistsPolicy policy);

    // fmMainSize.cpp: the size mode box of each pass and the box of each
    // mode's number (only the chosen mode's is shown).
    void ConnectSizeModes();
    void UpdateSizeModesFromState();
    // Enables the size controls of a pass: the mode box while the pass
    // resizes, the width x height box and its ratio boxes only in that mode.
    void SizeModeChange(TPassKind pass);

    // fmMainWatermark.cpp
    void ConnectWatermarks();
    void UpdateWatermarksFromState(bool &outputTypeChanged, bool &minTypeChanged);
    void cbOutputWatermarkTypeChange();
    void cbMinWatermarkTypeChange();
    void WatermarkTypeChange(TPassKind pass);
    void SetPictureBoxTexts();

    // fmMainList.cpp
    void ConnectList();
    void ConnectRun();
    void UpdateListFromState();
    void UpdateStatusFileCount();
    bool ListEventFilter(QObject *watched, QEvent *event);
    // "4000 x 3000"; empty for a file whose header could not be read.
    static QString PixelSizeText(const QSize &size);
    // The size column's text in the interface language.
    QString FileSizeText(const TImageRow &row) const;
    void ReadPixelSizes(const QStringList &paths);
    void ShowPixelSizes(const QList<QPair<QString, QSize>> &sizes);
    void ScalePreview();

    // fmMainRun.cpp
    void RunQueuedHandOffs();
    // fmMainProcessing.cpp
    void ShowResultsWindow(const TResults &results);

    // fmMainMenus.cpp
    void ConnectMenus();
    // Gives every menu title and entry without an access key ("&") one of
    // its own letters, so Alt+F and the like work in any language.
    void AddMenuAccessKeys();
    // Loads a configuration into the state and runs the enabling handlers.
    void LoadConfiguration(const QString &path, bool full);
    void SaveConfiguration(const QString &path, bool full);

    // fmMainHelp.cpp, fmMainUpdate.cpp
    void ConnectHelpMenu();
    void ShutdownHelp();
    void ConnectUpdateMenu();
    void StartUpdateCheck();
    void StopUpdateCheck();

    // fmMainPlacement.cpp
    void ApplyPlacement();
    void StorePlacement();
    // Moves a framed window down or back when its title bar is outside the
    // available area.
    void KeepTitleBarOnScreen();
    // The size of a first start: eight list rows, within the screen.
    void ApplyDefaultSize();
    // The option groups' height: all of them while the screen has room.
    void FitSettingsArea();
    QList<QRect> AvailableScreenAreas() const;

    TLanguageManager &FLanguages;
    TMainWindowOptions FOptions;
    std::unique_ptr<TAppDialogs> FOwnDialogs;
    // Every dialog goes through FDialogs, which counts those that are up.
    std::unique_ptr<TTrackedDialogs> FTrackedDialogs;
    TAppDialogs *FDialogs;
    TProgramState FState;
    std::unique_ptr<TCmdLineParser> FParser;
    // The help of this run (fmMainHelp.cpp): created with the window, shut
    // down when it goes.
    std::unique_ptr<THelpViewer> FHelp;

    QString FMainConfPath;
    QString FConfigurationFile;
    QString LIMGShowed;
    QImage FPreviewImage;
    bool FShown = false;
    bool FActivated = false;
    bool FRunning = false;
    bool FClosed = false;
    // Set while the window writes state values into its controls, so their
    // change signals do not write them back.
    int FUpdating = 0;
    bool FMouseInList = false;
    bool FWaitCursor = false; // set while a dry run reads its sources
    // The frame has been seen once and the title bar kept on the screen.
    bool FTitleBarChecked = false;
    int FTitleBarLooks = 0;
    QList<QPair<QString, QString>> FQueuedHandOffs;
    // Pixel sizes read so far by path, and the paths asked for.
    QHash<QString, QSize> FPixelSizes;
    QSet<QString> FPixelSizesAsked;
    // What the last run did with each output, for its report.
    QList<TItemReport> FLastReports;
    QActionGroup *FLanguageGroup = nullptr;
    // fmMainLanguage.cpp
    void ApplyQtTranslations();
    std::unique_ptr<QTranslator> FQtTranslator;
    QString FQtTranslationsCode;
};
