#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/FileNameBox.h"
#include "app/WebSite.h"
#include "app/fmProgress.h"
#include "common/InstallLayout.h"
#include "common/Error.h"
#include "i18n/DialogTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/LangVCL.h"
#include "i18n/LanguageManager.h"
#include "i18n/TextFormat.h"
#include "platform/ShellOpen.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kSizeMinimum = 5;
constexpr int kSizeMaximum = 50000;
constexpr int kSizeStep = 15;
// The picture boxes' filter after the catalog's description.
const char kWatermarkPictureFilter[] = "|*.jpg;*.jpeg;*.bmp;*.png;*.ico;*.tga;*.tif";
const char kAddFilesFilter[] = "|*.jpg;*.jpeg;*.bmp;*.png|Images JPG|*.jpg;*.jpeg|Images BMP|*.bmp|Images PNG|*.png";

QString Msg(const char *key)
{
    return LangConsts::Text(QString::fromLatin1(key));
}

// A button stays disabled while the command it started runs.
class TDisabledWhile {
public:
    explicit TDisabledWhile(QWidget *widget) : FWidget(widget), FWasEnabled(widget->isEnabled())
    {
        FWidget->setEnabled(false);
    }
    ~TDisabledWhile() { FWidget->setEnabled(FWasEnabled); }
    TDisabledWhile(const TDisabledWhile &) = delete;
    TDisabledWhile &operator=(const TDisabledWhile &) = delete;

private:
    QWidget *FWidget;
    bool FWasEnabled;
};

// Rows sort by the leading number of both texts when they have one (the
// size column), by the locale's text order otherwise.
class TFileItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QString a = text(column);
        const QString b = other.text(column);
        bool okA = false;
        bool okB = false;
        const double na = LeadingNumber(a, okA);
        const double nb = LeadingNumber(b, okB);
        if (okA && okB && na != nb)
            return na < nb;
        return QString::localeAwareCompare(a, b) < 0;
    }

private:
    static double LeadingNumber(const QString &text, bool &ok)
    {
        qsizetype end = 0;
        while (end < text.size() && (text.at(end).isDigit() || text.at(end) == QLatin1Char('.')
                                     || text.at(end) == QLatin1Char(',')))
            ++end;
        QString number = text.left(end);
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        return number.toDouble(&ok);
    }
};

struct TBuiltInText {
    const char *Component;
    const char *Property;
    const char *Text;
};

// The window's own texts (French); a language file replaces them.
const TBuiltInText kBuiltInTexts[] = {
    {"Aide1", "Caption", "Aide"},
    {"btAdd", "Caption", "Ajouter"},
    {"btAdd", "Hint", "Ajouter des fichiers images à la liste"},
    {"btClear", "Caption", "Vider"},
    {"btClear", "Hint", "Enlever tous les fichiers de la liste"},
    {"btDel", "Caption", "Enlever"},
    {"btDel", "Hint", "Enlever les fichiers sélectionnés de la liste"},
    {"btModifyMinWatermark", "Caption", "Personnaliser le filigrane ..."},
    {"btModifyMinWatermark", "Hint", "Modifier l'apparence et la position du filigrane des miniatures"},
    {"btModifyOutputWatermark", "Caption", "Personnaliser le filigrane ..."},
    {"btModifyOutputWatermark", "Hint", "Modifier l'apparence et la position du filigrane des fichiers de sortie"},
    {"btSelect", "Caption", "Parcourir ..."},
    {"btSelect", "Hint", "Choisir le dossier de destination"},
    {"btStart", "Caption", "Lancer les tâches sélectionnées"},
    {"cbMakeMin", "Caption", "Créer des miniatures :"},
    {"cbMakeMin", "Hint", "Créer aussi une miniature de chaque image"},
    {"cbMinCutIfKeepRatio", "Caption", "Couper pour respecter la taille de sortie"},
    {"cbMinCutIfKeepRatio", "Hint", "Recadrer la miniature pour qu'elle remplisse exactement la largeur et la hauteur"},
    {"cbMinFormat", "Hint", "Format de fichier des miniatures"},
    {"cbMinFormat", "Items.Text", "Comme original\nImage JPG\nImage BMP\nImage PNG"},
    {"cbMinFormat", "Text", "Comme original"},
    {"cbMinRatio", "Caption", "Respecter les proportions"},
    {"cbMinRatio", "Hint", "Conserver les proportions de l'image"},
    {"cbMinWatermarkType", "Items.Text", "Aucun filigrane\nFiligrane texte :\nFiligrane image :"},
    {"cbMinWatermarkType", "Text", "Aucun filigrane"},
    {"cbOutputCutIfKeepRatio", "Caption", "Couper pour respecter la taille de sortie"},
    {"cbOutputCutIfKeepRatio", "Hint", "Recadrer l'image pour qu'elle remplisse exactement la largeur et la hauteur"},
    {"cbOutputFormat", "Hint", "Format de fichier des fichiers de sortie"},
    {"cbOutputFormat", "Items.Text", "Comme original\nImage JPG\nImage BMP\nImage PNG"},
    {"cbOutputFormat", "Text", "Comme original"},
    {"cbOutputRatio", "Caption", "Respecter les proportions"},
    {"cbOutputRatio", "Hint", "Conserver les proportions de l'image"},
    {"cbOutputWatermarkType", "Items.Text", "Aucun filigrane\nFiligrane texte :\nFiligrane image :"},
    {"cbOutputWatermarkType", "Text", "Aucun filigrane"},
    {"cbResizeIMG", "Caption", "Redimensionner les images"},
    {"cbResizeIMG", "Hint", "Redimensionner les images à la largeur et à la hauteur ci-dessous"},
    {"cbResizeThumbnail", "Caption", "Redimensionner les images"},
    {"cbResizeThumbnail", "Hint", "Redimensionner les miniatures à la largeur et à la hauteur ci-dessous"},
    {"eMinSuffix", "Hint", "Texte ajouté au nom de chaque miniature"},
    {"eMinWatermark", "Hint", "Texte du filigrane des miniatures"},
    {"eOutput", "Hint", "Dossier dans lequel les images traitées sont écrites"},
    {"eOutputSuffix", "Hint", "Texte ajouté au nom de chaque fichier de sortie"},
    {"eOutputWatermark", "Hint", "Texte du filigrane des fichiers de sortie"},
    {"Fentreprincipal1", "Caption", "Fenêtre principale"},
    {"GroupBox1", "Caption", "Fichiers images à traiter :"},
    {"GroupBox2", "Caption", "Dossier de destination :"},
    {"GroupBox3", "Caption", "Taille et options des fichiers de sortie :"},
    {"GroupBox4", "Caption", "Taille et options des miniatures :"},
    {"HelpContents1", "Caption", "Aide"},
    {"HelpContents1", "Hint", "Aide du programme"},
    {"Label1", "Caption", "Largeur"},
    {"Label10", "Caption", "pixels"},
    {"Label11", "Caption", "Format de sortie des images :"},
    {"Label12", "Caption", "Suffixe à ajouter au nom :"},
    {"Label13", "Caption", "Filigrane :"},
    {"Label14", "Caption", "Filigrane :"},
    {"Label2", "Caption", "Hauteur"},
    {"Label3", "Caption", "pixels"},
    {"Label4", "Caption", "pixels"},
    {"Label5", "Caption", "Format de sortie des images :"},
    {"Label6", "Caption", "Suffixe à ajouter au nom :"},
    {"Label7", "Caption", "Largeur"},
    {"Label8", "Caption", "Hauteur"},
    {"Label9", "Caption", "pixels"},
    {"lvFiles", "Columns[0].Caption", "Nom fichier"},
    {"lvFiles", "Columns[1].Caption", "Taille"},
    {"lvFiles", "Columns[2].Caption", "Emplacement"},
    {"miAbout", "Caption", "A propos"},
    {"miAbout", "Hint", "Version et auteur du programme"},
    {"miAddFiles", "Caption", "Ajouter"},
    {"miAddFiles", "Hint", "Ajouter des fichiers images à la liste"},
    {"miCheckUpate", "Caption", "Mise à jour"},
    {"miCheckUpate", "Hint", "Mises à jour du programme"},
    {"miCheckUpateAuto", "Caption", "Vérifier automatiquement au démarrage"},
    {"miCheckUpateAuto", "Hint", "Rechercher une nouvelle version à chaque démarrage du programme"},
    {"miCheckUpateNow", "Caption", "Vérifier maintenant"},
    {"miCheckUpateNow", "Hint", "Rechercher une nouvelle version maintenant"},
    {"miClearFiles", "Caption", "Vider"},
    {"miClearFiles", "Hint", "Enlever tous les fichiers de la liste"},
    {"miClose", "Caption", "Fermer"},
    {"miClose", "Hint", "Fermer le programme"},
    {"miConfigOptions", "Caption", "Fichier de configuration"},
    {"miConfigOptions", "Hint", "Ce que les fichiers de configuration enregistrent"},
    {"miDelFiles", "Caption", "Supprimer"},
    {"miDelFiles", "Hint", "Enlever les fichiers sélectionnés de la liste"},
    {"miDonate", "Caption", "Faire un don"},
    {"miDonate", "Hint", "Soutenir le développement du programme par un don"},
    {"miFile", "Caption", "Fichier"},
    {"miHelp", "Caption", "Aide"},
    {"miLanguage", "Caption", "Langue"},
    {"miLanguage", "Hint", "Langue du programme"},
    {"miListTutorials", "Caption", "Tutoriels"},
    {"miListTutorials", "Hint", "Tutoriels sur le site web"},
    {"miOnExistsAbord", "Caption", "Abandonner les opérations en cours"},
    {"miOnExistsAskWhatDo", "Caption", "Afficher un message demandant quoi faire"},
    {"miOnExistsAutoErase", "Caption", "Automatiquement écraser le fichier"},
    {"miOnExistsAutoSkip", "Caption", "Automatiquement sauter le fichier et passer au suivant"},
    {"miOnFinishCloseApp", "Caption", "Fermer l'application"},
    {"miOnFinishDoNothing", "Caption", "Ne rien afficher"},
    {"miOnFinishMessageOpenDir", "Caption", "Afficher un message proposant l'ouverture du dossier de destination"},
    {"miOnFinishMessageSimple", "Caption", "Afficher un simple message"},
    {"miOpen", "Caption", "Ouvrir"},
    {"miOpen", "Hint", "Ouvrir un fichier de configuration"},
    {"miSave", "Caption", "Enregistrer"},
    {"miSave", "Hint", "Enregistrer la configuration"},
    {"miSaveAs", "Caption", "Enregistrer sous"},
    {"miSaveAs", "Hint", "Enregistrer la configuration sous un nouveau nom"},
    {"miSaveListIMG", "Caption", "Enregistrer la liste des images à traiter"},
    {"miSettings", "Caption", "Options"},
    {"miTutorial0", "Caption", "Utilisation de base du programme"},
    {"miTutorial1", "Caption", "Ajout et personnalisation d'un filigrane"},
    {"miTutorial2", "Caption", "Création de miniatures"},
    {"miWhenAFileExist", "Caption", "Quand un fichier existe"},
    {"miWhenFinishTasks", "Caption", "A la fin des actions"},
    {"miWhenFinishTasks", "Hint", "Ce que fait le programme quand toutes les actions sont terminées"},
    {"rbFromOriginal", "Caption", "Depuis le fichier original"},
    {"rbFromOriginal", "Hint", "Créer les miniatures à partir des fichiers de la liste"},
    {"rbFromOutput", "Caption", "Depuis le fichier de sortie"},
    {"rbFromOutput", "Hint", "Créer les miniatures à partir des fichiers de sortie écrits"},
    {"seMinHeight", "Hint", "Hauteur des miniatures en pixels"},
    {"seMinWidth", "Hint", "Largeur des miniatures en pixels"},
    {"seOutputHeight", "Hint", "Hauteur des images de sortie en pixels"},
    {"seOutputWidth", "Hint", "Largeur des images de sortie en pixels"},
    {"Sommaire1", "Caption", "Sommaire"},
    {"Sommaire1", "Hint", "Table des matières de l'aide"},};

