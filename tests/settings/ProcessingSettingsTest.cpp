// SPDX-License-Identifier: GPL-3.0-or-later
// The processing options in configuration files and on the command line, the
// full watermark text beside the style record, and the Start command's dry
// run and failure report.
#include "settings/ProcessingSettings.h"

#include "SettingsTestUtil.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/Config.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each entry is a key that a full save of an unchanged state must leave out, as the first test
// below checks one by one. An option added with a key of its own needs an entry here, or that test
// says nothing about it. The size sets are covered by SizeSetCount alone, since the SizeSet0 and
// SizeSet1 keys go with that count, and the watermark text has one key for each pass.
const char *const kOptionKeys[] = {"cbAutoOrient",      "cbKeepMetadata", "cbKeepIcc",       "cbToSrgb",
                                   "cbOnlyShrink",      "cbRawPreview",   "seJpegQuality",  "cbJpegSubsampling", "sePngLevel",
                                   "cbPngInterlace",    "cbContinueOnError", "cbSubfolders", "cbSkipUpToDate",
                                   "seWebpQuality",     "cbWebpLossless", "seAvifQuality", "seAvifSpeed", "seHeicQuality",
                                   "cbStripGps", "eNamePattern",
                                   "btBackground",
                                   "SizeSetCount",
                                   "seJxlQuality",      "cbJxlLossless",  "seJxlEffort", "cbTiffCompression",
                                   "cbFilter", "cbLinearLight",
                                   "cbSharpen", "seSharpenAmount", "seSharpenRadius", "seSharpenThreshold",
                                   "OutputWatermarkText", "MinWatermarkText"};

// Gives a test its own folder and the means to save a state and look at what was written.
// GoogleTest builds a new fixture object for each test, so the tests may reuse short names such as
// c.xml without seeing each other's files.
class ProcessingSettings : public ::testing::Test {
protected:
    // Removed with its contents when the fixture is destroyed, so the tests clean up nothing
    // themselves.
    QTemporaryDir Dir;
    // Joins the name to the test folder without creating anything, so it also serves for paths
    // that are expected not to exist. Names are read as Latin-1; plain ASCII ones come out
    // unchanged.
    QString Path(const char *name) const { return Dir.filePath(QString::fromLatin1(name)); }
    // Saves the state, then reads the file back through the storage class, so the answer reflects
    // what is on disk and not what the state holds. It overwrites c.xml and leaves it there: the
    // Windows-1252 test loads that file afterwards, so a test must not keep something else under
    // that name across a call.
    QStringList SavedKeys(const TProgramState &state, TConfScope scope = csPartial)
    {
        SaveConf(state, Path("c.xml"), scope);
        TJvAppXMLMemStorage storage;
        storage.LoadFromFile(Path("c.xml"));
        return storage.Keys();
    }
};

// A configuration saved with untouched options must look as if the options did not exist. The
// first half looks for their keys by name, the second compares two files byte for byte.
TEST_F(ProcessingSettings, DefaultsWriteNoNewKeyAndTheSameBytes)
{
    TProgramState state;
    // Both characters exist in Windows-1252, so the style record can hold the text whole and
    // OutputWatermarkText is not needed. A character outside that set would bring the key into the
    // file and fail the loop below.
    state.SetWatermarkText(pkOutput, QStringLiteral("caf\u00E9 \u20AC")); // all in Windows-1252
    SaveConf(state, Path("a.xml"), csFull);
    const QStringList keys = SavedKeys(state, csFull);
    for (const char *key : kOptionKeys)
        EXPECT_FALSE(keys.contains(QLatin1String(key))) << key;

    // Per-invocation choices never reach a file.
    state.EditJob([](TJobSettings &job) {
        // These differ from the defaults, which are no dry run and shard 0 of 1, so a save that
        // wrote them would have something to write.
        job.Processing.DryRun = true;
        job.Processing.ShardIndex = 1;
        job.Processing.ShardCount = 3;
    });
    SaveConf(state, Path("b.xml"), csFull);
    // kOptionKeys has no entry for the dry run or the shard, so the whole files are compared: a
    // trace of them under whatever key would show. SavedKeys wrote to c.xml in between, which
    // leaves a.xml as it was first saved.
    EXPECT_EQ(ReadBytes(Path("a.xml")), ReadBytes(Path("b.xml")));
}

