// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ConfFile.h"

#include "SettingsTestUtil.h"
#include "common/Cp1252.h"
#include "settings/Config.h"
#include "settings/ProgramState.h"
#include "watermark/WatermarkStyleBytes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test a temporary folder and a state with initial values. Files come either from
// SaveConf or, where the exact content matters, from WriteConf, which wraps hand-written elements
// in the usual header and root. Tests then look at the saved lines or load the file into a state
// and compare.
class ConfFileTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return FDir.filePath(name); }
    // Lines of a saved file without their CR LF.
    QStringList Lines(const QString &path) const
    {
        // Latin-1 turns each byte into exactly one character, so no byte is lost or merged before
        // the text is compared.
        QStringList lines = QString::fromLatin1(ReadBytes(path)).split(QStringLiteral("\r\n"));
        // Splitting a text that ends with the separator leaves one empty piece at the end. It is
        // taken off here, so callers count real lines only.
        EXPECT_EQ(lines.takeLast(), QString()); // the last line ends with CR LF too
        return lines;
    }
    // The children are raw bytes in the declared encoding and bring their own line ends.
    // Characters outside ASCII are best given as references such as &#xE9;.
    QString WriteConf(const QString &name, const QByteArray &children) const
    {
        const QString path = Path(name);
        WriteBytes(path, "<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n<Configuration>\r\n"
                             + children + "</Configuration>\r\n");
        return path;
    }
    QString StyleElement(const char *key, const QByteArray &bytes) const
    {
        // Both places are filled in one call because a second call would also replace any "%1" or
        // "%2" that turns up in the encoded style.
        return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(key), EncodeConfigString(Cp1252::ToUnicode(bytes)));
    }

    QTemporaryDir FDir;
    TProgramState FState;
};

} // namespace

