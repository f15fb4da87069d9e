// SPDX-License-Identifier: GPL-3.0-or-later
// Reads every language file the programs carry and checks it against the
// catalogs and the windows' component lists, so a typo in a file (a key no
// code reads, a component no window has, an entry only one language holds)
// cannot go unnoticed.
#include "LangTestUtil.h"

#include "common/LibraryTexts.h"
#include "i18n/DialogTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/LngFile.h"
#include "i18n/UpdaterConsts.h"

#include <QFile>
#include <QSet>

namespace {

// Component names of each window and the properties their entries set.
struct Component {
    // Each name is combined with each property of its row, so components with different property
    // sets need rows of their own. The lists are split at commas without trimming: a space after a
    // comma would become part of a name, and a literal continued on the next line must end in a
    // comma.
    const char *names; // comma-separated
    const char *properties;
};

const Component kTAbout[] = {{"btOk,Button1,lDonnate,lLicense,Self", "Caption"}};
// An entry that is added to or dropped from the window's language section has to change here, in
// both language files and in the size checked further down.
const Component kTBrimzelMain[] = {
    {"Aide1,btStart,Fentreprincipal1,GroupBox1,GroupBox2,GroupBox3,GroupBox4,miFile,miHelp,miOnExistsAbord,"
     "miOnExistsAskWhatDo,miOnExistsAutoErase,miOnExistsAutoSkip,miOnFinishCloseApp,miOnFinishDoNothing,"
     "miOnFinishMessageOpenDir,miOnFinishMessageSimple,miSaveListIMG,miSettings,miTutorial0,miTutorial1,"
     "miTutorial2,miWhenAFileExist,miAddFolder,miAddFolderTree,Label1,Label2,Label3,Label4,Label5,Label6,Label7,Label8,Label9,Label10,Label11,"
     "Label12,Label13,Label14,lMinSizeMode,lOutputSizeMode",
     "Caption"},
    {"btAdd,btAddFolder,btClear,btDel,btModifyMinWatermark,btModifyOutputWatermark,btSelect,cbMakeMin,cbMinCutIfKeepRatio,"
     "cbMinRatio,cbOutputCutIfKeepRatio,cbOutputRatio,cbResizeIMG,cbResizeThumbnail,HelpContents1,miAbout,"
     "miAddFiles,miCheckUpate,miCheckUpateAuto,miCheckUpateNow,miClearFiles,miClose,miConfigOptions,miDelFiles,"
     "miDonate,miFastMode,miLanguage,miListTutorials,miOpen,miSave,miSaveAs,miWhenFinishTasks,rbFromOriginal,rbFromOutput,"
     "Sommaire1",
     "Caption,Hint"},
    {"cbMinFormat,cbOutputFormat,cbMinSizeMode,cbOutputSizeMode", "Hint,Items.Text,Text"},
    {"cbMinWatermarkType,cbOutputWatermarkType", "Items.Text,Text"},
    {"eMinSuffix,eMinWatermark,eOutput,eOutputSuffix,eOutputWatermark,seMinHeight,seMinWidth,seOutputHeight,"
     "seOutputWidth,seMinLongEdge,seMinShortEdge,seMinScale,seMinMegapixels,seOutputLongEdge,seOutputShortEdge,"
     "seOutputScale,seOutputMegapixels",
     "Hint"},
    {"lvFiles", "Columns[0].Caption,Columns[1].Caption,Columns[2].Caption,Columns[3].Caption"},
    {"miProcessingOptions,miShowWhatWouldBeWritten", "Caption,Hint"},
};
// Only commas separate the properties, so Items.Text is a single one and cbFilter yields the entry
// cbfilter.items.text.
const Component kTProcessingOptionsDialog[] = {
    {"btCancel,btOk,cbKeepIcc,cbOnlyShrink,cbPngInterlace,cbSubfolders,gbAvifHeic,gbImages,gbJpeg,gbMetadata,gbPng,"
     "gbRaw,gbRun,gbSize,gbWebp,lAvifQuality,lAvifSpeed,lHeicQuality,lJpegQuality,lJpegSubsampling,lPngLevel,lWebpQuality,"
     "Self,tsFormats,tsImages,tsResize,tsRun,gbTransparency,lBackground,lTransparencyNote,gbNames,gbSizeSets,"
     "lNamePattern,lNamePatternFields,lSizeSets,lSizeSetsNote",
     "Caption"},
    {"gbResampling,gbSharpen,lFilter,lSharpenAmount,lSharpenRadius,lSharpenThreshold", "Caption"},
    {"btSharpenPreset,cbLinearLight,cbSharpen", "Caption,Hint"},
    {"cbFilter", "Items.Text"},
    {"btBackground", "Hint"},
    {"seAvifQuality,seAvifSpeed,seHeicQuality,seMaxFileSize", "Hint"},
    {"gbFileSize,lMaxFileSize,gbCropAnchor,lCropAnchor", "Caption"},
    {"cbCropAnchor", "Items.Text"},
    {"gbJxl,gbTiff,lJxlEffort,lJxlQuality,lTiffCompression", "Caption"},
    {"cbJxlLossless", "Caption,Hint"},
    {"seJxlEffort,seJxlQuality", "Hint"},
    {"cbTiffCompression", "Items.Text"},
    {"cbAutoOrient,cbContinueOnError,cbKeepMetadata,cbRawPreview,cbSkipUpToDate,cbStripGps,cbToSrgb,cbWebpLossless", "Caption,Hint"},
    {"cbJpegSubsampling", "Items.Text"},
};
const Component kTResultsWindow[] = {{"btClose,btCopyAll,btCopySelected,btOpenFolder,btSave", "Caption"}};
const Component kTSelectColor[] = {
    {"cxbCancel,cxbOk,GroupBox1,GroupBox2,l1,l2,l3,Label1,Label2,Self", "Caption"},
    {"sbCancel,sbDefault,sbOK", "Caption,Hint"},
};
const Component kTWatermark[] = {
    {"btDefault,cbBackgroundTransparent,cbBold,cbImageUseTransparent,cbItalic,cbStrikeOut,cbUnderline,cxbCancel,"
     "cxbOk,GroupBox1,GroupBox2,GroupBox3,l1,Label1,Label2,Label3,Label4,Label5,Label6,lPreview,rbBottomLeft,"
     "rbBottomMiddle,rbBottomRight,rbMiddle,rbMiddleLeft,rbMiddleRight,rbTopLeft,rbTopMiddle,rbTopRight,Self,"
     "tswpPersonalized,tswpPredefined,cbTextOutline,cbTextShadow,cbWatermarkScale,gbWatermarkSize,lTextOpacity,"
     "lWatermarkMargin,lWatermarkMarginHint",
     "Caption"},
    {"cbwppHorizontalPosition,cbwppHorizontalType,cbwppVerticalPosition,cbwppVerticalType,cbWatermarkScaleReference",
     "Items.Text,Text"},
};
const Component kTfmMainUpdater[] = {
    {"btQuit,btStartStop,gbDetails,gbInfos,lActualVer,lAuthor,lMail,lNewVer,lProgress,lSizeDown,lState,lTimeLeft,"
     "lWebPage,Self",
     "Caption"},
};

// N is deduced from the table, so a new row needs no count. The row sbCancel,sbDefault,sbOK with
// Caption,Hint gives 3 * 2 = 6 entries, among them sbcancel.hint. Lower case matches the keys the
// parser stores. As the result is a set, a pair listed twice counts once.
template <std::size_t N>
QSet<QString> entriesOf(const Component (&components)[N])
{
    QSet<QString> result;
    for (const Component &c : components) {
        for (const QString &name : QString::fromLatin1(c.names).split(QLatin1Char(','))) {
            for (const QString &property : QString::fromLatin1(c.properties).split(QLatin1Char(',')))
                result.insert((name + QLatin1Char('.') + property).toLower());
        }
    }
    return result;
}

// Keys that differ only in case become one here, which the size checks on the constants would show
// as a shortfall.
QSet<QString> lower(const QStringList &keys)
{
    QSet<QString> result;
    for (const QString &k : keys)
        result.insert(k.toLower());
    return result;
}

struct Shipped {
    const char *name;
    const char *resourceEn;
    const char *resourceFr;
    QSet<QString> constants;
    QMap<QString, QSet<QString>> windows; // lower-case section -> entries
};

// ASSERT_TRUE cannot be used in a function that returns a value, so a file that does not open is
// reported and reading goes on. The caller then gets empty bytes, which fail the byte-order mark
// check as well.
QByteArray readResource(const char *path)
{
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

// The raw file's form: byte-order mark, CR LF only, entries of each section
// in case-insensitive alphabetical order.
void checkForm(const QByteArray &bytes)
{
    // Leaves this function only; the caller still goes on to parse the bytes and compare their
    // entries.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    // Equal counts mean that no line feed stands without a carriage return before it.
    EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(QLatin1String("\r\n")));
    EXPECT_TRUE(text.endsWith(QLatin1String("\r\n")));
    // The order is checked on the raw text because the parsed form cannot show it: the parser
    // sorts the entries and keeps the first of a repeated one.
    QString previous;
    QString section;
    for (const QString &line : text.split(QLatin1String("\r\n"))) {
        if (line.startsWith(QLatin1Char('['))) {
            section = line;
            // Sorting starts anew in each section; without this the first entry of a section would
            // be compared with the last one of the section before.
            previous.clear();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Blank lines, including the empty piece after the final line end, have no equal sign and
        // are passed over along with the comments.
        if (eq < 0 || line.startsWith(QLatin1Char(';')))
            continue;
        const QString name = line.left(eq).toLower();
        // The comparison is strict, so a repeated name fails just like a misplaced one. An empty
        // previous sorts below every real name, which lets the first entry of a section through.
        EXPECT_LT(previous, name) << section.toStdString() << " " << name.toStdString();
        previous = name;
    }
}

// Takes the map's keys, which are in lower case, rather than the names as written, so the result
// can be compared directly with the sets from entriesOf and lower.
QSet<QString> entriesIn(const TLngSection &section)
{
    QSet<QString> result;
    for (auto it = section.entries.constBegin(); it != section.entries.constEnd(); ++it)
        result.insert(it.key());
    return result;
}

// Compares sets for equality, so an entry too many fails as surely as one too few. Both languages
// are held against the same expected sets and thereby against each other.
TEST(ShippedLanguageFiles, HoldExactlyTheKnownEntries)
{
    // Adding the sets forms their union: a key present in two catalogs would count once and make
    // the size checked below too small. The library texts belong to Brimzel alone, and the dialog
    // texts to both programs.
    const Shipped programs[] = {
        {"Brimzel",
         ":/langs/Brimzel/EN",
         ":/langs/Brimzel/FR",
         lower(LangConsts::Keys()) + lower(DialogTexts::Keys()) + lower(LibraryTexts::keys()),
         {{QStringLiteral("tabout"), entriesOf(kTAbout)},
          {QStringLiteral("tbrimzelmain"), entriesOf(kTBrimzelMain)},
          {QStringLiteral("tprocessingoptionsdialog"), entriesOf(kTProcessingOptionsDialog)},
          {QStringLiteral("tresultswindow"), entriesOf(kTResultsWindow)},
          {QStringLiteral("tselectcolor"), entriesOf(kTSelectColor)},
          {QStringLiteral("twatermark"), entriesOf(kTWatermark)}}},
        {"freshen",
         ":/langs/freshen/EN",
         ":/langs/freshen/FR",
         lower(UpdaterConsts::Keys()) + lower(DialogTexts::Keys()),
         {{QStringLiteral("tfmmainupdater"), entriesOf(kTfmMainUpdater)}}},
    };
    const QSet<QString> header = {QStringLiteral("languagename"), QStringLiteral("rtl"), QStringLiteral("description"),
                                  QStringLiteral("fileversion"), QStringLiteral("author")};
    for (const Shipped &program : programs) {
        SCOPED_TRACE(program.name);
        // The window lists themselves have the sizes the windows are built with.
        if (program.windows.contains(QStringLiteral("tbrimzelmain"))) {
            // These numbers guard the tables in this file. A component removed both here and from
            // the language files would still compare equal, but the size would change.
            EXPECT_EQ(program.windows.value(QStringLiteral("tbrimzelmain")).size(), 127 + 4 + 5 + 16);
            EXPECT_EQ(program.windows.value(QStringLiteral("twatermark")).size(), 40 + 9);
            // Ten names with Caption and three with Caption and Hint: 10 + 3 * 2 = 16.
            EXPECT_EQ(program.windows.value(QStringLiteral("tselectcolor")).size(), 16);
            EXPECT_EQ(program.constants.size(), 47 + 14 + 6 + 29 + 20 + 4 + 1 + 1 + 1 + 16 + 59 + 3 + 4 + 2 + 1 + 1 + 1);
        } else {
            EXPECT_EQ(program.constants.size(), 33 + 16);
        }
        for (const char *resource : {program.resourceEn, program.resourceFr}) {
            SCOPED_TRACE(resource);
            const QByteArray bytes = readResource(resource);
            // Works on the raw bytes, since the mark, the line ends and the order are no longer
            // visible after parsing.
            checkForm(bytes);
            const TLngFile file = ParseLngFile(bytes);
            // value() gives an empty section when the file has none of that name, so a missing
            // header shows up as a difference between the sets.
            EXPECT_EQ(entriesIn(file.sections.value(QLatin1String(kLngHeaderSection))), header);
            EXPECT_EQ(entriesIn(file.sections.value(QLatin1String(kLngConstantsSection))), program.constants);
            // The parser keeps message pairs apart from the sections, so the loop below does not
            // meet them and they are counted here.
            EXPECT_EQ(file.messages.size(), 1);
            QSet<QString> sections;
            for (auto it = file.sections.constBegin(); it != file.sections.constEnd(); ++it) {
                if (it.key() == QLatin1String(kLngHeaderSection) || it.key() == QLatin1String(kLngConstantsSection))
                    continue;
                sections.insert(it.key());
                // A section that belongs to no known window is compared with an empty set and
                // fails as soon as it holds an entry.
                EXPECT_EQ(entriesIn(*it), program.windows.value(it.key())) << it.key().toStdString();
            }
            // The loop above visits just the sections the file has. Comparing the names finds a
            // window without a section, and also an unknown section that is empty.
            EXPECT_EQ(sections, QSet<QString>(program.windows.keyBegin(), program.windows.keyEnd()));
        }
    }
}

// Brimzel's built-in texts are its French file's, freshen's its English file's.
TEST(ShippedLanguageFiles, BuiltInTextsMatchTheirFiles)
{
    struct Case {
        const char *name;
        const char *resource;
        QStringList keys;
        // Returns the text compiled into the program for a key. The three catalogs share this
        // signature, which lets one loop check them.
        QString (*builtIn)(const QString &);
    };
    // The built-in language differs by catalog, so each row must name the file in that language:
    // the library texts are English even though Brimzel's own messages are French.
    const Case cases[] = {
        {"Brimzel messages, French file", ":/langs/Brimzel/FR", LangConsts::Keys(), LangConsts::BuiltIn},
        {"freshen messages, English file", ":/langs/freshen/EN", UpdaterConsts::Keys(), UpdaterConsts::BuiltIn},
        {"library texts, English file", ":/langs/Brimzel/EN", LibraryTexts::keys(), LibraryTexts::builtIn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TLngFile file = ParseLngFile(readResource(c.resource));
        for (const QString &key : c.keys) {
            SCOPED_TRACE(key.toStdString());
            // The default text makes a key the file lacks fail with a clear message; an empty
            // default could equal a built-in text that is empty.
            EXPECT_EQ(file.value(QLatin1String(kLngConstantsSection), key, QStringLiteral("(missing)")),
                      c.builtIn(key));
        }
    }
}

} // namespace