void ApplyBuiltInText(QObject *target, const QString &property, const QString &text)
{
    if (property == QLatin1String("Hint")) {
        if (auto *menu = qobject_cast<QMenu *>(target)) {
            menu->menuAction()->setStatusTip(text);
        } else if (auto *action = qobject_cast<QAction *>(target)) {
            action->setStatusTip(text);
        } else if (auto *widget = qobject_cast<QWidget *>(target)) {
            widget->setToolTip(text);
            widget->setStatusTip(text);
        }
    } else if (property == QLatin1String("Caption")) {
        if (auto *menu = qobject_cast<QMenu *>(target))
            menu->setTitle(text);
        else if (auto *action = qobject_cast<QAction *>(target))
            action->setText(text);
        else if (auto *group = qobject_cast<QGroupBox *>(target))
            group->setTitle(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(target))
            button->setText(text);
        else if (auto *label = qobject_cast<QLabel *>(target))
            label->setText(text);
    } else if (property == QLatin1String("Items.Text")) {
        if (auto *combo = qobject_cast<QComboBox *>(target)) {
            combo->clear();
            combo->addItems(text.split(QLatin1Char('\n')));
        }
    } else if (property.startsWith(QLatin1String("Columns["))) {
        if (auto *tree = qobject_cast<QTreeWidget *>(target)) {
            const int column = property.mid(8, property.indexOf(QLatin1Char(']')) - 8).toInt();
            tree->headerItem()->setText(column, text);
        }
    }
    // "Text" of the combo boxes only repeats their first item.
}

QCheckBox *NewCheck(QWidget *parent, const char *name, bool checked)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

QSpinBox *NewSize(QWidget *parent, const char *name, int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(kSizeMinimum, kSizeMaximum);
    spin->setSingleStep(kSizeStep);
    spin->setValue(value);
    return spin;
}

QLabel *NewLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QComboBox *NewList(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(false);
    return combo;
}

QLineEdit *NewEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QPushButton *NewButton(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Keeps a hidden widget's place so the group does not jump when the
// watermark type shows and hides its boxes.
void KeepPlaceWhenHidden(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

void SetChecked(QAbstractButton *button, bool checked)
{
    if (button->isChecked() != checked)
        button->setChecked(checked);
}

QString SystemLanguageCode()
{
    return QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part1);
}

} // namespace

TBrimzelMain::TBrimzelMain(TLanguageManager &languages, TMainWindowOptions options, QWidget *parent)
    : QMainWindow(parent), FLanguages(languages), FOptions(std::move(options))
{
    if (FOptions.Dialogs) {
        FDialogs = FOptions.Dialogs;
    } else {
        FOwnDialogs = std::make_unique<TDesktopDialogs>();
        FDialogs = FOwnDialogs.get();
    }
    FParser = std::make_unique<TCmdLineParser>(FState, *this);
    FormCreate();
}

TBrimzelMain::~TBrimzelMain()
{
    FormDestroy();
}

// ---------------------------------------------------------------------------
// Building the window

