// TBrimzelMain, the resizer's main window: the image list, every job setting
// as a control bound to the program state, the menus, the Start command with
// its progress window, and the hand-off of a second start's command line.
// The window owns the program state, the command-line parser and its dialogs
// front (unless a test hands one in); the language manager belongs to the
// program and outlives the window.
#pragma once

#include "settings/CmdLine.h"
#include "settings/FrontEnd.h"
#include "settings/ProgramState.h"

#include <QImage>
#include <QMainWindow>
#include <QPair>
#include <QStringList>

#include <memory>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTreeWidget;
class TAppDialogs;
class TFileNameBox;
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
};

class TBrimzelMain : public QMainWindow, public TFrontEnd {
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

    // The commands behind the buttons and menus.
    void BtAddClick();
    void BtDelClick();
    void BtClearClick();
    void BtStartClick();
    void BtSelectClick();
    void LvFilesDblClick();
    void MiOpenClick();
    void MiSaveClick();
    void MiSaveAsClick();
    void MiCloseClick();
    void ShowTutorial(int number);
    void miDonateClick();
    void MiAboutClick();

    // Adds paths to the list; each refused one gets its own error dialog.
    void AddFiles(const QStringList &paths);
    // Files dropped on the list from a file manager; folders are refused.
    void DropFiles(const QStringList &paths);
    // The mouse rests on the row showing `path`.
    void LvFilesInfoTip(const QString &path);
    void HidePreview();

    void BuildLanguageMenu();
    void MiChangeLanguageClick(QAction *entry);
    void ApplyLanguage();

    // TFrontEnd: dialogs and the run for the command line and Start.
    void ShowError(const QString &text) override;
    TRunResult RunBatch(const TJobSettings &settings, const QStringList &files) override;
    void RunFinished(TFinishAction action, const QString &folder) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void FormDestroy();

    void CreateControls();
    void CreateMenus();
    void SetBuiltInTexts();
    void ConnectControls();

    // Loads a configuration into the state and runs the enabling handlers.
    void LoadConfiguration(const QString &path, bool full);
    void SaveConfiguration(const QString &path, bool full);
    void ApplyPlacement();
    void StorePlacement();

    void UpdateControlsFromState();
    void UpdateListFromState();
    void UpdateStatusFileCount();

    // Enabling rules; each runs when its box changes.
    void cbResizeIMGClick();
    void CbOutputRatioClick();
    void cbMakeMinClick();
    void cbResizeThumbnailClick();
    void CbMinRatioClick();
    void cbOutputWatermarkTypeChange();
    void cbMinWatermarkTypeChange();
    void WatermarkTypeChange(TPassKind pass);

    void BtModifyOutputWatermarkClick();
    void BtModifyMinWatermarkClick();
    void miOnFinishClick(TFinishAction action);
    void miOnExistsClick(TOnExistsPolicy policy);

    void ShowErrorBox(const QString &text);
    void SetPictureBoxTexts();
    void RunQueuedHandOffs();
    void ScalePreview();

    TLanguageManager &FLanguages;
    TMainWindowOptions FOptions;
    std::unique_ptr<TAppDialogs> FOwnDialogs;
    TAppDialogs *FDialogs;
    TProgramState FState;
    std::unique_ptr<TCmdLineParser> FParser;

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
    QList<QPair<QString, QString>> FQueuedHandOffs;
    QWidget *FLowerArea = nullptr;

public:
    // The controls, by the names the language files and configuration use.
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4;
    QTreeWidget *lvFiles;
    QPushButton *btAdd, *btDel, *btClear, *btSelect, *btStart;
    QLineEdit *eOutput;
    QCheckBox *cbResizeIMG, *cbOutputRatio, *cbOutputCutIfKeepRatio;
    QSpinBox *seOutputWidth, *seOutputHeight;
    QComboBox *cbOutputFormat, *cbOutputWatermarkType;
    QLineEdit *eOutputSuffix, *eOutputWatermark;
    TFileNameBox *jvfeOutputWatermark;
    QPushButton *btModifyOutputWatermark;
    QCheckBox *cbMakeMin, *cbResizeThumbnail, *cbMinRatio, *cbMinCutIfKeepRatio;
    QRadioButton *rbFromOriginal, *rbFromOutput;
    QSpinBox *seMinWidth, *seMinHeight;
    QComboBox *cbMinFormat, *cbMinWatermarkType;
    QLineEdit *eMinSuffix, *eMinWatermark;
    TFileNameBox *jvfeMinWatermark;
    QPushButton *btModifyMinWatermark;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
        *Label12, *Label13, *Label14;
    QLabel *cxiPreview;
    QStatusBar *JvStatusBar1;

    QMenu *miFile, *miSettings, *miHelp, *miCheckUpate, *miLanguage, *miWhenFinishTasks, *miConfigOptions,
        *miWhenAFileExist, *miListTutorials, *HelpContents1;
    QAction *miOpen, *miSave, *miSaveAs, *miAddFiles, *miDelFiles, *miClearFiles, *miClose;
    QAction *miCheckUpateAuto, *miCheckUpateNow, *miSaveListIMG;
    QAction *miOnFinishMessageSimple, *miOnFinishMessageOpenDir, *miOnFinishDoNothing, *miOnFinishCloseApp;
    QAction *miOnExistsAskWhatDo, *miOnExistsAutoSkip, *miOnExistsAutoErase, *miOnExistsAbord;
    QAction *miTutorial0, *miTutorial1, *miTutorial2, *Fentreprincipal1, *Sommaire1, *miDonate, *miAbout;
    QActionGroup *FLanguageGroup;
};