// Fixes names, order and values of the keys for an untouched state. The count is the header, the
// opening root, two styles, 39 further keys and the closing root, which makes 44 lines.
TEST_F(ConfFileTest, InitialStateGivesTheKeyTableInOrder)
{
    // Sets the language by hand so that its line does not depend on what a new state starts with.
    FState.EditPreferences([](TPreferences &prefs) { prefs.Language = QStringLiteral("fr"); });
    SaveConf(FState, Path(QStringLiteral("c.xml")), csFull);
    const QStringList lines = Lines(Path(QStringLiteral("c.xml")));

    // Has to be fatal, because the lines below are read by index.
    ASSERT_EQ(lines.size(), 44);
    EXPECT_EQ(lines[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>"));
    EXPECT_EQ(lines[1], QStringLiteral("<Configuration>"));
    // One encoded style serves for both lines, so the output and thumbnail styles have to start
    // out equal byte for byte.
    const QString defaultStyle = EncodeConfigString(Cp1252::ToUnicode(EncodeWatermarkStyle(FState.Job().Output.WatermarkStyle)));
    EXPECT_EQ(lines[2], QStringLiteral("  <OutputWatermarkStyle>%1</OutputWatermarkStyle>").arg(defaultStyle));
    EXPECT_EQ(lines[3], QStringLiteral("  <MinWatermarkStyle>%1</MinWatermarkStyle>").arg(defaultStyle));
    // The table also shows what is left out: there is no fast mode key while the mode is off and
    // no width for the fourth column while it is unchanged. Empty texts are written as an element
    // closed in itself, such as eOutput.
    const QStringList rest = {
        "<WatermarkVersion>2</WatermarkVersion>",
        "<seMinHeight>96</seMinHeight>",
        "<seMinWidth>128</seMinWidth>",
        "<seOutputHeight>480</seOutputHeight>",
        "<seOutputWidth>640</seOutputWidth>",
        "<rbFromOriginal>TRUE</rbFromOriginal>",
        "<rbFromOutput>FALSE</rbFromOutput>",
        "<cbMakeMin>FALSE</cbMakeMin>",
        "<cbMinCutIfKeepRatio>FALSE</cbMinCutIfKeepRatio>",
        "<cbMinRatio>TRUE</cbMinRatio>",
        "<cbOutputCutIfKeepRatio>FALSE</cbOutputCutIfKeepRatio>",
        "<cbOutputRatio>TRUE</cbOutputRatio>",
        "<eOutput/>",
        "<cbOutputFormat>0</cbOutputFormat>",
        "<cbMinFormat>0</cbMinFormat>",
        "<eMinSuffix>_min</eMinSuffix>",
        "<eOutputSuffix/>",
        "<cbResizeIMG>TRUE</cbResizeIMG>",
        "<miOnFinishCloseApp>FALSE</miOnFinishCloseApp>",
        "<miOnFinishDoNothing>FALSE</miOnFinishDoNothing>",
        "<miOnFinishMessageOpenDir>TRUE</miOnFinishMessageOpenDir>",
        "<miOnFinishMessageSimple>FALSE</miOnFinishMessageSimple>",
        "<cbResizeThumbnail>TRUE</cbResizeThumbnail>",
        "<miOnExistsAskWhatDo>TRUE</miOnExistsAskWhatDo>",
        "<miOnExistsAutoSkip>FALSE</miOnExistsAutoSkip>",
        "<miOnExistsAutoErase>FALSE</miOnExistsAutoErase>",
        "<miOnExistsAbord>FALSE</miOnExistsAbord>",
        "<miCheckUpateAuto>TRUE</miCheckUpateAuto>",
        "<miSaveListIMG>TRUE</miSaveListIMG>",
        "<language>fr</language>",
        "<LvFiles.Columns.Width0>220</LvFiles.Columns.Width0>",
        "<LvFiles.Columns.Width1>80</LvFiles.Columns.Width1>",
        "<LvFiles.Columns.Width2>200</LvFiles.Columns.Width2>",
        "<Left>100</Left>",
        "<Top>100</Top>",
        "<Width>808</Width>",
        "<Height>575</Height>",
        "<WindowState>0</WindowState>",
        "<LvFilesCount>0</LvFilesCount>",
    };
    for (qsizetype i = 0; i < rest.size(); ++i)
        EXPECT_EQ(lines[4 + i], QStringLiteral("  ") + rest[i]) << "line " << 5 + i;
    EXPECT_EQ(lines[43], QStringLiteral("</Configuration>"));
    // The styles are 668 characters, written in ASCII only.
    EXPECT_EQ(EncodeWatermarkStyle(FState.Job().Output.WatermarkStyle).size(), 668);
    // Characters from 128 up are written as numeric references, so the saved file reads the same
    // under the declared encoding or any other that extends ASCII.
    for (const QString &line : lines) {
        for (QChar c : line)
            EXPECT_LT(c.unicode(), 128);
    }
}

// The key is present or absent, not TRUE or FALSE, so a state without fast mode gives a file with
// no trace of it.
TEST_F(ConfFileTest, FastModeIsWrittenOnlyWhenOn)
{
    const QString before = Path(QStringLiteral("before.xml"));
    SaveConf(FState, before, csFull);
    EXPECT_FALSE(ReadBytes(before).contains("miFastMode"));

    FState.SetFastMode(true);
    const QString on = Path(QStringLiteral("on.xml"));
    SaveConf(FState, on, csFull);
    EXPECT_TRUE(Lines(on).contains(QStringLiteral("  <miFastMode>TRUE</miFastMode>")));
    // A new state starts with the mode off, so TRUE can only come from the file.
    TProgramState reloaded;
    LoadConf(reloaded, on, csFull);
    EXPECT_TRUE(reloaded.Job().Fast);

    // Switched off again, the file is byte for byte the one saved before.
    FState.SetFastMode(false);
    const QString off = Path(QStringLiteral("off.xml"));
    SaveConf(FState, off, csFull);
    // Compares whole files, which would also show a key left behind as FALSE.
    EXPECT_EQ(ReadBytes(off), ReadBytes(before));
    TProgramState fresh;
    LoadConf(fresh, off, csFull);
    // With the key absent, the mode stays at its initial value, off.
    EXPECT_FALSE(fresh.Job().Fast);
}

// Saves a changed state and loads it into a new one, so each value has to make the way through the
// file. The folder name carries accents, "&" and angle brackets to exercise the escaping.
TEST_F(ConfFileTest, SavedStateReadsBackWhole)
{
    // The sizes, formats, choices and texts set here differ from the initial ones, so a key that
    // was not read back would show as its default.
    FState.EditJob([](TJobSettings &job) {
        job.OutputFolder = QStringLiteral("/tmp/Photos \u00E9t\u00E9 & <co>");
        job.Output.Width = 1000;
        job.Thumbnail.OutputFormat = ofPng;
        job.MakeThumbnails = true;
        job.ThumbnailSource = tsFromOutput;
        job.OnExists = oeAutoErase;
        job.OnFinish = faCloseApp;
        job.Output.Suffix = QStringLiteral("_\u20AC");
        job.Thumbnail.WatermarkStyle.FontSize = 17;
        job.Thumbnail.WatermarkStyle.Opacity = 40;
    });
    // Line breaks and every byte value survive inside a stored style.
    FState.SetWatermarkText(pkOutput, QStringLiteral("line1\r\nline2\r") + QChar(0x81) + QChar(0xFF));
    FState.SetWatermarkType(pkOutput, wtText);
    FState.SetWatermarkImage(pkThumbnail, QStringLiteral("/pics/logo.png"));
    FState.AddFiles({QStringLiteral("/none/b.jpg"), QStringLiteral("/none/a.png")});
    SaveConf(FState, Path(QStringLiteral("c.xml")), csPartial);
    // Checks the escaped form in the file itself, since a reader and a writer with the same
    // mistake would still agree with each other.
    EXPECT_TRUE(ReadBytes(Path(QStringLiteral("c.xml"))).contains("<eOutput>/tmp/Photos &#xE9;t&#xE9; &amp; &lt;co&gt;</eOutput>"));

    TProgramState loaded;
    LoadConf(loaded, Path(QStringLiteral("c.xml")), csPartial);
    const auto job = [](const TProgramState &s) { return s.Job(); };
    EXPECT_EQ(job(loaded).OutputFolder, job(FState).OutputFolder);
    EXPECT_EQ(job(loaded).Output.Width, 1000);
    EXPECT_EQ(job(loaded).Thumbnail.OutputFormat, ofPng);
    EXPECT_TRUE(job(loaded).MakeThumbnails);
    EXPECT_EQ(job(loaded).ThumbnailSource, tsFromOutput);
    EXPECT_EQ(job(loaded).OnExists, oeAutoErase);
    EXPECT_EQ(job(loaded).OnFinish, faCloseApp);
    EXPECT_EQ(job(loaded).Output.Suffix, QStringLiteral("_\u20AC"));
    // Compares the whole style, so fields without a check of their own are covered too.
    EXPECT_EQ(job(loaded).Output.WatermarkStyle, job(FState).Output.WatermarkStyle);
    EXPECT_EQ(job(loaded).Thumbnail.WatermarkStyle, job(FState).Thumbnail.WatermarkStyle);
    // The text holds a CR LF pair, a lone CR, U+0081, which Windows-1252 leaves unassigned, and
    // U+00FF. Equality here means none of them was changed on the way.
    EXPECT_EQ(loaded.WatermarkText(pkOutput), FState.WatermarkText(pkOutput));
    EXPECT_EQ(loaded.WatermarkImage(pkThumbnail), QStringLiteral("/pics/logo.png"));
    // The files were added as b.jpg, a.png and come back as a.png, b.jpg.
    EXPECT_EQ(loaded.FilePaths(), (QStringList{QStringLiteral("/none/a.png"), QStringLiteral("/none/b.jpg")}));
    // The listed files do not exist: their rows show no size.
    EXPECT_EQ(loaded.Rows().first().SizeText, QString());
}

TEST_F(ConfFileTest, StyleWithRawLineBreaksStillReads)
{
    // Older files hold raw CR and LF inside a style; reading turns each into
    // a CR LF pair, the value grows by one and only its first 668 bytes count.
    TWatermarkStyle style;
    InitWatermarkStyle(style);
    // Sets values of its own, so that a style that was not read at all could not pass for a right
    // one.
    style.FontSize = 12;
    style.Opacity = 55;
    QByteArray bytes = EncodeWatermarkStyle(style);
    bytes[661] = '\n'; // an unused byte; only zeros follow it
    // Encoding would hide the line feed in a reference, so it is turned back into a raw one to get
    // the older form of the file.
    const QString escaped =
        EncodeConfigString(Cp1252::ToUnicode(bytes)).replace(QStringLiteral("&#x0A;"), QStringLiteral("\n"));
    const QString path = WriteConf(QStringLiteral("raw.xml"),
                                   "  <OutputWatermarkStyle>" + escaped.toLatin1() + "</OutputWatermarkStyle>\r\n"
                                   "  <WatermarkVersion>2</WatermarkVersion>\r\n");
    LoadConf(FState, path, csPartial);
    // Byte 661 is read back as CR and LF, the value grows from 668 to 669 bytes and the last zero
    // falls off. The style still compares equal because the fields in use come before that place.
    EXPECT_EQ(FState.Job().Output.WatermarkStyle, style);
}

// A file is laid over the state: a key that is present changes its setting, and an absent one
// leaves it as it was. The file list is the exception, since any load replaces it.
TEST_F(ConfFileTest, OverlayRules)
{
    struct Case {
        const char *name;
        QByteArray children;
        std::function<void(const TProgramState &)> check;
    };
    // Each case gives only the elements it is about. A choice made of several yes/no keys changes
    // only when one of them is true, so clearing the current one by itself keeps the choice.
    const Case cases[] = {
        {"only the version and the folder: folder changes, list empties",
         "  <WatermarkVersion>2</WatermarkVersion>\r\n  <eOutput>/out/f&#xE9;</eOutput>\r\n",
         [](const TProgramState &s) {
             EXPECT_EQ(s.Job().OutputFolder, QStringLiteral("/out/f\u00E9"));
             EXPECT_EQ(s.Job().Output.Width, 333);
             EXPECT_EQ(s.Job().OnExists, oeAutoSkip);
             EXPECT_EQ(s.Job().Output.WatermarkStyle.FontSize, 21);
             // The file has no list keys, and the row added beforehand is gone all the same.
             EXPECT_TRUE(s.Rows().isEmpty());
         }},
        {"sizes clamp and a bad integer reads as -1",
         "  <seMinHeight>1</seMinHeight>\r\n  <seMinWidth>x</seMinWidth>\r\n  <seOutputWidth>99999</seOutputWidth>\r\n",
         [](const TProgramState &s) {
             // Sizes are held between 5 and 50000. The height 1 is raised to 5, the unreadable
             // width counts as -1 and also becomes 5, and 99999 is cut to 50000.
             EXPECT_EQ(s.Job().Thumbnail.Height, 5);
             EXPECT_EQ(s.Job().Thumbnail.Width, 5);
             EXPECT_EQ(s.Job().Output.Width, 50000);
         }},
        {"format outside the items counts as the first", "  <cbOutputFormat>70</cbOutputFormat>\r\n",
         [](const TProgramState &s) { EXPECT_EQ(s.Job().Output.OutputFormat, ofOriginal); }},
        {"WebP, the item after PNG", "  <cbOutputFormat>4</cbOutputFormat>\r\n  <cbMinFormat>4</cbMinFormat>\r\n",
         [](const TProgramState &s) {
             EXPECT_EQ(s.Job().Output.OutputFormat, ofWebp);
             EXPECT_EQ(s.Job().Thumbnail.OutputFormat, ofWebp);
         }},
        {"JPEG XL, the item after WebP", "  <cbOutputFormat>5</cbOutputFormat>\r\n  <cbMinFormat>5</cbMinFormat>\r\n",
         [](const TProgramState &s) {
             EXPECT_EQ(s.Job().Output.OutputFormat, ofJxl);
             EXPECT_EQ(s.Job().Thumbnail.OutputFormat, ofJxl);
         }},
        {"TIFF, the item after HEIC", "  <cbOutputFormat>8</cbOutputFormat>\r\n",
         [](const TProgramState &s) { EXPECT_EQ(s.Job().Output.OutputFormat, ofTiff); }},
        {"two finish entries checked: the later key wins",
         "  <miOnFinishCloseApp>TRUE</miOnFinishCloseApp>\r\n  <miOnFinishMessageSimple>TRUE</miOnFinishMessageSimple>\r\n",
         [](const TProgramState &s) { EXPECT_EQ(s.Job().OnFinish, faMessageSimple); }},
        {"exists entry cleared without another keeps the choice", "  <miOnExistsAutoSkip>FALSE</miOnExistsAutoSkip>\r\n",
         [](const TProgramState &s) { EXPECT_EQ(s.Job().OnExists, oeAutoSkip); }},
        {"exists group: abandon", "  <miOnExistsAutoSkip>FALSE</miOnExistsAutoSkip>\r\n  <miOnExistsAbord>1</miOnExistsAbord>\r\n",
         [](const TProgramState &s) { EXPECT_EQ(s.Job().OnExists, oeAbandon); }},
        {"list entries counted, missing ones left out",
         "  <LvFilesCount>3</LvFilesCount>\r\n  <LvFiles0>/x/b.gif</LvFiles0>\r\n  <LvFiles2>/x/a.jpg</LvFiles2>\r\n",
         [](const TProgramState &s) {
             // The count 3 makes the reader try entries 0, 1 and 2. Entry 1 is absent and adds no
             // row, and the others come back ordered with a.jpg first. A .gif is accepted here,
             // although the command line's file option refuses it.
             EXPECT_EQ(s.FilePaths(), (QStringList{QStringLiteral("/x/a.jpg"), QStringLiteral("/x/b.gif")}));
         }},
        {"partial load leaves the preferences", "  <miSaveListIMG>FALSE</miSaveListIMG>\r\n  <WindowState>2</WindowState>\r\n",
         [](const TProgramState &s) { EXPECT_EQ(s.Preferences(), TPreferences()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState state;
        // These values differ from the initial ones (a new state has width 640, for example), so
        // "kept" can be told from "reset to the default".
        state.EditJob([](TJobSettings &job) {
            job.Output.Width = 333;
            job.OnExists = oeAutoSkip;
            job.Output.WatermarkStyle.FontSize = 21;
        });
        // One old row makes it visible whether loading empties or replaces the list.
        state.AddFiles({QStringLiteral("/old/one.jpg")});
        LoadConf(state, WriteConf(QStringLiteral("o.xml"), c.children), csPartial);
        c.check(state);
    }
}

// A file without the WatermarkVersion key is read with the old, shorter style layout. Its fields
// are copied into the current style, and the watermark text comes from a key of its own because
// the old layout has no room for it.
TEST_F(ConfFileTest, VersionOneFileMapsIntoTheCurrentStyle)
{
    TWatermarkStyleV1 old;
    old.FontName.Assign(QStringLiteral("Verdana"));
    old.FontSize = 14;
    old.FontStyle = fsBold | fsItalic;
    old.BackgroundColor = 0x00112233;
    old.TextColor = 0x00445566;
    old.BackgroundTransparent = true;
    old.TextPositionPredefined = TpBottomRight;
    const QByteArray oldBytes = EncodeWatermarkStyleV1(old);
    // The old style is 124 bytes against 668 for the current one. A change of this size would mean
    // the test no longer writes the old layout.
    ASSERT_EQ(oldBytes.size(), 124);

    // Both fields exist only in the current layout. They are set before loading to show that the
    // mapping writes into the style already there and does not start from a blank one.
    FState.EditJob([](TJobSettings &job) {
        job.Output.WatermarkStyle.Opacity = 30;
        job.Output.WatermarkStyle.TextPositionType = tptPersonalized;
    });
    // Leaving the version key out is what marks the file as old. The text key of the output holds
    // a text and the thumbnail's is empty, so both ways of handling it are covered.
    const QString path = WriteConf(QStringLiteral("v1.xml"),
                                   "  " + StyleElement("OutputWatermarkStyle", oldBytes).toLatin1() + "\r\n"
                                   "  <eOutputWatermark>&#xA9; [FileName]</eOutputWatermark>\r\n"
                                   "  <eMinWatermark/>\r\n");
    LoadConf(FState, path, csPartial);

    const TWatermarkStyle &style = FState.Job().Output.WatermarkStyle;
    EXPECT_EQ(style.FontName.ToString(), QStringLiteral("Verdana"));
    EXPECT_EQ(style.FontSize, 14);
    EXPECT_EQ(style.FontStyle, fsBold | fsItalic);
    EXPECT_EQ(style.BackgroundColor, 0x00112233u);
    EXPECT_EQ(style.TextColor, 0x00445566u);
    EXPECT_TRUE(style.BackgroundTransparent);
    EXPECT_EQ(style.TextPositionPredefined, TpBottomRight);
    // Fields the old layout lacks keep their values.
    EXPECT_EQ(style.Opacity, 30);
    EXPECT_EQ(style.TextPositionType, tptPersonalized);
    // The separate text key fills the box, the style, and switches to text.
    EXPECT_EQ(FState.WatermarkText(pkOutput), QStringLiteral("\u00A9 [FileName]"));
    EXPECT_EQ(style.Text.ToString(), QStringLiteral("\u00A9 [FileName]"));
    // The type was not in the file; it follows from the text being non-empty.
    EXPECT_EQ(style.WatermarkType, wtText);
    // An empty text leaves the thumbnail type alone.
    EXPECT_EQ(FState.Job().Thumbnail.WatermarkStyle.WatermarkType, wtNone);
}

// A full save and load also carries preferences and window placement, which a partial load leaves
// alone. Each case checks which keys are in the file, then what a new state makes of it.
TEST_F(ConfFileTest, MainConfigurationPreferencesAndWindow)
{
    struct Case {
        const char *name;
        TWindowPlacement window;
        // Decides whether the file list is written. When it is off, neither the count nor any
        // entry may appear.
        bool saveList;
        std::array<int, 4> widths;
        QStringList absentKeys;
        QStringList presentKeys;
    };
    // The second case takes its last width from the defaults, so that key has to be missing, while
    // 44 in the first case has to be written.
    const Case cases[] = {
        {"maximised: state 2 and no bounds", {10, 20, 900, 700, 2}, true, {11, 22, 33, 44},
         {"Left", "Top", "Width", "Height"}, {"WindowState", "LvFilesCount", "LvFiles0", "LvFiles.Columns.Width3"}},
        // The pixel size column's width is written only when it was changed.
        {"list not saved: no list keys", {10, 20, 900, 700, 0}, false, {11, 22, 33, TPreferences().ColumnWidths[3]},
         {"LvFilesCount", "LvFiles0", "LvFiles.Columns.Width3"},
         {"Left", "Height", "WindowState", "LvFiles.Columns.Width0", "LvFiles.Columns.Width2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState state;
        state.AddFiles({QStringLiteral("/p/a.jpg")});
        state.EditPreferences([&](TPreferences &prefs) {
            prefs.Window = c.window;
            prefs.SaveListIMG = c.saveList;
            prefs.Language = QStringLiteral("en");
            prefs.ColumnWidths = c.widths;
        });
        const QString path = Path(QStringLiteral("main.xml"));
        SaveConf(state, path, csFull);
        // Reads the file as plain keys, so presence is checked without LoadConf filling gaps with
        // defaults.
        TJvAppXMLMemStorage storage;
        storage.LoadFromFile(path);
        for (const QString &key : c.absentKeys)
            EXPECT_FALSE(storage.ValueExists(key)) << key.toStdString();
        for (const QString &key : c.presentKeys)
            EXPECT_TRUE(storage.ValueExists(key)) << key.toStdString();

        // The next start restores the preferences; a maximised window keeps
        // its normal bounds from before.
        TProgramState next;
        // This row has to go in both cases: a saved list replaces it, and without one the list
        // ends up empty.
        next.AddFiles({QStringLiteral("/p/z.jpg")});
        LoadConf(next, path, csFull);
        TWindowPlacement expected = c.window;
        // State 2 means no bounds in the file, so the new state keeps the ones it started with,
        // here the defaults, and takes over only the state. The 10, 20, 900 and 700 of the saved
        // window are not expected back.
        if (c.window.State == 2) {
            expected = TWindowPlacement();
            expected.State = 2;
        }
        EXPECT_EQ(next.Preferences().Window, expected);
        EXPECT_EQ(next.Preferences().SaveListIMG, c.saveList);
        EXPECT_EQ(next.Preferences().Language, QStringLiteral("en"));
        // This holds in the second case too, although the fourth width was not written: the
        // default it falls back to is the same number.
        EXPECT_EQ(next.Preferences().ColumnWidths, c.widths);
        EXPECT_EQ(next.FilePaths(), c.saveList ? QStringList{QStringLiteral("/p/a.jpg")} : QStringList());
    }
}

// Neither "a" nor "a/b" exists beforehand, so saving has to create both levels before it can write
// the file.
TEST_F(ConfFileTest, SaveCreatesTheMissingFolder)
{
    const QString path = Path(QStringLiteral("a/b/c.xml"));
    SaveConf(FState, path, csPartial);
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Goes through the order of preference step by step on the same two folders. The steps build on
// each other: each file written changes the answer of the next call.
TEST_F(ConfFileTest, MainConfigurationLocation)
{
    const QString program = Path(QStringLiteral("prog"));
    const QString user = Path(QStringLiteral("user/Brimzel"));
    // Only the program folder is created at first. The user folder stays absent so that the first
    // call finds nothing in either place.
    QDir().mkpath(program);
    const QString programFile = program + QStringLiteral("/configuration.xml");
    const QString userFile = user + QStringLiteral("/configuration.xml");

    // Writable, nothing anywhere: the program folder.
    EXPECT_EQ(LocateMainConfig(program, user), programFile);
    // Writable with a file in the user folder only: that one.
    QDir().mkpath(user);
    // The content is no valid configuration; the choice depends on the file being there, not on
    // what it holds.
    WriteBytes(userFile, "user");
    EXPECT_EQ(LocateMainConfig(program, user), userFile);
    // Writable with a file of its own: the program folder wins.
    WriteBytes(programFile, "program");
    EXPECT_EQ(LocateMainConfig(program, user), programFile);
    // Asking for the location must not change the program folder: after three calls no file whose
    // name starts with "DA" may be left in it.
    EXPECT_TRUE(QDir(program).entryList({QStringLiteral("DA*")}, QDir::Files).isEmpty());

    // Not writable (here: not there at all): the user folder.
    EXPECT_EQ(LocateMainConfig(Path(QStringLiteral("missing")), user), userFile);
}