void TBrimzelMain::CreateControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnMain"));
    setCentralWidget(central);
    auto *mainLayout = new QVBoxLayout(central);
    mainLayout->setContentsMargins(7, 4, 7, 4);

    // The list and its buttons; the one part that grows with the window.
    GroupBox1 = new QGroupBox(central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    lvFiles = new QTreeWidget(GroupBox1);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setColumnCount(3);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setUniformRowHeights(true);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setAllColumnsShowFocus(true);
    lvFiles->header()->setMinimumSectionSize(15);
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->setColumnWidth(0, 300);
    lvFiles->setColumnWidth(1, 100);
    lvFiles->setColumnWidth(2, 220);
    lvFiles->setAcceptDrops(true);
    lvFiles->viewport()->setAcceptDrops(true);
    btAdd = NewButton(GroupBox1, "btAdd");
    btDel = NewButton(GroupBox1, "btDel");
    btClear = NewButton(GroupBox1, "btClear");
    auto *listLayout = new QHBoxLayout(GroupBox1);
    listLayout->addWidget(lvFiles, 1);
    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(btAdd);
    listButtons->addWidget(btDel);
    listButtons->addWidget(btClear);
    listButtons->addStretch(1);
    listLayout->addLayout(listButtons);
    mainLayout->addWidget(GroupBox1, 1);

    // Below the list: the settings, and the preview that covers them while
    // the mouse rests on a row.
    FLowerArea = new QWidget(central);
    auto *lowerLayout = new QGridLayout(FLowerArea);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    auto *settingsPanel = new QWidget(FLowerArea);
    auto *settingsLayout = new QVBoxLayout(settingsPanel);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(settingsPanel, 0, 0);
    cxiPreview = new QLabel(FLowerArea);
    cxiPreview->setObjectName(QStringLiteral("cxiPreview"));
    cxiPreview->setAlignment(Qt::AlignCenter);
    cxiPreview->setMinimumSize(1, 1);
    cxiPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    cxiPreview->hide();
    lowerLayout->addWidget(cxiPreview, 0, 0);
    mainLayout->addWidget(FLowerArea, 0);

    GroupBox2 = new QGroupBox(settingsPanel);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    eOutput = NewEdit(GroupBox2, "eOutput");
    btSelect = NewButton(GroupBox2, "btSelect");
    auto *outputLayout = new QHBoxLayout(GroupBox2);
    outputLayout->addWidget(eOutput, 1);
    outputLayout->addWidget(btSelect);
    settingsLayout->addWidget(GroupBox2);

    auto *passes = new QHBoxLayout;
    settingsLayout->addLayout(passes);

    // Output files.
    GroupBox3 = new QGroupBox(settingsPanel);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    cbResizeIMG = NewCheck(GroupBox3, "cbResizeIMG", true);
    Label1 = NewLabel(GroupBox3, "Label1");
    Label2 = NewLabel(GroupBox3, "Label2");
    Label3 = NewLabel(GroupBox3, "Label3");
    Label4 = NewLabel(GroupBox3, "Label4");
    seOutputWidth = NewSize(GroupBox3, "seOutputWidth", 640);
    seOutputHeight = NewSize(GroupBox3, "seOutputHeight", 480);
    cbOutputRatio = NewCheck(GroupBox3, "cbOutputRatio", true);
    cbOutputCutIfKeepRatio = NewCheck(GroupBox3, "cbOutputCutIfKeepRatio", false);
    Label5 = NewLabel(GroupBox3, "Label5");
    cbOutputFormat = NewList(GroupBox3, "cbOutputFormat");
    Label6 = NewLabel(GroupBox3, "Label6");
    eOutputSuffix = NewEdit(GroupBox3, "eOutputSuffix");
    Label13 = NewLabel(GroupBox3, "Label13");
    cbOutputWatermarkType = NewList(GroupBox3, "cbOutputWatermarkType");
    eOutputWatermark = NewEdit(GroupBox3, "eOutputWatermark");
    eOutputWatermark->setMaxLength(255);
    jvfeOutputWatermark = new TFileNameBox(GroupBox3);
    jvfeOutputWatermark->setObjectName(QStringLiteral("jvfeOutputWatermark"));
    btModifyOutputWatermark = NewButton(GroupBox3, "btModifyOutputWatermark");

    // Thumbnails.
    GroupBox4 = new QGroupBox(settingsPanel);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    cbMakeMin = NewCheck(GroupBox4, "cbMakeMin", false);
    rbFromOriginal = new QRadioButton(GroupBox4);
    rbFromOriginal->setObjectName(QStringLiteral("rbFromOriginal"));
    rbFromOriginal->setChecked(true);
    rbFromOutput = new QRadioButton(GroupBox4);
    rbFromOutput->setObjectName(QStringLiteral("rbFromOutput"));
    cbResizeThumbnail = NewCheck(GroupBox4, "cbResizeThumbnail", true);
    Label7 = NewLabel(GroupBox4, "Label7");
    Label8 = NewLabel(GroupBox4, "Label8");
    Label9 = NewLabel(GroupBox4, "Label9");
    Label10 = NewLabel(GroupBox4, "Label10");
    seMinWidth = NewSize(GroupBox4, "seMinWidth", 128);
    seMinHeight = NewSize(GroupBox4, "seMinHeight", 96);
    cbMinRatio = NewCheck(GroupBox4, "cbMinRatio", true);
    cbMinCutIfKeepRatio = NewCheck(GroupBox4, "cbMinCutIfKeepRatio", false);
    Label11 = NewLabel(GroupBox4, "Label11");
    cbMinFormat = NewList(GroupBox4, "cbMinFormat");
    Label12 = NewLabel(GroupBox4, "Label12");
    eMinSuffix = NewEdit(GroupBox4, "eMinSuffix");
    eMinSuffix->setText(QStringLiteral("_min"));
    Label14 = NewLabel(GroupBox4, "Label14");
    cbMinWatermarkType = NewList(GroupBox4, "cbMinWatermarkType");
    eMinWatermark = NewEdit(GroupBox4, "eMinWatermark");
    eMinWatermark->setMaxLength(255);
    jvfeMinWatermark = new TFileNameBox(GroupBox4);
    jvfeMinWatermark->setObjectName(QStringLiteral("jvfeMinWatermark"));
    btModifyMinWatermark = NewButton(GroupBox4, "btModifyMinWatermark");

    // The two pass groups share one arrangement; the thumbnail group has
    // its source choice on top.
    struct TPassWidgets {
        QGroupBox *Group;
        QCheckBox *Resize;
        QLabel *WidthLabel, *HeightLabel, *WidthUnit, *HeightUnit;
        QSpinBox *Width, *Height;
        QCheckBox *Ratio, *Cut;
        QLabel *FormatLabel;
        QComboBox *Format;
        QLabel *SuffixLabel;
        QLineEdit *Suffix;
        QLabel *WatermarkLabel;
        QComboBox *WatermarkType;
        QLineEdit *WatermarkText;
        TFileNameBox *WatermarkPicture;
        QPushButton *Modify;
    };
    const TPassWidgets groups[2] = {
        {GroupBox3, cbResizeIMG, Label1, Label2, Label3, Label4, seOutputWidth, seOutputHeight, cbOutputRatio,
         cbOutputCutIfKeepRatio, Label5, cbOutputFormat, Label6, eOutputSuffix, Label13, cbOutputWatermarkType,
         eOutputWatermark, jvfeOutputWatermark, btModifyOutputWatermark},
        {GroupBox4, cbResizeThumbnail, Label7, Label8, Label9, Label10, seMinWidth, seMinHeight, cbMinRatio,
         cbMinCutIfKeepRatio, Label11, cbMinFormat, Label12, eMinSuffix, Label14, cbMinWatermarkType, eMinWatermark,
         jvfeMinWatermark, btModifyMinWatermark},
    };
    for (const TPassWidgets &g : groups) {
        auto *grid = new QGridLayout(g.Group);
        int row = 0;
        if (g.Group == GroupBox4) {
            grid->addWidget(cbMakeMin, row++, 0, 1, 3);
            auto *sources = new QHBoxLayout;
            sources->addWidget(rbFromOriginal);
            sources->addWidget(rbFromOutput);
            sources->addStretch(1);
            grid->addLayout(sources, row++, 0, 1, 3);
        }
        grid->addWidget(g.Resize, row++, 0, 1, 3);
        grid->addWidget(g.WidthLabel, row, 0);
        grid->addWidget(g.Width, row, 1);
        grid->addWidget(g.WidthUnit, row++, 2);
        grid->addWidget(g.HeightLabel, row, 0);
        grid->addWidget(g.Height, row, 1);
        grid->addWidget(g.HeightUnit, row++, 2);
        grid->addWidget(g.Ratio, row++, 0, 1, 3);
        grid->addWidget(g.Cut, row++, 0, 1, 3);
        grid->addWidget(g.FormatLabel, row, 0);
        grid->addWidget(g.Format, row++, 1, 1, 2);
        grid->addWidget(g.SuffixLabel, row, 0);
        grid->addWidget(g.Suffix, row++, 1, 1, 2);
        grid->addWidget(g.WatermarkLabel, row, 0);
        grid->addWidget(g.WatermarkType, row++, 1, 1, 2);
        grid->addWidget(g.WatermarkText, row, 0, 1, 3);
        grid->addWidget(g.WatermarkPicture, row++, 0, 1, 3);
        grid->addWidget(g.Modify, row++, 0, 1, 3);
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(1, 1);
        for (QWidget *w : {static_cast<QWidget *>(g.WatermarkText), static_cast<QWidget *>(g.WatermarkPicture),
                           static_cast<QWidget *>(g.Modify)}) {
            KeepPlaceWhenHidden(w);
            w->hide();
        }
        passes->addWidget(g.Group, 1);
    }

    btStart = NewButton(settingsPanel, "btStart");
    settingsLayout->addWidget(btStart);

    JvStatusBar1 = new QStatusBar(this);
    JvStatusBar1->setObjectName(QStringLiteral("JvStatusBar1"));
    setStatusBar(JvStatusBar1);

    // At start the thumbnail group waits for "Create thumbnails".
    for (QWidget *w : std::initializer_list<QWidget *>{
             rbFromOriginal, rbFromOutput, cbResizeThumbnail, cbMinRatio, cbMinCutIfKeepRatio, seMinWidth,
             seMinHeight, cbMinFormat, eMinSuffix, eMinWatermark, btModifyMinWatermark, Label7, Label8, Label9,
             Label10, Label11, Label12})
        w->setEnabled(false);
}

