// SPDX-License-Identifier: GPL-3.0-or-later
// The size modes in configuration files and as slash options: nothing new is
// written for the classic box, each mode's key round-trips, and refused
// values leave the settings alone.
#include "settings/SizeSettings.h"

#include "SettingsTestUtil.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/Config.h"
#include "settings/ProgramState.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Follows the size modes, the file size limit and the crop anchor through configuration files and
// slash options. File tests save a TProgramState with SaveConf into the fixture's folder, then
// look at the bytes or load them into a fresh state, so a value can only have come from the file.
// Option tests feed command lines, program name first, to a TCmdLineParser that writes into the
// state it was built with. Where one parser is used several times, each command line acts on what
// the earlier ones left.
class SizeSettings : public ::testing::Test {
protected:
    // Each TEST_F gets its own fixture and so its own folder, removed with it; file names need to
    // be unique only within one test.
    QTemporaryDir Dir;
    QString Path(const char *name) const { return Dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(SizeSettings, TheBoxWritesTheSameFileAndEachModeItsOwnKeys)
{
    // Saved from an untouched state, as the reference for the byte comparison at the end.
    TProgramState classic;
    SaveConf(classic, Path("classic.xml"), csFull);
    // Values typed into a mode's box and then left for the classic box do
    // not change the mode; only the values that differ are written.
    TProgramState state;
    // ScalePercent is set although the output mode is the long edge, so a number must survive
    // saving and loading even while its mode is not in use.
    state.EditJob([](TJobSettings &job) {
        job.Output.SizeMode = smLongEdge;
        job.Output.LongEdge = 2048;
        job.Output.ScalePercent = 12.5;
        job.Thumbnail.SizeMode = smMegapixels;
        job.Thumbnail.Megapixels = 0.25;
    });
    SaveConf(state, Path("modes.xml"), csFull);
    TJvAppXMLMemStorage storage;
    storage.LoadFromFile(Path("modes.xml"));
    // The mode is stored as its number, 1 for smLongEdge and 4 for smMegapixels, and the "Min"
    // keys hold the thumbnail pass. The order matters too, since the lists are compared element by
    // element.
    const QStringList expected = {QStringLiteral("cbOutputSizeMode=1"), QStringLiteral("seOutputLongEdge=2048"),
                                  QStringLiteral("seOutputScale=12.5"), QStringLiteral("cbMinSizeMode=4"),
                                  QStringLiteral("seMinMegapixels=0.25")};
    QStringList written;
    // Only the size keys are collected, so other settings in a full save do not disturb the
    // comparison, while an extra size key left at its default would make it fail.
    for (const QString &key : storage.Keys()) {
        if (key.contains(QLatin1String("SizeMode")) || key.contains(QLatin1String("Edge"))
            || key.contains(QLatin1String("Scale")) || key.contains(QLatin1String("Megapixels")))
            written << key + QLatin1Char('=') + storage.ReadString(key, QString());
    }
    EXPECT_EQ(written, expected);

    TProgramState loaded;
    LoadConf(loaded, Path("modes.xml"), csFull);
    EXPECT_EQ(loaded.Job().Output.SizeMode, smLongEdge);
    EXPECT_EQ(loaded.Job().Output.LongEdge, 2048);
    EXPECT_EQ(loaded.Job().Output.ScalePercent, 12.5);
    EXPECT_EQ(loaded.Job().Thumbnail.SizeMode, smMegapixels);
    EXPECT_EQ(loaded.Job().Thumbnail.Megapixels, 0.25);
    // No key was written for this edge, so the fresh state's own value stays.
    EXPECT_EQ(loaded.Job().Thumbnail.LongEdge, 128);

    // Back to the classic box everywhere: the very bytes of before.
    loaded.EditJob([](TJobSettings &job) {
        job.Output = TPassSettings::OutputDefaults();
        job.Thumbnail = TPassSettings::ThumbnailDefaults();
    });
    SaveConf(loaded, Path("back.xml"), csFull);
    EXPECT_EQ(ReadBytes(Path("back.xml")), ReadBytes(Path("classic.xml")));
}

TEST_F(SizeSettings, StoredValuesOutsideTheirRangeAreIgnored)
{
    // Each output value is refused for its own reason: a mode past the last one, an edge too
    // small, an exponent where a whole number is wanted, a percentage too large, a negative size.
    // The two thumbnail values at the end are good and must still load after the refused ones.
    WriteBytes(Path("bad.xml"), "<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n<Configuration>\r\n"
                                "  <cbOutputSizeMode>7</cbOutputSizeMode>\r\n"
                                "  <seOutputLongEdge>4</seOutputLongEdge>\r\n"
                                "  <seOutputShortEdge>1e3</seOutputShortEdge>\r\n"
                                "  <seOutputScale>1000.5</seOutputScale>\r\n"
                                "  <seOutputMegapixels>-2</seOutputMegapixels>\r\n"
                                "  <cbMinSizeMode>3</cbMinSizeMode>\r\n"
                                "  <seMinScale>33.333</seMinScale>\r\n"
                                "</Configuration>\r\n");
    TProgramState state;
    LoadConf(state, Path("bad.xml"), csPartial);
    // A fresh state starts from these defaults, so equality here means the stored value was
    // ignored. Taking them from OutputDefaults keeps the test valid if a default changes.
    const TPassSettings defaults = TPassSettings::OutputDefaults();
    EXPECT_EQ(state.Job().Output.SizeMode, smBox);
    EXPECT_EQ(state.Job().Output.LongEdge, defaults.LongEdge);
    EXPECT_EQ(state.Job().Output.ShortEdge, defaults.ShortEdge);
    EXPECT_EQ(state.Job().Output.ScalePercent, defaults.ScalePercent);
    EXPECT_EQ(state.Job().Output.Megapixels, defaults.Megapixels);
    EXPECT_EQ(state.Job().Thumbnail.SizeMode, smPercent);
    EXPECT_EQ(state.Job().Thumbnail.ScalePercent, 33.33); // kept to a hundredth
}

TEST(SizeSlashOptions, SetTheModeAndItsNumber)
{
    // A value of 0 beside smBox is not compared. In the "back to the box" row the options apply
    // from left to right, so /sizemode=0 undoes the mode that /longedge=900 had set.
    const struct {
        const char *Name;
        QStringList Arguments;
        TSizeMode OutputMode;
        double OutputValue;
        TSizeMode ThumbnailMode;
        double ThumbnailValue;
    } rows[] = {
        {"long edge", {QStringLiteral("/longedge=1600")}, smLongEdge, 1600, smBox, 0},
        {"short edge, upper case", {QStringLiteral("/SHORTEDGE=720")}, smShortEdge, 720, smBox, 0},
        {"percent with a sign", {QStringLiteral("/scale=25%")}, smPercent, 25, smBox, 0},
        {"megapixels", {QStringLiteral("/megapixels=0.5")}, smMegapixels, 0.5, smBox, 0},
        {"thumbnails", {QStringLiteral("/thumbnailslongedge=200")}, smBox, 0, smLongEdge, 200},
        {"thumbnail percent", {QStringLiteral("/thumbnailsscale=5")}, smBox, 0, smPercent, 5},
        {"back to the box", {QStringLiteral("/longedge=900"), QStringLiteral("/sizemode=0")}, smBox, 0, smBox, 0},
        {"refused: below the range", {QStringLiteral("/longedge=4")}, smBox, 0, smBox, 0},
        {"refused: a comma", {QStringLiteral("/megapixels=0,5")}, smBox, 0, smBox, 0},
        {"refused: no number", {QStringLiteral("/scale")}, smBox, 0, smBox, 0},
        {"refused: mode out of range", {QStringLiteral("/sizemode=5")}, smBox, 0, smBox, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        // State, front end and parser are new for each row, so no row sees the options of the one
        // before.
        TProgramState state;
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        parser.ParseCommandLine(BuildCommandLine(QStringList{QStringLiteral("Brimzel")} + r.Arguments));
        // This holds for the refused rows as well: a bad value is dropped without a message and
        // the box stays in force.
        EXPECT_TRUE(frontEnd.Errors.isEmpty());
        EXPECT_EQ(state.Job().Output.SizeMode, r.OutputMode);
        EXPECT_EQ(state.Job().Thumbnail.SizeMode, r.ThumbnailMode);
        // SizeValue gives the number of the mode in force, such as 1600 after /longedge=1600 or 25
        // after /scale=25%.
        if (r.OutputMode != smBox)
            EXPECT_EQ(state.Job().Output.SizeValue(), r.OutputValue);
        if (r.ThumbnailMode != smBox)
            EXPECT_EQ(state.Job().Thumbnail.SizeValue(), r.ThumbnailValue);
    }
}

TEST_F(SizeSettings, FileSizeLimitInItsKeyAndAsASlashOption)
{
    // K and M are powers of ten in either case: "1.5M" is 1500000, not 1572864. A fraction needs a
    // suffix, so "0.5K" is 500 but a bare "1.5" is refused, as are a space before the suffix, a
    // sign, and zero.
    const struct {
        const char *Text;
        bool Read;
        long long Bytes;
    } sizes[] = {{"500000", true, 500000}, {"500K", true, 500000}, {"500k", true, 500000}, {"1.5M", true, 1500000},
                 {"2m", true, 2000000},   {"0.5K", true, 500},      {"1.5", false, 0},      {"500 K", false, 0},
                 {"-5", false, 0},        {"5G", false, 0},         {"", false, 0},         {"0", false, 0}};
    for (const auto &r : sizes) {
        SCOPED_TRACE(r.Text);
        long long bytes = 0;
        EXPECT_EQ(ParseFileSize(QString::fromLatin1(r.Text), bytes), r.Read);
        if (r.Read)
            EXPECT_EQ(bytes, r.Bytes);
    }

    TProgramState state;
    TRecordingFrontEnd frontEnd;
    TCmdLineParser parser(state, frontEnd);
    parser.ParseCommandLine(BuildCommandLine({QStringLiteral("Brimzel"), QStringLiteral("/maxfilesize=750K")}));
    EXPECT_EQ(state.Job().Processing.MaxFileSize, 750000);
    SaveConf(state, Path("limit.xml"), csPartial);
    // The file holds the plain number of bytes, not the "750K" that was typed.
    EXPECT_TRUE(ReadBytes(Path("limit.xml")).contains("  <seMaxFileSize>750000</seMaxFileSize>\r\n"));
    TProgramState loaded;
    LoadConf(loaded, Path("limit.xml"), csPartial);
    EXPECT_EQ(loaded.Job().Processing.MaxFileSize, 750000);
    // A limit is already set, so this shows that a refused value keeps the earlier one instead of
    // resetting it.
    parser.ParseCommandLine(BuildCommandLine({QStringLiteral("Brimzel"), QStringLiteral("/maxfilesize=lots")}));
    EXPECT_EQ(state.Job().Processing.MaxFileSize, 750000);
    // The option takes 0 although ParseFileSize refuses "0"; it removes the limit, and the key
    // then disappears from the file.
    parser.ParseCommandLine(BuildCommandLine({QStringLiteral("Brimzel"), QStringLiteral("/maxfilesize=0")}));
    EXPECT_EQ(state.Job().Processing.MaxFileSize, 0);
    SaveConf(state, Path("none.xml"), csPartial);
    EXPECT_FALSE(ReadBytes(Path("none.xml")).contains("seMaxFileSize"));
}

TEST_F(SizeSettings, CropAnchorKeyAndSlashOption)
{
    TProgramState state;
    TRecordingFrontEnd frontEnd;
    TCmdLineParser parser(state, frontEnd);
    parser.ParseCommandLine(BuildCommandLine({QStringLiteral("Brimzel"), QStringLiteral("/cropanchor=9")}));
    EXPECT_EQ(state.Job().Processing.CropAnchor, caSmart);
    SaveConf(state, Path("smart.xml"), csPartial);
    EXPECT_TRUE(ReadBytes(Path("smart.xml")).contains("  <cbCropAnchor>9</cbCropAnchor>\r\n"));
    TProgramState loaded;
    LoadConf(loaded, Path("smart.xml"), csPartial);
    EXPECT_EQ(loaded.Job().Processing.CropAnchor, caSmart);
    // 10 lies just past the last anchor and "top" is not a number; after both, the anchor set
    // earlier must still stand.
    for (const char *refused : {"/cropanchor=10", "/cropanchor=top"})
        parser.ParseCommandLine(BuildCommandLine({QStringLiteral("Brimzel"), QLatin1String(refused)}));
    EXPECT_EQ(state.Job().Processing.CropAnchor, caSmart);
    // With anchor 4 the key is left out of the file, so a file without it stands for this anchor.
    parser.ParseCommandLine(BuildCommandLine({QStringLiteral("Brimzel"), QStringLiteral("/cropanchor=4")}));
    SaveConf(state, Path("centre.xml"), csPartial);
    EXPECT_FALSE(ReadBytes(Path("centre.xml")).contains("cbCropAnchor"));
}

} // namespace