// Each case changes one option, looks for its element in the saved file, and loads that file into
// a fresh state. The value in a case has to differ from the default, because a default is not
// written and the element would then be missing.
TEST_F(ProcessingSettings, EachOptionRoundTripsThroughItsKey)
{
    const struct {
        const char *Key;
        // Compared with the raw bytes of the file, so it is spelled in its escaped form: the
        // pattern's & stands here as &amp;. Enumerations are stored as numbers, for example 5 for
        // rfNearest and 2 for tcNone, so reordering one would change the meaning of saved files.
        // The background is stored as six upper-case hex digits with leading zeros, 0x0A0B0C as
        // #0A0B0C.
        const char *Text; // as written
        std::function<void(TProcessingOptions &)> Set;
    } cases[] = {
        {"cbAutoOrient", "FALSE", [](TProcessingOptions &p) { p.AutoOrient = false; }},
        {"cbKeepMetadata", "TRUE", [](TProcessingOptions &p) { p.KeepMetadata = true; }},
        {"cbStripGps", "TRUE", [](TProcessingOptions &p) { p.StripGps = true; }},
        {"eNamePattern", "{taken:yyyy-mm-dd}_{counter:1:3} &amp; {name}",
         [](TProcessingOptions &p) { p.NamePattern = QStringLiteral("{taken:yyyy-mm-dd}_{counter:1:3} & {name}"); }},
        {"cbKeepIcc", "TRUE", [](TProcessingOptions &p) { p.KeepIcc = true; }},
        {"cbToSrgb", "TRUE", [](TProcessingOptions &p) { p.ToSrgb = true; }},
        {"cbOnlyShrink", "TRUE", [](TProcessingOptions &p) { p.OnlyShrink = true; }},
        {"cbRawPreview", "TRUE", [](TProcessingOptions &p) { p.RawPreview = true; }},
        {"cbFilter", "5", [](TProcessingOptions &p) { p.Filter = rfNearest; }},
        {"cbLinearLight", "TRUE", [](TProcessingOptions &p) { p.LinearLight = true; }},
        {"cbSharpen", "TRUE", [](TProcessingOptions &p) { p.Sharpen = true; }},
        {"seSharpenAmount", "150", [](TProcessingOptions &p) { p.SharpenAmount = 150; }},
        {"seSharpenRadius", "1.25", [](TProcessingOptions &p) { p.SharpenRadius = 1.25; }},
        {"seSharpenThreshold", "0", [](TProcessingOptions &p) { p.SharpenThreshold = 0; }},
        {"seJpegQuality", "95", [](TProcessingOptions &p) { p.JpegQuality = 95; }},
        {"cbJpegSubsampling", "1", [](TProcessingOptions &p) { p.JpegSubsampling = jsSub444; }},
        {"sePngLevel", "9", [](TProcessingOptions &p) { p.PngLevel = 9; }},
        {"cbPngInterlace", "FALSE", [](TProcessingOptions &p) { p.PngInterlace = false; }},
        {"seWebpQuality", "65", [](TProcessingOptions &p) { p.WebpQuality = 65; }},
        {"cbWebpLossless", "TRUE", [](TProcessingOptions &p) { p.WebpLossless = true; }},
        {"btBackground", "#0A0B0C", [](TProcessingOptions &p) { p.Background = 0x0A0B0C; }},
        {"seJxlQuality", "90", [](TProcessingOptions &p) { p.JxlQuality = 90; }},
        {"cbJxlLossless", "TRUE", [](TProcessingOptions &p) { p.JxlLossless = true; }},
        {"seJxlEffort", "3", [](TProcessingOptions &p) { p.JxlEffort = 3; }},
        {"seAvifQuality", "0", [](TProcessingOptions &p) { p.AvifQuality = 0; }},
        {"seAvifSpeed", "9", [](TProcessingOptions &p) { p.AvifSpeed = 9; }},
        {"seHeicQuality", "100", [](TProcessingOptions &p) { p.HeicQuality = 100; }},
        {"cbTiffCompression", "2", [](TProcessingOptions &p) { p.TiffCompression = tcNone; }},
        {"cbContinueOnError", "TRUE", [](TProcessingOptions &p) { p.ContinueOnError = true; }},
        {"cbSubfolders", "TRUE", [](TProcessingOptions &p) { p.Subfolders = true; }},
        {"cbSkipUpToDate", "TRUE", [](TProcessingOptions &p) { p.SkipUpToDate = true; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Key);
        // A new state for each case, so that an option set by an earlier case cannot be in this
        // file too.
        TProgramState state;
        state.EditJob([&](TJobSettings &job) { c.Set(job.Processing); });
        SaveConf(state, Path("c.xml"), csPartial);
        const QByteArray bytes = ReadBytes(Path("c.xml"));
        // Both tags are part of the search, so a longer value that merely contains the text does
        // not match: 150 is not found in 1500.
        EXPECT_TRUE(bytes.contains(QByteArray("<") + c.Key + ">" + c.Text + "</" + c.Key + ">"));
        TProgramState loaded;
        LoadConf(loaded, Path("c.xml"), csPartial);
        // The whole set of options is compared, not just the one that was changed, so a key that
        // loads into the wrong field as well is noticed.
        EXPECT_TRUE(loaded.Job().Processing == state.Job().Processing);
    }
}

// Photos are turned upright unless a file says otherwise; files written
// before this default load as they always did where they name the key.
TEST_F(ProcessingSettings, AutoOrientIsOnUnlessTheFileTurnsItOff)
{
    EXPECT_TRUE(TProcessingOptions().AutoOrient);
    const struct {
        const char *Name;
        const char *Body; // inside <Configuration>
        // Also settles the check after saving again. The default is on, so the key is expected
        // just where the loaded value is off: a file that named it TRUE loses the key at the next
        // save.
        bool Loaded;
    } cases[] = {
        {"key absent: the default", "", true},
        {"named off", "  <cbAutoOrient>FALSE</cbAutoOrient>\r\n", false},
        {"named on (written by earlier versions)", "  <cbAutoOrient>TRUE</cbAutoOrient>\r\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The file is put together by hand because a save leaves out a key that holds its default,
        // so SaveConf could not produce the case that names it TRUE.
        WriteBytes(Path("old.xml"), QByteArray("<?xml version=\"1.0\"?>\r\n<Configuration>\r\n") + c.Body
                                        + "</Configuration>\r\n");
        TProgramState state;
        LoadConf(state, Path("old.xml"), csPartial);
        EXPECT_EQ(state.Job().Processing.AutoOrient, c.Loaded);
        // Saved again: the key only when it differs from the default.
        EXPECT_EQ(SavedKeys(state).contains(QStringLiteral("cbAutoOrient")), !c.Loaded);
    }
    // Turned on again after a file named it off: the key goes.
    TProgramState state;
    // Both saves go to the same path on purpose. If the second one left the FALSE from the first
    // in the file, the reloaded state would come up with the orientation off.
    state.EditJob([](TJobSettings &job) { job.Processing.AutoOrient = false; });
    SaveConf(state, Path("off.xml"), csPartial);
    LoadConf(state, Path("off.xml"), csPartial);
    ASSERT_FALSE(state.Job().Processing.AutoOrient);
    state.EditJob([](TJobSettings &job) { job.Processing.AutoOrient = true; });
    SaveConf(state, Path("off.xml"), csPartial);
    TProgramState reloaded;
    LoadConf(reloaded, Path("off.xml"), csPartial);
    EXPECT_TRUE(reloaded.Job().Processing.AutoOrient);
}

// A value that cannot be used is skipped by itself: the load goes on and the field stays as it
// was. Several of the values lie one step past the last usable one, such as level 10 where 9 is
// accepted and filter 6 where rfNearest is 5.
TEST_F(ProcessingSettings, OutOfRangeValuesKeepTheCurrentOnes)
{
    WriteBytes(Path("bad.xml"), "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n"
                                "  <seJpegQuality>0</seJpegQuality>\r\n  <sePngLevel>10</sePngLevel>\r\n"
                                "  <cbJpegSubsampling>2</cbJpegSubsampling>\r\n  <cbFilter>6</cbFilter>\r\n"
                                "  <seSharpenAmount>0</seSharpenAmount>\r\n  <seSharpenRadius>0,5</seSharpenRadius>\r\n"
                                "  <seSharpenThreshold>256</seSharpenThreshold>\r\n</Configuration>\r\n");
    TProgramState state;
    // 70 is not the default of 80, so finding 70 after the load shows that the state's own value
    // was kept and not reset. The other fields were never changed, and for them the current value
    // is the default.
    state.EditJob([](TJobSettings &job) { job.Processing.JpegQuality = 70; });
    LoadConf(state, Path("bad.xml"), csPartial);
    EXPECT_EQ(state.Job().Processing.JpegQuality, 70);
    EXPECT_EQ(state.Job().Processing.PngLevel, 5);
    EXPECT_EQ(state.Job().Processing.JpegSubsampling, jsSub420);
    EXPECT_EQ(state.Job().Processing.Filter, rfLanczos3);
    EXPECT_EQ(state.Job().Processing.SharpenAmount, 60);
    EXPECT_EQ(state.Job().Processing.SharpenRadius, 0.5);
    EXPECT_EQ(state.Job().Processing.SharpenThreshold, 2);
}

// The text is held twice: in the style record, limited to Windows-1252, and whole in
// WatermarkFullText, which has a key of its own. This test follows both through a save and a load,
// and then settles which one counts when they disagree.
TEST_F(ProcessingSettings, WatermarkTextOutsideWindows1252SurvivesSaveAndLoad)
{
    // Two letters, U+0119 and U+0141, are missing from Windows-1252. Each becomes one question
    // mark in the record, which gives "Zdj?cie: ?ukasz", while the full text keeps them.
    const QString text = QStringLiteral("Zdj\u0119cie: \u0141ukasz");
    TProgramState state;
    state.SetWatermarkText(pkOutput, text);
    state.SetWatermarkType(pkOutput, wtText);
    // The record stays as it always was, with its replacements.
    EXPECT_EQ(state.Job().Output.WatermarkStyle.Text.ToString(), QStringLiteral("Zdj?cie: ?ukasz"));
    EXPECT_EQ(state.Job().Output.WatermarkFullText, text);
    // This call also writes the c.xml that is loaded below, so it has to come first.
    const QStringList keys = SavedKeys(state);
    EXPECT_TRUE(keys.contains(QStringLiteral("OutputWatermarkText")));
    // The keys go by pass: the thumbnail text was not touched, so its key stays out.
    EXPECT_FALSE(keys.contains(QStringLiteral("MinWatermarkText")));

    TProgramState loaded;
    LoadConf(loaded, Path("c.xml"), csPartial);
    EXPECT_EQ(loaded.WatermarkText(pkOutput), text);
    EXPECT_EQ(loaded.Job().Output.WatermarkFullText, text);
    EXPECT_EQ(loaded.Job().Output.WatermarkStyle.Text.ToString(), QStringLiteral("Zdj?cie: ?ukasz"));

    // A record changed since (by a program that does not know the key) wins.
    TJvAppXMLMemStorage storage;
    storage.LoadFromFile(Path("c.xml"));
    TProgramState other;
    other.SetWatermarkText(pkOutput, QStringLiteral("Other"));
    SaveConf(other, Path("o.xml"), csPartial);
    TJvAppXMLMemStorage edited;
    edited.LoadFromFile(Path("o.xml"));
    // Puts the long text beside a record that says "Other", as if another program had changed the
    // record and carried the key along. With the replacements this text would read "Zdj?cie:
    // ?ukasz", which does not match the record, so the key is stale and WatermarkText has to
    // answer from the record.
    edited.WriteString(QStringLiteral("OutputWatermarkText"), text);
    edited.SaveToFile(Path("o.xml"));
    TProgramState reloaded;
    LoadConf(reloaded, Path("o.xml"), csPartial);
    EXPECT_EQ(reloaded.WatermarkText(pkOutput), QStringLiteral("Other"));

    // Longer than the record's 255 characters: kept whole as well.
    const QString longText(300, QLatin1Char('x'));
    TProgramState lengthy;
    // The letters are plain ASCII, so here the length alone calls for the full text: the record
    // would lose the last 45 of the 300. Using the thumbnail pass puts its key to the test as
    // well.
    lengthy.SetWatermarkText(pkThumbnail, longText);
    SaveConf(lengthy, Path("l.xml"), csPartial);
    TProgramState lengthyLoaded;
    LoadConf(lengthyLoaded, Path("l.xml"), csPartial);
    EXPECT_EQ(lengthyLoaded.WatermarkText(pkThumbnail), longText);
}

// The sets are stored as a count followed by numbered keys. A setting that a set has of its own is
// marked by the presence of its key, so one without such settings needs just its long edge.
TEST_F(ProcessingSettings, SizeSetsRoundTripAsAListOfKeys)
{
    TSizeSet plain;
    plain.LongEdge = 2400;
    TSizeSet own;
    own.LongEdge = 600;
    own.OwnFormat = true;
    own.Format = ofPng;
    own.OwnSuffix = true;
    // An own suffix that is empty is not the same as having none. It is written as the empty
    // element SizeSet1.Suffix, and that element is what brings OwnSuffix back as true; the first
    // set has no such element.
    own.Suffix = QString();
    own.OwnWatermark = true;
    own.WatermarkType = wtText;
    own.WatermarkText = QStringLiteral("a & \u00E9");
    TProgramState state;
    state.EditJob([&](TJobSettings &job) { job.SizeSets = {plain, own}; });
    SaveConf(state, Path("c.xml"), csPartial);
    const QByteArray bytes = ReadBytes(Path("c.xml"));
    // The literals have no commas between them, so they form one string and the loop runs once.
    // The keys must therefore follow each other directly and in this order. Format 3 is ofPng and
    // Watermark 1 is wtText, and the text shows the escapes for & and for U+00E9.
    for (const char *line : {"  <SizeSetCount>2</SizeSetCount>\r\n  <SizeSet0.LongEdge>2400</SizeSet0.LongEdge>\r\n"
                             "  <SizeSet1.LongEdge>600</SizeSet1.LongEdge>\r\n  <SizeSet1.Format>3</SizeSet1.Format>\r\n"
                             "  <SizeSet1.Suffix/>\r\n  <SizeSet1.Watermark>1</SizeSet1.Watermark>\r\n"
                             "  <SizeSet1.WatermarkText>a &amp; &#xE9;</SizeSet1.WatermarkText>\r\n"})
        EXPECT_TRUE(bytes.contains(line)) << bytes.toStdString();
    TProgramState loaded;
    LoadConf(loaded, Path("c.xml"), csPartial);
    EXPECT_EQ(loaded.Job().SizeSets, state.Job().SizeSets);

    // Sets a file cannot mean are left out; a file without the list keeps the sets.
    WriteBytes(Path("odd.xml"), "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <SizeSetCount>4</SizeSetCount>\r\n"
                                "  <SizeSet0.LongEdge>4</SizeSet0.LongEdge>\r\n"
                                "  <SizeSet1.LongEdge>800</SizeSet1.LongEdge>\r\n  <SizeSet1.Format>9</SizeSet1.Format>\r\n"
                                "  <SizeSet1.Watermark>2</SizeSet1.Watermark>\r\n"
                                "  <SizeSet3.LongEdge>x</SizeSet3.LongEdge>\r\n</Configuration>\r\n");
    // The state still holds the two sets from before, which the file's list replaces. Of its four
    // sets, 0 has an edge of 4, which is too small, 2 has no keys and 3 has an edge that is not a
    // number. Set 1 stays with its edge of 800 but loses format 9 and watermark 2, which name
    // nothing.
    LoadConf(loaded, Path("odd.xml"), csPartial);
    TSizeSet only;
    only.LongEdge = 800;
    EXPECT_EQ(loaded.Job().SizeSets, QList<TSizeSet>{only});
    WriteBytes(Path("none.xml"), "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n</Configuration>\r\n");
    // Without SizeSetCount the file says nothing about sets, which is different from a list whose
    // sets are all unusable.
    LoadConf(loaded, Path("none.xml"), csPartial);
    EXPECT_EQ(loaded.Job().SizeSets, QList<TSizeSet>{only});
}

// Adds a parser that works on a state and a recording front end. The three live for the whole
// test, so whatever one Parse call sets is still there for the next; the table tests reset the
// part they look at before each case.
class ProcessingCmdLine : public ProcessingSettings {
protected:
    TProgramState State;
    TRecordingFrontEnd FrontEnd;
    // Members are built in the order they are declared, so the parser has to stay below the state
    // and the front end it is given.
    TCmdLineParser Parser{State, FrontEnd};
    // Puts the program name first, where a real command line has it, so the caller lists just the
    // options. Messages to the user end up in FrontEnd.Errors, which the table tests check.
    void Parse(const QStringList &arguments)
    {
        Parser.ParseCommandLine(BuildCommandLine(QStringList{QStringLiteral("Brimzel")} + arguments));
    }
};

// Arguments apply from left to right, so a case can set a value and then show that a later
// argument changes it or leaves it alone. A value that cannot be used is passed over without an
// error message.
TEST_F(ProcessingCmdLine, SlashOptionsSetTheirFields)
{
    const struct {
        const char *Name;
        QStringList Arguments;
        // Looks just at the fields the case is about. Where bad values are ignored it expects the
        // default, or the value a good argument set before: "none" followed by the unknown "zip"
        // leaves tcNone. Shards count from 0, so 2/3 is the last of three and 3/3 is refused.
        std::function<bool(const TProcessingOptions &)> Check;
    } cases[] = {
        {"bare flag switches on", {"/keepicc"}, [](const TProcessingOptions &p) { return p.KeepIcc; }},
        {"orientation: on by default, =0 off, =1 on again", {"/autoorient=0"},
         [](const TProcessingOptions &p) { return !p.AutoOrient; }},
        {"orientation back on", {"/autoorient=0", "/autoorient"},
         [](const TProcessingOptions &p) { return p.AutoOrient; }},
        {"=1 and =0", {"/keepmetadata=1", "/keepicc=1", "/keepicc=0"},
         [](const TProcessingOptions &p) { return p.KeepMetadata && !p.KeepIcc; }},
        {"location stripped from kept metadata", {"/keepmetadata", "/stripgps=1"},
         [](const TProcessingOptions &p) { return p.KeepMetadata && p.StripGps; }},
        {"name pattern, then back to the base name", {"/namepattern={counter:1:3}_{name}"},
         [](const TProcessingOptions &p) { return p.NamePattern == u"{counter:1:3}_{name}"; }},
        {"an empty name pattern clears it", {"/namepattern=x", "/namepattern="},
         [](const TProcessingOptions &p) { return p.NamePattern.isEmpty(); }},
        {"other values ignored", {"/onlyshrink=yes"}, [](const TProcessingOptions &p) { return !p.OnlyShrink; }},
        {"raw preview", {"/rawpreview"}, [](const TProcessingOptions &p) { return p.RawPreview; }},
        {"case-insensitive names", {"/ToSRGB=1", "/ContinueOnError"},
         [](const TProcessingOptions &p) { return p.ToSrgb && p.ContinueOnError; }},
        {"quality in range", {"/jpegquality=95"}, [](const TProcessingOptions &p) { return p.JpegQuality == 95; }},
        {"quality out of range ignored", {"/jpegquality=101", "/jpegquality=0", "/jpegquality=x"},
         [](const TProcessingOptions &p) { return p.JpegQuality == 80; }},
        {"subsampling", {"/jpegsubsampling=444"},
         [](const TProcessingOptions &p) { return p.JpegSubsampling == jsSub444; }},
        {"png level and interlace", {"/pnglevel=0", "/pnginterlace=0"},
         [](const TProcessingOptions &p) { return p.PngLevel == 0 && !p.PngInterlace; }},
        {"webp quality and lossless", {"/webpquality=65", "/webplossless"},
         [](const TProcessingOptions &p) { return p.WebpQuality == 65 && p.WebpLossless; }},
        {"webp quality out of range ignored", {"/webpquality=0", "/webpquality=101"},
         [](const TProcessingOptions &p) { return p.WebpQuality == 80; }},
        {"background", {"/background=#1a2B3c"}, [](const TProcessingOptions &p) { return p.Background == 0x1A2B3C; }},
        {"background without hash", {"/background=000000"}, [](const TProcessingOptions &p) { return p.Background == 0; }},
        {"bad backgrounds ignored", {"/background=#12345", "/background=red", "/background=#12345G", "/background="},
         [](const TProcessingOptions &p) { return p.Background == 0xFFFFFF; }},
        {"jxl quality, lossless and effort", {"/jxlquality=90", "/jxllossless", "/jxleffort=3"},
         [](const TProcessingOptions &p) { return p.JxlQuality == 90 && p.JxlLossless && p.JxlEffort == 3; }},
        {"tiff compression", {"/tiffcompression=LZW"}, [](const TProcessingOptions &p) { return p.TiffCompression == tcLzw; }},
        {"unknown tiff compression ignored", {"/tiffcompression=none", "/tiffcompression=zip"},
         [](const TProcessingOptions &p) { return p.TiffCompression == tcNone; }},
        {"jxl values out of range ignored", {"/jxlquality=0", "/jxlquality=101", "/jxleffort=0", "/jxleffort=10"},
         [](const TProcessingOptions &p) { return p.JxlQuality == 80 && p.JxlEffort == 5; }},
        {"avif and heic settings", {"/avifquality=70", "/avifspeed=2", "/heicquality=35"},
         [](const TProcessingOptions &p) { return p.AvifQuality == 70 && p.AvifSpeed == 2 && p.HeicQuality == 35; }},
        {"avif and heic settings out of range ignored",
         {"/avifquality=101", "/avifspeed=10", "/avifspeed=-1", "/heicquality=101", "/heicquality=x"},
         [](const TProcessingOptions &p) { return p.AvifQuality == 50 && p.AvifSpeed == 6 && p.HeicQuality == 50; }},
        {"subfolders, up to date, dry run", {"/subfolders=1", "/skipuptodate=1", "/dryrun"},
         [](const TProcessingOptions &p) { return p.Subfolders && p.SkipUpToDate && p.DryRun; }},
        {"shard", {"/shard=2/3"}, [](const TProcessingOptions &p) { return p.ShardIndex == 2 && p.ShardCount == 3; }},
        {"bad shards ignored", {"/shard=3/3", "/shard=-1/3", "/shard=1", "/shard=0/0"},
         [](const TProcessingOptions &p) { return p.ShardIndex == 0 && p.ShardCount == 1; }},
        {"filter", {"/filter=catmull-rom"}, [](const TProcessingOptions &p) { return p.Filter == rfCatmullRom; }},
        {"unknown filter ignored", {"/filter=nearest", "/filter=cubic"},
         [](const TProcessingOptions &p) { return p.Filter == rfNearest; }},
        {"linear light", {"/linearlight"}, [](const TProcessingOptions &p) { return p.LinearLight; }},
        {"sharpen alone: the preset", {"/sharpen=150,2,9", "/sharpen"},
         [](const TProcessingOptions &p) {
             // The flag without a value goes back to the preset of 60, 0.5 and 2, even after
             // 150,2,9 was given.
             return p.Sharpen && p.SharpenAmount == 60 && p.SharpenRadius == 0.5 && p.SharpenThreshold == 2;
         }},
        {"sharpen settings, the ones left out from the preset", {"/sharpen=150,1.5"},
         [](const TProcessingOptions &p) {
             // Numbers are taken by position: 150 is the amount and 1.5 the radius, and the
             // missing third one, the threshold, comes from the preset as 2.
             return p.Sharpen && p.SharpenAmount == 150 && p.SharpenRadius == 1.5 && p.SharpenThreshold == 2;
         }},
        {"sharpen off and on again keeps the settings", {"/sharpen=90,0.8,4", "/sharpen=0", "/sharpen=1"},
         [](const TProcessingOptions &p) {
             // Unlike the bare flag, =0 and =1 move only the switch, so 90, 0.8 and 4 outlast
             // being turned off.
             return p.Sharpen && p.SharpenAmount == 90 && p.SharpenRadius == 0.8 && p.SharpenThreshold == 4;
         }},
        {"bad sharpen settings ignored", {"/sharpen=0,1,1", "/sharpen=50,11", "/sharpen=50,1,2,3", "/sharpen=x"},
         [](const TProcessingOptions &p) { return !p.Sharpen && p.SharpenAmount == 60; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The state is shared by all cases, so without this reset a flag such as KeepIcc from the
        // first case would still be on in those that follow.
        State.EditJob([](TJobSettings &job) { job.Processing = TProcessingOptions(); });
        Parse(c.Arguments);
        EXPECT_TRUE(c.Check(State.Job().Processing));
        EXPECT_TRUE(FrontEnd.Errors.isEmpty());
    }
}

// The same style options exist for the output images and, with a prefix, for the thumbnails. Each
// case checks both styles, so an option that reached the wrong pass would fail.
TEST_F(ProcessingCmdLine, WatermarkStyleSlashOptionsSetTheirPassesStyle)
{
    const struct {
        const char *Name;
        QStringList Arguments;
        // Makes the expected style out of a default one. A null entry means that this pass must
        // still have the default style.
        std::function<void(TWatermarkStyle &)> Output;
        std::function<void(TWatermarkStyle &)> Thumbnail;
    } cases[] = {
        {"relative size and margin", {"/watermarkscale=12.5", "/watermarkmargin=2"},
         [](TWatermarkStyle &s) {
             // Scale and Margin are whole numbers in tenths, which is how one decimal place is
             // kept: 12.5 becomes 125 and 2 becomes 20.
             s.Scale = 125;
             s.Margin = 20;
         },
         nullptr},
        {"of the short side, with a comma", {"/watermarkscale=7,5", "/watermarkscaleof=1"},
         [](TWatermarkStyle &s) {
             // The comma is read as a decimal point here, so 7,5 is stored as 75 and not taken as
             // two values.
             s.Scale = 75;
             s.ScaleReference = srShortEdge;
         },
         nullptr},
        {"text opacity, shadow and outline", {"/watermarktextopacity=40", "/watermarkshadow", "/watermarkoutline=1"},
         [](TWatermarkStyle &s) {
             s.TextOpacity = 40;
             // The effects are bits in one value, so the two switches add up instead of replacing
             // each other.
             s.TextEffects = teShadow | teOutline;
         },
         nullptr},
        {"a switch off again", {"/watermarkshadow", "/watermarkshadow=0"}, nullptr, nullptr},
        {"values it cannot use leave the style", {"/watermarkscale=101", "/watermarkmargin=-1", "/watermarkscaleof=2",
                                                  "/watermarktextopacity=x", "/watermarkoutline=yes"},
         nullptr, nullptr},
        {"the thumbnails' twins", {"/thumbnailswatermarkscale=30", "/ThumbnailsWatermarkShadow", "/thumbnailswatermarkmargin=0.5"},
         nullptr,
         [](TWatermarkStyle &s) {
             s.Scale = 300;
             s.TextEffects = teShadow;
             // The smallest step is a tenth: a margin of 0.5 is stored as 5.
             s.Margin = 5;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        State.SetWatermarkStyle(pkOutput, TWatermarkStyle());
        State.SetWatermarkStyle(pkThumbnail, TWatermarkStyle());
        Parse(c.Arguments);
        TWatermarkStyle output, thumbnail;
        // The null entries are empty std::function objects, and calling one throws
        // std::bad_function_call, so each is tested first.
        if (c.Output)
            c.Output(output);
        if (c.Thumbnail)
            c.Thumbnail(thumbnail);
        EXPECT_TRUE(State.Job().Output.WatermarkStyle == output);
        EXPECT_TRUE(State.Job().Thumbnail.WatermarkStyle == thumbnail);
        EXPECT_TRUE(FrontEnd.Errors.isEmpty());
    }
}

// A style's added fields go into the configuration only when set, and come
// back from it as they were.
TEST_F(ProcessingSettings, WatermarkStyleTailIsStoredOnlyWhenSet)
{
    TProgramState state;
    SaveConf(state, Path("plain.xml"), csFull);
    // Taken from the state and not made anew, because the last comparison needs exactly the style
    // that plain.xml was saved with.
    const TWatermarkStyle original = state.Job().Thumbnail.WatermarkStyle;
    TWatermarkStyle style = original;
    style.Scale = 250;
    style.Margin = 15;
    style.TextOpacity = 60;
    style.TextEffects = teOutline;
    style.ScaleReference = srShortEdge;
    state.SetWatermarkStyle(pkThumbnail, style);
    SaveConf(state, Path("set.xml"), csFull);
    EXPECT_TRUE(ReadBytes(Path("set.xml")).contains("Ext1"));

    TProgramState read;
    LoadConf(read, Path("set.xml"), csFull);
    EXPECT_TRUE(read.Job().Thumbnail.WatermarkStyle == style);
    // The thumbnail style was changed alone; the output style has to come through the load without
    // picking up its fields.
    EXPECT_TRUE(read.Job().Output.WatermarkStyle == state.Job().Output.WatermarkStyle);
    // Back to the defaults, the file is byte for byte the one before.
    state.SetWatermarkStyle(pkThumbnail, original);
    SaveConf(state, Path("again.xml"), csFull);
    EXPECT_EQ(ReadBytes(Path("again.xml")), ReadBytes(Path("plain.xml")));
}

TEST_F(ProcessingCmdLine, SizeSetOptionGivesLongEdgesInOrder)
{
    const struct {
        const char *Name;
        QStringList Arguments;
        // The long edges in the order given, which is also the order the sets are kept in. The
        // list is taken or refused as a whole: 800 followed by a comma is refused for its empty
        // last part, and 1e3 is not accepted as a number. An edge of 5 is accepted and 4 is not.
        QList<int> Edges;
    } cases[] = {
        {"three, spaces allowed", {"/sizeset=2400, 1200,600"}, {2400, 1200, 600}},
        {"the last one wins", {"/sizeset=2400", "/sizeset=50000,5"}, {50000, 5}},
        {"an empty value removes them", {"/sizeset=2400", "/sizeset="}, {}},
        {"a list it cannot read changes nothing", {"/sizeset=800", "/sizeset=4", "/sizeset=800,", "/sizeset=1e3"},
         {800}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        State.EditJob([](TJobSettings &job) { job.SizeSets.clear(); });
        Parse(c.Arguments);
        QList<int> edges;
        for (const TSizeSet &set : State.Job().SizeSets) {
            edges.append(set.LongEdge);
            // The option carries nothing but edges, so its sets use the job's own format, suffix
            // and watermark.
            EXPECT_FALSE(set.OwnFormat || set.OwnSuffix || set.OwnWatermark);
        }
        EXPECT_EQ(edges, c.Edges);
        // SizeSetEdges gives the edges as text joined by a comma and a space, so the parts can be
        // counted against the list. Splitting an empty string yields one empty part, and
        // SkipEmptyParts makes that zero for the case without sets.
        EXPECT_EQ(SizeSetEdges(State.Job().SizeSets).split(QStringLiteral(", "), Qt::SkipEmptyParts).size(),
                  c.Edges.size());
    }
}

TEST_F(ProcessingCmdLine, SubfoldersOptionWalksFoldersForDirAndBareFolders)
{
    const QString root = Dir.path();
    for (const char *name : {"in/a.jpg", "in/sub/b.jpg", "in/sub/deeper/c.png", "in/sub/d.gif"}) {
        // mkpath makes the missing parents too, so the files may be listed in whatever order.
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + QLatin1String(name)).absolutePath());
        WriteBytes(root + QLatin1Char('/') + QLatin1String(name), "x");
    }
    Parse({QStringLiteral("/dir=") + root + QStringLiteral("/in")});
    EXPECT_EQ(State.Rows().size(), 1) << "without the option: the folder itself only";
    // "/clear" drops the a.jpg listed by the first call, as the state lives on between the calls.
    // The folder is given bare this time and is walked like one given with /dir. Three of the four
    // files are listed: d.gif is left out.
    Parse({QStringLiteral("/clear"), QStringLiteral("/subfolders=1"), root + QStringLiteral("/in")});
    EXPECT_EQ(State.FilePaths().size(), 3);
    EXPECT_TRUE(State.FilePaths().contains(root + QStringLiteral("/in/sub/deeper/c.png")));
    // "/clear" empties the list but not the options, so the subfolders setting from the call
    // before still holds. With png excluded a.jpg and sub/b.jpg remain; without the subfolders it
    // would be a.jpg alone.
    Parse({QStringLiteral("/clear"), QStringLiteral("/exclude=png"), QStringLiteral("/dir=") + root + QStringLiteral("/in")});
    EXPECT_EQ(State.FilePaths().size(), 2);
}

// Keeps the text of each dry-run listing and each report, one entry per call, so a test can tell
// how a start ended and how often something was shown.
class TDryRunFrontEnd : public TRecordingFrontEnd {
public:
    void ShowDryRun(const QString &listing) override { Listings.append(listing); }
    void ShowRunReport(const QString &report) override { Reports.append(report); }
    QStringList Listings;
    QStringList Reports;
};

// With DryRun set, StartRun shows what would be written where and stops there: no run reaches the
// front end and the disk stays as it was.
TEST_F(ProcessingSettings, StartWithDryRunListsAndCreatesNothing)
{
    TProgramState state;
    TDryRunFrontEnd frontEnd;
    WriteBytes(Path("a.jpg"), "x");
    state.AddFiles({Path("a.jpg")});
    state.SetOutputFolder(Path("not/yet"));
    state.EditJob([](TJobSettings &job) { job.Processing.DryRun = true; });
    StartRun(state, frontEnd);
    EXPECT_TRUE(frontEnd.Runs.isEmpty());
    ASSERT_EQ(frontEnd.Listings.size(), 1);
    EXPECT_TRUE(frontEnd.Listings[0].contains(Path("not/yet/a.jpg"))) << frontEnd.Listings[0].toStdString();
    // Looks for the upper of the two missing folders, so creating even the first part of the
    // output path would be noticed.
    EXPECT_FALSE(QFileInfo::exists(Path("not")));
}

TEST_F(ProcessingSettings, RunWithFailuresEndsWithTheReportInsteadOfTheFinish)
{
    TProgramState state;
    TDryRunFrontEnd frontEnd;
    WriteBytes(Path("a.jpg"), "x");
    state.AddFiles({Path("a.jpg")});
    state.SetOutputFolder(Path("out"));
    TRunResult result;
    // The outcome is made up through NextResult and has nothing to do with the one listed file:
    // b.jpg does not even exist. What is tested is what StartRun shows for a given result.
    result.Counts.Written = 3;
    result.Counts.SkippedExisting = 1;
    result.Failures = {{Path("b.jpg"), QStringLiteral("Bad JPEG")}};
    frontEnd.NextResult = result;
    StartRun(state, frontEnd);
    EXPECT_TRUE(frontEnd.Finished.isEmpty());
    ASSERT_EQ(frontEnd.Reports.size(), 1);
    // The first line counts the images and each failure follows as path and message. No number of
    // failures is set above, so the 1 has to come from the single entry in Failures. The text is
    // compared to the letter, with its line ends.
    EXPECT_EQ(frontEnd.Reports[0], QStringLiteral("3 écrit(s), 1 ignoré(s), 1 en échec :\r\n") + Path("b.jpg")
                                       + QStringLiteral(": Bad JPEG"));
}

// Records the warnings apart from the reports, so a test can see by which of the two ways they
// were shown.
class TWarningFrontEnd : public TDryRunFrontEnd {
public:
    void ShowRunWarnings(const QString &warnings) override { Warnings.append(warnings); }
    QStringList Warnings;
};

TEST_F(ProcessingSettings, WarningsAreSaidBeforeTheFinishAndInAReport)
{
    TProgramState state;
    WriteBytes(Path("a.jpg"), "x");
    state.AddFiles({Path("a.jpg")});
    state.SetOutputFolder(Path("out"));
    const QList<TRunWarning> warnings = {{Path("a.jpg"), QStringLiteral("le profil est endommagé")}};
    // The same block of text is expected in both parts of the test: by itself after a run without
    // failures, and as the end of the report after one with a failure.
    const QString said = QStringLiteral("Ecrit(s), avec des avertissements :\r\n") + Path("a.jpg")
        + QStringLiteral(": le profil est endommagé");
    TRunResult result;
    result.Counts.Written = 1;
    result.Warnings = warnings;

    // Every image went through: the warnings, then the finish as usual.
    TWarningFrontEnd frontEnd;
    frontEnd.NextResult = result;
    StartRun(state, frontEnd);
    EXPECT_EQ(frontEnd.Warnings, QStringList{said});
    // Warnings alone do not count as a failure, so the finish is still announced, once, and there
    // is no report.
    EXPECT_EQ(frontEnd.Finished.size(), 1);
    EXPECT_TRUE(frontEnd.Reports.isEmpty());

    // Beside failures they close the report.
    result.Failures = {{Path("b.jpg"), QStringLiteral("Bad JPEG")}};
    // A second front end, so that what the first run recorded does not count here.
    TWarningFrontEnd failing;
    failing.NextResult = result;
    StartRun(state, failing);
    ASSERT_EQ(failing.Reports.size(), 1);
    EXPECT_EQ(failing.Reports[0], QStringLiteral("1 écrit(s), 0 ignoré(s), 1 en échec :\r\n") + Path("b.jpg")
                                      + QStringLiteral(": Bad JPEG\r\n") + said);
    // The report already contains them, so they must not be shown a second time on their own.
    EXPECT_TRUE(failing.Warnings.isEmpty());
}

} // namespace