void TBrimzelMain::CreateMenus()
{
    QMenuBar *bar = menuBar();
    const auto menu = [this](QWidget *parent, const char *name) {
        auto *m = new QMenu(parent);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    const auto entry = [this](QMenu *owner, const char *name, const QKeySequence &shortcut = {}) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        owner->addAction(action);
        return action;
    };

    miFile = menu(bar, "miFile");
    bar->addMenu(miFile);
    miOpen = entry(miFile, "miOpen", QKeySequence(Qt::CTRL | Qt::Key_O));
    miSave = entry(miFile, "miSave", QKeySequence(Qt::CTRL | Qt::Key_S));
    miSaveAs = entry(miFile, "miSaveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    miFile->addSeparator();
    miAddFiles = entry(miFile, "miAddFiles", QKeySequence(Qt::CTRL | Qt::Key_N));
    miDelFiles = entry(miFile, "miDelFiles", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    miClearFiles = entry(miFile, "miClearFiles", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    miFile->addSeparator();
    miClose = entry(miFile, "miClose");

    miSettings = menu(bar, "miSettings");
    bar->addMenu(miSettings);
    miCheckUpate = menu(miSettings, "miCheckUpate");
    miSettings->addMenu(miCheckUpate);
    miCheckUpateAuto = entry(miCheckUpate, "miCheckUpateAuto");
    miCheckUpateAuto->setCheckable(true);
    miCheckUpateAuto->setChecked(true);
    miCheckUpateNow = entry(miCheckUpate, "miCheckUpateNow");
    miLanguage = menu(miSettings, "miLanguage");
    miSettings->addMenu(miLanguage);
    miWhenFinishTasks = menu(miSettings, "miWhenFinishTasks");
    miSettings->addMenu(miWhenFinishTasks);
    auto *finishGroup = new QActionGroup(this);
    miOnFinishMessageSimple = entry(miWhenFinishTasks, "miOnFinishMessageSimple");
    miOnFinishMessageOpenDir = entry(miWhenFinishTasks, "miOnFinishMessageOpenDir");
    miOnFinishDoNothing = entry(miWhenFinishTasks, "miOnFinishDoNothing");
    miOnFinishCloseApp = entry(miWhenFinishTasks, "miOnFinishCloseApp");
    const QAction *finish[] = {miOnFinishMessageSimple, miOnFinishMessageOpenDir, miOnFinishDoNothing,
                               miOnFinishCloseApp};
    for (int i = 0; i < 4; ++i) {
        auto *a = const_cast<QAction *>(finish[i]);
        a->setCheckable(true);
        finishGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { miOnFinishClick(TFinishAction(i)); });
    }
    miOnFinishMessageOpenDir->setChecked(true);
    miConfigOptions = menu(miSettings, "miConfigOptions");
    miSettings->addMenu(miConfigOptions);
    miSaveListIMG = entry(miConfigOptions, "miSaveListIMG");
    miSaveListIMG->setCheckable(true);
    miSaveListIMG->setChecked(true);
    miWhenAFileExist = menu(miSettings, "miWhenAFileExist");
    miSettings->addMenu(miWhenAFileExist);
    auto *existsGroup = new QActionGroup(this);
    miOnExistsAskWhatDo = entry(miWhenAFileExist, "miOnExistsAskWhatDo");
    miOnExistsAutoSkip = entry(miWhenAFileExist, "miOnExistsAutoSkip");
    miOnExistsAutoErase = entry(miWhenAFileExist, "miOnExistsAutoErase");
    miOnExistsAbord = entry(miWhenAFileExist, "miOnExistsAbord");
    const QAction *exists[] = {miOnExistsAskWhatDo, miOnExistsAutoSkip, miOnExistsAutoErase, miOnExistsAbord};
    for (int i = 0; i < 4; ++i) {
        auto *a = const_cast<QAction *>(exists[i]);
        a->setCheckable(true);
        existsGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { miOnExistsClick(TOnExistsPolicy(i)); });
    }
    miOnExistsAskWhatDo->setChecked(true);

    miHelp = menu(bar, "miHelp");
    bar->addMenu(miHelp);
    miListTutorials = menu(miHelp, "miListTutorials");
    miHelp->addMenu(miListTutorials);
    miTutorial0 = entry(miListTutorials, "miTutorial0");
    miTutorial1 = entry(miListTutorials, "miTutorial1");
    miTutorial2 = entry(miListTutorials, "miTutorial2");
    HelpContents1 = menu(miHelp, "HelpContents1");
    miHelp->addMenu(HelpContents1);
    Fentreprincipal1 = entry(HelpContents1, "Fentreprincipal1", QKeySequence(Qt::Key_F1));
    Sommaire1 = entry(HelpContents1, "Sommaire1", QKeySequence(Qt::Key_F2));
    miHelp->addSeparator();
    miDonate = entry(miHelp, "miDonate");
    miAbout = entry(miHelp, "miAbout");

    FLanguageGroup = nullptr;
}

void TBrimzelMain::SetBuiltInTexts()
{
    for (const TBuiltInText &text : kBuiltInTexts) {
        QObject *target = findChild<QObject *>(QString::fromLatin1(text.Component));
        if (target)
            ApplyBuiltInText(target, QString::fromLatin1(text.Property), QString::fromUtf8(text.Text));
    }
    cbOutputFormat->setCurrentIndex(0);
    cbMinFormat->setCurrentIndex(0);
    cbOutputWatermarkType->setCurrentIndex(0);
    cbMinWatermarkType->setCurrentIndex(0);
}

void TBrimzelMain::ConnectControls()
{
    // Settings written through to the state; the state's change signal
    // brings the controls back in line with it.
    const auto editJob = [this](auto edit) {
        if (!FUpdating)
            FState.EditJob(edit);
    };
    connect(eOutput, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FUpdating)
            FState.SetOutputFolder(text);
    });
    connect(cbResizeIMG, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Output.Resize = on; });
        cbResizeIMGClick();
    });
    connect(cbOutputRatio, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Output.KeepRatio = on; });
        CbOutputRatioClick();
    });
    connect(cbOutputCutIfKeepRatio, &QCheckBox::toggled, this,
            [editJob](bool on) { editJob([on](TJobSettings &job) { job.Output.CutIfKeepRatio = on; }); });
    connect(cbMakeMin, &QCheckBox::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.SetMakeThumbnails(on);
        cbMakeMinClick();
    });
    connect(cbResizeThumbnail, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Thumbnail.Resize = on; });
        cbResizeThumbnailClick();
    });
    connect(cbMinRatio, &QCheckBox::toggled, this, [this, editJob](bool on) {
        editJob([on](TJobSettings &job) { job.Thumbnail.KeepRatio = on; });
        CbMinRatioClick();
    });
    connect(cbMinCutIfKeepRatio, &QCheckBox::toggled, this,
            [editJob](bool on) { editJob([on](TJobSettings &job) { job.Thumbnail.CutIfKeepRatio = on; }); });
    connect(rbFromOutput, &QRadioButton::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.SetThumbnailSource(on ? tsFromOutput : tsFromOriginal);
    });
    connect(seOutputWidth, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Output.Width = v; }); });
    connect(seOutputHeight, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Output.Height = v; }); });
    connect(seMinWidth, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Thumbnail.Width = v; }); });
    connect(seMinHeight, &QSpinBox::valueChanged, this,
            [editJob](int v) { editJob([v](TJobSettings &job) { job.Thumbnail.Height = v; }); });
    connect(cbOutputFormat, &QComboBox::currentIndexChanged, this, [editJob](int index) {
        if (index >= 0)
            editJob([index](TJobSettings &job) { job.Output.OutputFormat = TOutputFormat(index); });
    });
    connect(cbMinFormat, &QComboBox::currentIndexChanged, this, [editJob](int index) {
        if (index >= 0)
            editJob([index](TJobSettings &job) { job.Thumbnail.OutputFormat = TOutputFormat(index); });
    });
    connect(eOutputSuffix, &QLineEdit::textChanged, this,
            [editJob](const QString &s) { editJob([s](TJobSettings &job) { job.Output.Suffix = s; }); });
    connect(eMinSuffix, &QLineEdit::textChanged, this,
            [editJob](const QString &s) { editJob([s](TJobSettings &job) { job.Thumbnail.Suffix = s; }); });
    connect(cbOutputWatermarkType, &QComboBox::currentIndexChanged, this, &TBrimzelMain::cbOutputWatermarkTypeChange);
    connect(cbMinWatermarkType, &QComboBox::currentIndexChanged, this, &TBrimzelMain::cbMinWatermarkTypeChange);
    // eOutputWatermarkChange, eMinWatermarkChange, jvfeOutputWatermarkChange,
    // jvfeMinWatermarkChange: the boxes write through to the pass's style.
    connect(eOutputWatermark, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FUpdating)
            FState.SetWatermarkText(pkOutput, text);
    });
    connect(eMinWatermark, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FUpdating)
            FState.SetWatermarkText(pkThumbnail, text);
    });
    connect(jvfeOutputWatermark, &TFileNameBox::FileNameChanged, this, [this](const QString &path) {
        if (!FUpdating)
            FState.SetWatermarkImage(pkOutput, path);
    });
    connect(jvfeMinWatermark, &TFileNameBox::FileNameChanged, this, [this](const QString &path) {
        if (!FUpdating)
            FState.SetWatermarkImage(pkThumbnail, path);
    });
    const auto browsePicture = [this](const QString &title, const QString &filter) {
        return FDialogs->OpenFile(this, title, filter);
    };
    jvfeOutputWatermark->OnBrowse = browsePicture;
    jvfeMinWatermark->OnBrowse = browsePicture;

    connect(btAdd, &QPushButton::clicked, this, &TBrimzelMain::BtAddClick);
    connect(btDel, &QPushButton::clicked, this, &TBrimzelMain::BtDelClick);
    connect(btClear, &QPushButton::clicked, this, &TBrimzelMain::BtClearClick);
    connect(btSelect, &QPushButton::clicked, this, &TBrimzelMain::BtSelectClick);
    connect(btStart, &QPushButton::clicked, this, &TBrimzelMain::BtStartClick);
    connect(btModifyOutputWatermark, &QPushButton::clicked, this, &TBrimzelMain::BtModifyOutputWatermarkClick);
    connect(btModifyMinWatermark, &QPushButton::clicked, this, &TBrimzelMain::BtModifyMinWatermarkClick);
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { LvFilesDblClick(); });
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const bool again = lvFiles->sortColumn() == column && lvFiles->header()->isSortIndicatorShown();
        const Qt::SortOrder order = again && lvFiles->header()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        lvFiles->header()->setSortIndicatorShown(true);
        lvFiles->sortItems(column, order);
    });

    connect(miOpen, &QAction::triggered, this, &TBrimzelMain::MiOpenClick);
    connect(miSave, &QAction::triggered, this, &TBrimzelMain::MiSaveClick);
    connect(miSaveAs, &QAction::triggered, this, &TBrimzelMain::MiSaveAsClick);
    connect(miAddFiles, &QAction::triggered, this, &TBrimzelMain::BtAddClick);
    connect(miDelFiles, &QAction::triggered, this, &TBrimzelMain::BtDelClick);
    connect(miClearFiles, &QAction::triggered, this, &TBrimzelMain::BtClearClick);
    connect(miClose, &QAction::triggered, this, &TBrimzelMain::MiCloseClick);
    connect(miCheckUpateAuto, &QAction::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.EditPreferences([on](TPreferences &prefs) { prefs.CheckUpdateAuto = on; });
    });
    connect(miSaveListIMG, &QAction::toggled, this, [this](bool on) {
        if (!FUpdating)
            FState.EditPreferences([on](TPreferences &prefs) { prefs.SaveListIMG = on; });
    });
    connect(miTutorial0, &QAction::triggered, this, [this] { ShowTutorial(0); });
    connect(miTutorial1, &QAction::triggered, this, [this] { ShowTutorial(1); });
    connect(miTutorial2, &QAction::triggered, this, [this] { ShowTutorial(2); });
    connect(miDonate, &QAction::triggered, this, &TBrimzelMain::miDonateClick);
    connect(miAbout, &QAction::triggered, this, &TBrimzelMain::MiAboutClick);

    connect(&FState, &TProgramState::settingsChanged, this, &TBrimzelMain::UpdateControlsFromState);
    connect(&FState, &TProgramState::preferencesChanged, this, &TBrimzelMain::UpdateControlsFromState);
    connect(&FState, &TProgramState::imageListChanged, this, &TBrimzelMain::UpdateListFromState);

    lvFiles->installEventFilter(this);
    lvFiles->viewport()->installEventFilter(this);
    cxiPreview->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// Life of the window

void TBrimzelMain::FormCreate()
{
    LIMGShowed.clear();
    FConfigurationFile.clear();
    setObjectName(QStringLiteral("BrimzelMain"));
    setWindowTitle(QStringLiteral("Brimzel"));
    CreateControls();
    CreateMenus();
    SetBuiltInTexts();
    ConnectControls();
    // The designed client area; the window never gets smaller than this.
    setMinimumSize(808, 575);
    resize(808, 575);

    connect(&FLanguages, &TLanguageManager::languageChanged, this, &TBrimzelMain::ApplyLanguage);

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

void TBrimzelMain::FormShow()
{
    bool loaded = false;
    if (QFileInfo::exists(FMainConfPath)) {
        try {
            LoadConfiguration(FMainConfPath, true);
            loaded = true;
        } catch (const EBrimzel &error) {
            // Start-up goes on with the values the window holds.
            ShowErrorBox(error.text());
        }
    }

    QString code = FState.Preferences().Language;
    if (code.isEmpty())
        code = SystemLanguageCode();
    FLanguages.SetLanguageCode(code);
    if (FLanguages.LanguageCode().isEmpty())
        FLanguages.SetLanguageCode(QStringLiteral("en"));
    const QString applied = FLanguages.LanguageCode();
    FState.EditPreferences([&applied](TPreferences &prefs) { prefs.Language = applied; });

    BuildLanguageMenu();
    CbOutputRatioClick();
    CbMinRatioClick();
    if (cbOutputFormat->currentIndex() < 0)
        cbOutputFormat->setCurrentIndex(0);
    if (cbMinFormat->currentIndex() < 0)
        cbMinFormat->setCurrentIndex(0);
    // The update check starts here once the updates layer exists.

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
    try {
        SaveConfiguration(FMainConfPath, true);
    } catch (const EBrimzel &error) {
        // Closing goes on; the user has been told.
        ShowErrorBox(error.text());
    }
    // A running update check is asked to stop here once it exists.
}

void TBrimzelMain::FormDestroy()
{
    // The help files of this run are removed here once help exists.
}

void TBrimzelMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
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

void TBrimzelMain::LoadConfiguration(const QString &path, bool full)
{
    LoadConf(FState, path, full ? csFull : csPartial);
    cbResizeIMGClick();
    cbMakeMinClick();
    cbResizeThumbnailClick();
}

void TBrimzelMain::SaveConfiguration(const QString &path, bool full)
{
    SaveConf(FState, path, full ? csFull : csPartial);
}

void TBrimzelMain::ApplyPlacement()
{
    const TPreferences &prefs = FState.Preferences();
    for (int i = 0; i < 3; ++i)
        lvFiles->setColumnWidth(i, qMax(15, prefs.ColumnWidths[i]));
    const TWindowPlacement &w = prefs.Window;
    if (w == TWindowPlacement{})
        return;
    if (w.State == 2) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    move(w.Left, w.Top);
    resize(w.Width, w.Height);
    if (w.State == 1)
        setWindowState(windowState() | Qt::WindowMinimized);
}

void TBrimzelMain::StorePlacement()
{
    const bool maximized = isMaximized();
    const bool minimized = isMinimized();
    const QPoint position = minimized ? normalGeometry().topLeft() : pos();
    const QSize extent = minimized ? normalGeometry().size() : size();
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i)
        widths[i] = lvFiles->columnWidth(i);
    FState.EditPreferences([&](TPreferences &prefs) {
        prefs.ColumnWidths = widths;
        prefs.Window.State = maximized ? 2 : minimized ? 1 : 0;
        // A maximised window keeps the bounds it will come back to.
        if (!maximized) {
            prefs.Window.Left = position.x();
            prefs.Window.Top = position.y();
            prefs.Window.Width = extent.width();
            prefs.Window.Height = extent.height();
        }
    });
}

// ---------------------------------------------------------------------------
// Controls and state

void TBrimzelMain::UpdateControlsFromState()
{
    const TJobSettings &job = FState.Job();
    const TPreferences &prefs = FState.Preferences();
    ++FUpdating;
    if (eOutput->text() != job.OutputFolder)
        eOutput->setText(job.OutputFolder);
    const bool resizeChanged = cbResizeIMG->isChecked() != job.Output.Resize;
    const bool ratioChanged = cbOutputRatio->isChecked() != job.Output.KeepRatio;
    const bool makeMinChanged = cbMakeMin->isChecked() != job.MakeThumbnails;
    const bool resizeMinChanged = cbResizeThumbnail->isChecked() != job.Thumbnail.Resize;
    const bool minRatioChanged = cbMinRatio->isChecked() != job.Thumbnail.KeepRatio;
    SetChecked(cbResizeIMG, job.Output.Resize);
    SetChecked(cbOutputRatio, job.Output.KeepRatio);
    SetChecked(cbOutputCutIfKeepRatio, job.Output.CutIfKeepRatio);
    SetChecked(cbMakeMin, job.MakeThumbnails);
    SetChecked(cbResizeThumbnail, job.Thumbnail.Resize);
    SetChecked(cbMinRatio, job.Thumbnail.KeepRatio);
    SetChecked(cbMinCutIfKeepRatio, job.Thumbnail.CutIfKeepRatio);
    SetChecked(job.ThumbnailSource == tsFromOutput ? static_cast<QAbstractButton *>(rbFromOutput) : rbFromOriginal,
               true);
    seOutputWidth->setValue(job.Output.Width);
    seOutputHeight->setValue(job.Output.Height);
    seMinWidth->setValue(job.Thumbnail.Width);
    seMinHeight->setValue(job.Thumbnail.Height);
    const auto formatIndex = [](TOutputFormat f) { return f >= ofOriginal && f <= ofPng ? int(f) : -1; };
    cbOutputFormat->setCurrentIndex(formatIndex(job.Output.OutputFormat));
    cbMinFormat->setCurrentIndex(formatIndex(job.Thumbnail.OutputFormat));
    if (eOutputSuffix->text() != job.Output.Suffix)
        eOutputSuffix->setText(job.Output.Suffix);
    if (eMinSuffix->text() != job.Thumbnail.Suffix)
        eMinSuffix->setText(job.Thumbnail.Suffix);
    if (eOutputWatermark->text() != FState.WatermarkText(pkOutput))
        eOutputWatermark->setText(FState.WatermarkText(pkOutput));
    if (eMinWatermark->text() != FState.WatermarkText(pkThumbnail))
        eMinWatermark->setText(FState.WatermarkText(pkThumbnail));
    jvfeOutputWatermark->SetFileName(FState.WatermarkImage(pkOutput));
    jvfeMinWatermark->SetFileName(FState.WatermarkImage(pkThumbnail));
    const auto typeIndex = [](TWatermarkType t) { return t <= wtImage ? int(t) : -1; };
    const int outputType = typeIndex(job.Output.WatermarkStyle.WatermarkType);
    const int minType = typeIndex(job.Thumbnail.WatermarkStyle.WatermarkType);
    const bool outputTypeChanged = cbOutputWatermarkType->currentIndex() != outputType;
    const bool minTypeChanged = cbMinWatermarkType->currentIndex() != minType;
    cbOutputWatermarkType->setCurrentIndex(outputType);
    cbMinWatermarkType->setCurrentIndex(minType);

    QAction *finish[] = {miOnFinishMessageSimple, miOnFinishMessageOpenDir, miOnFinishDoNothing, miOnFinishCloseApp};
    if (job.OnFinish >= faMessageSimple && job.OnFinish <= faCloseApp)
        finish[job.OnFinish]->setChecked(true);
    QAction *exists[] = {miOnExistsAskWhatDo, miOnExistsAutoSkip, miOnExistsAutoErase, miOnExistsAbord};
    if (job.OnExists >= oeAskWhatDo && job.OnExists <= oeAbandon)
        exists[job.OnExists]->setChecked(true);
    miCheckUpateAuto->setChecked(prefs.CheckUpdateAuto);
    miSaveListIMG->setChecked(prefs.SaveListIMG);
    --FUpdating;

    // A box whose value changed runs its handler, as a click would.
    if (resizeChanged)
        cbResizeIMGClick();
    if (ratioChanged)
        CbOutputRatioClick();
    if (makeMinChanged)
        cbMakeMinClick();
    if (resizeMinChanged)
        cbResizeThumbnailClick();
    if (minRatioChanged)
        CbMinRatioClick();
    if (outputTypeChanged)
        WatermarkTypeChange(pkOutput);
    if (minTypeChanged)
        WatermarkTypeChange(pkThumbnail);
}

void TBrimzelMain::UpdateListFromState()
{
    lvFiles->setUpdatesEnabled(false);
    lvFiles->clear();
    QList<QTreeWidgetItem *> items;
    for (const TImageRow &row : FState.Rows())
        items.append(new TFileItem(QStringList{row.Name, row.SizeText, row.FullPath}));
    lvFiles->addTopLevelItems(items);
    lvFiles->header()->setSortIndicatorShown(false);
    lvFiles->setUpdatesEnabled(true);
    UpdateStatusFileCount();
}

void TBrimzelMain::UpdateStatusFileCount()
{
    if (FMouseInList)
        JvStatusBar1->showMessage(FormatText(Msg("msg_Files"), {int(FState.Rows().size())}));
}

void TBrimzelMain::cbResizeIMGClick()
{
    const bool on = cbResizeIMG->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(cbOutputRatio), static_cast<QWidget *>(cbOutputCutIfKeepRatio),
                       static_cast<QWidget *>(seOutputWidth), static_cast<QWidget *>(seOutputHeight),
                       static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label3),
                       static_cast<QWidget *>(Label4)})
        w->setEnabled(on);
}

void TBrimzelMain::CbOutputRatioClick()
{
    if (cbResizeIMG->isChecked())
        cbOutputCutIfKeepRatio->setEnabled(cbOutputRatio->isChecked());
}

void TBrimzelMain::cbMakeMinClick()
{
    const bool on = cbMakeMin->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{rbFromOriginal, rbFromOutput, cbResizeThumbnail, cbMinFormat,
                                                       eMinSuffix, cbMinWatermarkType, jvfeMinWatermark,
                                                       eMinWatermark, btModifyMinWatermark, Label11, Label12})
        w->setEnabled(on);
    cbResizeThumbnailClick();
}

void TBrimzelMain::cbResizeThumbnailClick()
{
    const bool on = cbResizeThumbnail->isChecked() && cbMakeMin->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{cbMinRatio, cbMinCutIfKeepRatio, seMinWidth, seMinHeight,
                                                       Label7, Label8, Label9, Label10})
        w->setEnabled(on);
}

void TBrimzelMain::CbMinRatioClick()
{
    if (cbResizeThumbnail->isChecked() && cbMakeMin->isChecked())
        cbMinCutIfKeepRatio->setEnabled(cbMinRatio->isChecked());
}

void TBrimzelMain::cbOutputWatermarkTypeChange()
{
    WatermarkTypeChange(pkOutput);
}

void TBrimzelMain::cbMinWatermarkTypeChange()
{
    WatermarkTypeChange(pkThumbnail);
}

void TBrimzelMain::WatermarkTypeChange(TPassKind pass)
{
    QComboBox *type = pass == pkOutput ? cbOutputWatermarkType : cbMinWatermarkType;
    QLineEdit *text = pass == pkOutput ? eOutputWatermark : eMinWatermark;
    TFileNameBox *picture = pass == pkOutput ? jvfeOutputWatermark : jvfeMinWatermark;
    QPushButton *modify = pass == pkOutput ? btModifyOutputWatermark : btModifyMinWatermark;
    const int item = type->currentIndex();
    // While the language replaces the items the box has no selection; the
    // boxes keep their state until it is restored.
    if (item < 0)
        return;
    text->setVisible(item == 1);
    picture->setVisible(item == 2);
    modify->setVisible(item == 1 || item == 2);
    if (!FUpdating)
        FState.SetWatermarkType(pass, TWatermarkType(item));
}

void TBrimzelMain::BtModifyOutputWatermarkClick()
{
    TDisabledWhile busy(btModifyOutputWatermark);
    // The watermark editor opens here once it exists.
}

void TBrimzelMain::BtModifyMinWatermarkClick()
{
    TDisabledWhile busy(btModifyMinWatermark);
    // The watermark editor opens here once it exists.
}

void TBrimzelMain::miOnFinishClick(TFinishAction action)
{
    if (!FUpdating)
        FState.SetOnFinish(action);
}

void TBrimzelMain::miOnExistsClick(TOnExistsPolicy policy)
{
    if (!FUpdating)
        FState.SetOnExists(policy);
}

// ---------------------------------------------------------------------------
// Image list

void TBrimzelMain::AddFiles(const QStringList &paths)
{
    for (const QString &message : FState.AddFiles(paths))
        FDialogs->Message(this, QString(), message, TMsgDlgType::mtError, mbOK, mbOK);
}

void TBrimzelMain::DropFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            // A folder is refused like a file of an unknown type; its
            // contents are not added.
            const QString message = FormatText(Msg("msg_ExtNotAlowed"), {QString(), path});
            FDialogs->Message(this, QString(), message, TMsgDlgType::mtError, mbOK, mbOK);
            continue;
        }
        AddFiles({path});
    }
}

void TBrimzelMain::BtAddClick()
{
    TDisabledWhile busy(btAdd);
    const QStringList chosen =
        FDialogs->OpenFiles(this, Msg("msg_SelectIMG"), Msg("msg_AllIMG") + QLatin1String(kAddFilesFilter));
    if (!chosen.isEmpty())
        AddFiles(chosen);
}

void TBrimzelMain::BtDelClick()
{
    TDisabledWhile busy(btDel);
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    const QString question = selected.size() == 1
                                 ? Msg("Msg_ConfirmRemoveOne")
                                 : FormatText(Msg("Msg_ConfirmRemoveThem"), {QString::number(selected.size())});
    if (FDialogs->Message(this, QString(), question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mbYes)
        return;
    QList<int> indexes;
    const QList<TImageRow> &rows = FState.Rows();
    for (const QTreeWidgetItem *item : selected) {
        const QString path = item->text(2);
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).FullPath == path) {
                indexes.append(i);
                break;
            }
        }
    }
    FState.RemoveRows(indexes);
}

void TBrimzelMain::BtClearClick()
{
    TDisabledWhile busy(btClear);
    if (FState.Rows().isEmpty())
        return;
    if (FDialogs->Message(this, QString(), Msg("msg_EmptyList"), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo)
        == mbYes)
        FState.ClearImages();
}

void TBrimzelMain::LvFilesDblClick()
{
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    const QString path = selected.constFirst()->text(2);
    if (QFileInfo(path).isFile())
        ShellOpen(QUrl::fromLocalFile(path));
}

void TBrimzelMain::LvFilesInfoTip(const QString &path)
{
    if (path == LIMGShowed || !QFileInfo(path).isFile())
        return;
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        ShowErrorBox(reader.errorString());
        return;
    }
    if (LIMGShowed.isEmpty())
        FLowerArea->setMinimumHeight(FLowerArea->height());
    LIMGShowed = path;
    FPreviewImage = picture;
    GroupBox2->hide();
    GroupBox3->hide();
    GroupBox4->hide();
    btStart->hide();
    cxiPreview->show();
    ScalePreview();
}

void TBrimzelMain::HidePreview()
{
    LIMGShowed.clear();
    FPreviewImage = QImage();
    cxiPreview->clear();
    cxiPreview->hide();
    GroupBox2->show();
    GroupBox3->show();
    GroupBox4->show();
    btStart->show();
    FLowerArea->setMinimumHeight(0);
}

void TBrimzelMain::ScalePreview()
{
    if (FPreviewImage.isNull())
        return;
    const QSize box = cxiPreview->size();
    QImage shown = FPreviewImage;
    // Reduced in proportion when larger than the box, never enlarged.
    if (shown.width() > box.width() || shown.height() > box.height())
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    cxiPreview->setPixmap(QPixmap::fromImage(shown));
}

bool TBrimzelMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvFiles->viewport()) {
        switch (event->type()) {
        case QEvent::ToolTip: {
            const auto *help = static_cast<QHelpEvent *>(event);
            if (const QTreeWidgetItem *item = lvFiles->itemAt(help->pos()))
                LvFilesInfoTip(item->text(2));
            return true; // the list shows no tooltip of its own
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            QStringList paths;
            for (const QUrl &url : drop->mimeData()->urls()) {
                if (url.isLocalFile())
                    paths.append(QDir::cleanPath(url.toLocalFile()));
            }
            drop->acceptProposedAction();
            DropFiles(paths);
            return true;
        }
        default:
            break;
        }
    } else if (watched == lvFiles) {
        if (event->type() == QEvent::Enter) {
            FMouseInList = true;
            UpdateStatusFileCount();
        } else if (event->type() == QEvent::Leave) {
            FMouseInList = false;
            JvStatusBar1->clearMessage();
            if (!LIMGShowed.isEmpty())
                HidePreview();
        }
    } else if (watched == cxiPreview) {
        if (event->type() == QEvent::MouseButtonPress) {
            HidePreview();
            return true;
        }
        if (event->type() == QEvent::Resize)
            ScalePreview();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Commands

void TBrimzelMain::BtSelectClick()
{
    TDisabledWhile busy(btSelect);
    const QString folder = FDialogs->ChooseFolder(this, Msg("msg_ChooseDir"), eOutput->text());
    if (!folder.isEmpty())
        eOutput->setText(QDir::toNativeSeparators(folder));
}

void TBrimzelMain::BtStartClick()
{
    TDisabledWhile busy(btStart);
    try {
        StartRun(FState, *this);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

TRunResult TBrimzelMain::RunBatch(const TJobSettings &settings, const QStringList &files)
{
    FRunning = true;
    TProgressWindow progress(
        [this](QWidget *parent, const QString &question) {
            const TMsgDlgBtn answer =
                FDialogs->Message(parent, QString(), question, TMsgDlgType::mtConfirmation,
                                  mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll, TMsgDlgBtn(0));
            switch (answer) {
            case mbYes:
                return eaYes;
            case mbCancel:
                return eaCancel;
            case mbNoToAll:
                return eaNoToAll;
            case mbYesToAll:
                return eaYesToAll;
            default:
                return eaNo;
            }
        },
        this);
    const TRunResult result = progress.Execute(settings, files);
    FRunning = false;
    // Command lines handed over during the run go now.
    QTimer::singleShot(0, this, &TBrimzelMain::RunQueuedHandOffs);
    return result;
}

void TBrimzelMain::RunFinished(TFinishAction action, const QString &folder)
{
    switch (action) {
    case faMessageSimple:
        FDialogs->Message(this, QString(), Msg("msg_Finished"), TMsgDlgType::mtInformation, mbOK, mbOK);
        break;
    case faMessageOpenDir:
        if (FDialogs->Message(this, QString(), Msg("msg_FinishedAskOpenDir"), TMsgDlgType::mtConfirmation,
                              mbYes | mbNo, mbYes)
            == mbYes)
            ShellOpen(QUrl::fromLocalFile(folder));
        break;
    case faDoNothing:
        break;
    case faCloseApp:
        close();
        break;
    }
}

void TBrimzelMain::ShowError(const QString &text)
{
    FDialogs->Message(this, QString(), text, TMsgDlgType::mtError, mbOK, mbOK);
}

void TBrimzelMain::ShowErrorBox(const QString &text)
{
    FDialogs->ErrorBox(this, text);
}

void TBrimzelMain::MiOpenClick()
{
    const QString path = FDialogs->OpenFile(this, Msg("msg_OpenConf"), Msg("msg_Filter"));
    if (path.isEmpty())
        return;
    FConfigurationFile = path;
    setWindowTitle(QStringLiteral("Brimzel - ") + path);
    try {
        LoadConfiguration(path, false);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

void TBrimzelMain::MiSaveClick()
{
    if (FConfigurationFile.isEmpty()) {
        MiSaveAsClick();
        return;
    }
    try {
        SaveConfiguration(FConfigurationFile, false);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

void TBrimzelMain::MiSaveAsClick()
{
    const QString path =
        FDialogs->SaveFile(this, Msg("msg_SaveConf"), Msg("msg_Filter"), QStringLiteral("xml"));
    if (path.isEmpty())
        return;
    FConfigurationFile = path;
    setWindowTitle(QStringLiteral("Brimzel - ") + path);
    try {
        SaveConfiguration(path, false);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
}

void TBrimzelMain::MiCloseClick()
{
    close();
}

void TBrimzelMain::ShowTutorial(int number)
{
    ShellOpen(QUrl(WebSiteAddress() + QStringLiteral("/program-brimzel-tutorials-") + QString::number(number)
                   + QStringLiteral(".html")));
}

void TBrimzelMain::miDonateClick()
{
    const bool french = FLanguages.LanguageCode().compare(QLatin1String("fr"), Qt::CaseInsensitive) == 0;
    ShellOpen(QUrl(WebSiteAddress()
                   + (french ? QStringLiteral("/prepare_donation-fr.html") : QStringLiteral("/prepare_donation-en.html"))));
}

void TBrimzelMain::MiAboutClick()
{
    // The About box opens here once it exists.
}

// ---------------------------------------------------------------------------
// Second starts

bool TBrimzelMain::HandOffCommandLine(const QString &commandLine, const QString &workingFolder)
{
    if (FRunning || !FActivated) {
        FQueuedHandOffs.append({commandLine, workingFolder});
        return true;
    }
    // Relative paths of a second start name files beside where it was
    // started, not beside this instance.
    try {
        FParser->ParseCommandLine(commandLine, workingFolder);
    } catch (const EBrimzel &error) {
        ShowErrorBox(error.text());
    }
    return true;
}

void TBrimzelMain::RunQueuedHandOffs()
{
    while (!FQueuedHandOffs.isEmpty() && !FRunning && FActivated && !FClosed) {
        const auto [commandLine, workingFolder] = FQueuedHandOffs.takeFirst();
        HandOffCommandLine(commandLine, workingFolder);
    }
}

void TBrimzelMain::BringToFront()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------
// Language

void TBrimzelMain::BuildLanguageMenu()
{
    miLanguage->clear();
    delete FLanguageGroup;
    FLanguageGroup = new QActionGroup(this);
    for (const QString &pair : FLanguages.GetAvailableLanguages()) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString code = pair.left(equals);
        const QString name = pair.mid(equals + 1);
        auto *entry = new QAction(name, FLanguageGroup);
        entry->setCheckable(true);
        entry->setData(code);
        entry->setStatusTip(code);
        entry->setChecked(code.compare(FLanguages.LanguageCode(), Qt::CaseInsensitive) == 0);
        QAction *before = nullptr;
        for (QAction *existing : miLanguage->actions()) {
            if (existing->text().compare(name, Qt::CaseSensitive) > 0) {
                before = existing;
                break;
            }
        }
        miLanguage->insertAction(before, entry);
        connect(entry, &QAction::triggered, this, [this, entry] { MiChangeLanguageClick(entry); });
    }
}

void TBrimzelMain::MiChangeLanguageClick(QAction *entry)
{
    entry->setChecked(true);
    FLanguages.SetLanguageCode(entry->data().toString());
    if (!FLanguages.LastError().isEmpty()) {
        FDialogs->Message(this, windowTitle(), FLanguages.LastError(), TMsgDlgType::mtWarning, mbOK, mbOK);
        return;
    }
    const QString code = FLanguages.LanguageCode();
    FState.EditPreferences([&code](TPreferences &prefs) { prefs.Language = code; });
}

void TBrimzelMain::ApplyLanguage()
{
    DialogTexts::ReloadDialogTexts(FLanguages);
    LangConsts::ReloadMessages(FLanguages);
    LangConsts::ReloadLibraryTexts(FLanguages);
    FLanguages.ClearConstants();
    // Replacing the combo boxes' items clears their selections; the state
    // still holds them and puts them back below.
    ++FUpdating;
    LangVCL(FLanguages, this);
    --FUpdating;
    SetPictureBoxTexts();
    UpdateControlsFromState();
    UpdateStatusFileCount();
}

void TBrimzelMain::SetPictureBoxTexts()
{
    const QString filter = Msg("msg_AllIMG") + QLatin1String(kWatermarkPictureFilter);
    for (TFileNameBox *box : {jvfeOutputWatermark, jvfeMinWatermark}) {
        box->SetFilter(filter);
        box->SetDialogTitle(Msg("msg_SelectImage"));
    }
}
