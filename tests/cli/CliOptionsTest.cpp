// brimzel-cli's long options inside the process: each one lands on the state
// the window's control of the same setting holds (seen through the
// configuration keys, which are the controls' names), long options win over
// /config, files on the command line make the list and start the run, and
// refused values stop with a message before anything happens.

#include "CliOptions.h"
#include "CliRun.h"
#include "TerminalFrontEnd.h"

#include "../settings/SettingsTestUtil.h"

#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList Args(std::initializer_list<QString> arguments)
{
    QStringList list{QStringLiteral("brimzel-cli")};
    list.append(QStringList(arguments));
    return list;
}

// The state after the long options of `arguments`, from the initial state.
void ApplyLong(TProgramState &state, const QStringList &arguments)
{
    TCliArguments parsed = ReadCliArguments(arguments);
    ApplyJobOptions(state, parsed.Settings, parsed.JobOptions);
}

// The configuration keys a state saves, with their values.
QMap<QString, QString> SavedKeys(const TProgramState &state, const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("keys.xml"));
    SaveConf(state, path, csPartial);
    QMap<QString, QString> keys;
    static const QRegularExpression line(QStringLiteral("^  <(\\w+)(?:/>|>(.*)</\\1>)\\r?$"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromLatin1(ReadBytes(path)));
    while (it.hasNext()) {
        const auto match = it.next();
        keys.insert(match.captured(1), match.captured(2));
    }
    return keys;
}

class CliOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path());
    }
    void TearDown() override { QDir::setCurrent(FPreviousFolder); }

    QString Path(const QString &name) const { return FDir.filePath(name); }
    QString Touch(const QString &name) const
    {
        WriteBytes(Path(name), "not read");
        return Path(name);
    }

    QTemporaryDir FDir;
    QString FPreviousFolder;
};

} // namespace

TEST_F(CliOptionsTest, LongOptionsSetTheWindowsControls)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QMap<QString, QString> keys; // control name -> saved value
    };
    const QString web = FDir.filePath(QStringLiteral("web"));
    const Case cases[] = {
        {"size", Args({"--width=1600", "--height=1200"}), {{"seOutputWidth", "1600"}, {"seOutputHeight", "1200"}}},
        {"value as the next argument", Args({"--width", "800"}), {{"seOutputWidth", "800"}}},
        {"stretch",
         Args({"--stretch"}),
         {{"cbResizeIMG", "TRUE"}, {"cbOutputRatio", "FALSE"}, {"cbOutputCutIfKeepRatio", "FALSE"}}},
        {"crop", Args({"--crop"}), {{"cbResizeIMG", "TRUE"}, {"cbOutputRatio", "TRUE"}, {"cbOutputCutIfKeepRatio", "TRUE"}}},
        {"the last mode wins",
         Args({"--crop", "--fit"}),
         {{"cbOutputRatio", "TRUE"}, {"cbOutputCutIfKeepRatio", "FALSE"}}},
        {"no resize leaves the ratio boxes", Args({"--crop", "--no-resize"}),
         {{"cbResizeIMG", "FALSE"}, {"cbOutputRatio", "TRUE"}, {"cbOutputCutIfKeepRatio", "TRUE"}}},
        {"format png", Args({"--format=png"}), {{"cbOutputFormat", "3"}}},
        {"format original", Args({"--format=bmp", "--format=original"}), {{"cbOutputFormat", "0"}}},
        {"suffix", Args({"--suffix=_web"}), {{"eOutputSuffix", "_web"}}},
        {"no suffix", Args({"--suffix="}), {{"eOutputSuffix", ""}}},
        {"relative output folder", Args({"--output=web"}), {{"eOutput", web}}},
        {"fast mode", Args({"--fast"}), {{"miFastMode", "TRUE"}}},
        {"exact mode unless asked", Args({"--fit"}), {{"miFastMode", "<missing>"}}},
        {"on exists skip",
         Args({"--on-exists=skip"}),
         {{"miOnExistsAskWhatDo", "FALSE"}, {"miOnExistsAutoSkip", "TRUE"}, {"miOnExistsAutoErase", "FALSE"},
          {"miOnExistsAbord", "FALSE"}}},
        {"on exists overwrite", Args({"--on-exists=overwrite"}), {{"miOnExistsAutoErase", "TRUE"}}},
        {"on exists cancel", Args({"--on-exists=cancel"}), {{"miOnExistsAbord", "TRUE"}}},
        {"on exists ask", Args({"--on-exists=skip", "--on-exists=ask"}),
         {{"miOnExistsAskWhatDo", "TRUE"}, {"miOnExistsAutoSkip", "FALSE"}}},
        {"thumbnails",
         Args({"--thumbnails", "--thumb-width=200", "--thumb-height=150", "--thumb-crop", "--thumb-from=output",
               "--thumb-format=jpg", "--thumb-suffix=_t"}),
         {{"cbMakeMin", "TRUE"}, {"seMinWidth", "200"}, {"seMinHeight", "150"}, {"cbResizeThumbnail", "TRUE"},
          {"cbMinRatio", "TRUE"}, {"cbMinCutIfKeepRatio", "TRUE"}, {"rbFromOutput", "TRUE"},
          {"rbFromOriginal", "FALSE"}, {"cbMinFormat", "1"}, {"eMinSuffix", "_t"}}},
        {"thumbnails stretched from the originals",
         Args({"--thumbnails", "--thumb-from=output", "--thumb-stretch", "--thumb-from=original", "--no-thumbnails"}),
         {{"cbMakeMin", "FALSE"}, {"cbMinRatio", "FALSE"}, {"rbFromOriginal", "TRUE"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState state;
        ApplyLong(state, c.arguments);
        const QMap<QString, QString> keys = SavedKeys(state, FDir);
        for (auto it = c.keys.begin(); it != c.keys.end(); ++it)
            EXPECT_EQ(keys.value(it.key(), QStringLiteral("<missing>")), it.value()) << it.key().toStdString();
    }
}

TEST_F(CliOptionsTest, LongOptionsMatchTheSharedOptions)
{
    // Where Brimzel's own command line has the same setting, both give the
    // same saved configuration, watermark styles included.
    struct Case {
        const char *name;
        QStringList longOptions;
        QStringList slashOptions;
    };
    const Case cases[] = {
        {"output", Args({"--output=out"}), Args({"/output=out"})},
        {"on exists", Args({"--on-exists=overwrite"}), Args({"/onexists=2"})},
        {"text watermark", Args({"--watermark-text=(c) %FILENAME%"}), Args({"/watermark=(c) %FILENAME%"})},
        {"picture watermark", Args({"--watermark-picture=logo.png"}), Args({"/watermarkimage=logo.png"})},
        {"no watermark", Args({"--watermark-text=x", "--no-watermark"}), Args({"/watermark=x", "/watermarknone"})},
        {"thumbnails", Args({"--thumbnails", "--thumb-from=output"}), Args({"/thumbnailsactive=1", "/thumbnailsfrom=1"})},
        {"fast mode", Args({"--fast"}), Args({"/fast"})},
        {"thumbnail watermarks", Args({"--thumb-watermark-text=t", "--thumb-watermark-picture=p.png"}),
         Args({"/thumbnailswatermarktext=t", "/thumbnailswatermarkimage=p.png"})},
        {"no thumbnail watermark", Args({"--thumb-watermark-text=t", "--thumb-no-watermark"}),
         Args({"/thumbnailswatermarktext=t", "/thumbnailswatermarknone"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState byLong;
        ApplyLong(byLong, c.longOptions);
        TProgramState bySlash;
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(bySlash, frontEnd);
        parser.ParseCommandLine(BuildCommandLine(c.slashOptions));
        SaveConf(byLong, Path(QStringLiteral("long.xml")), csPartial);
        SaveConf(bySlash, Path(QStringLiteral("slash.xml")), csPartial);
        EXPECT_EQ(ReadBytes(Path(QStringLiteral("long.xml"))), ReadBytes(Path(QStringLiteral("slash.xml"))));
        EXPECT_EQ(byLong.WatermarkText(pkOutput), bySlash.WatermarkText(pkOutput));
        EXPECT_EQ(byLong.WatermarkImage(pkThumbnail), bySlash.WatermarkImage(pkThumbnail));
    }
}

TEST_F(CliOptionsTest, WatermarkPlaceAndOpacity)
{
    TProgramState state;
    ApplyLong(state, Args({"--watermark-picture=logo.png", "--watermark-position=bottom-right",
                           "--watermark-opacity=40", "--thumb-watermark-text=t", "--thumb-watermark-position=top",
                           "--thumb-watermark-opacity=0"}));
    const TWatermarkStyle &output = state.Job().Output.WatermarkStyle;
    EXPECT_EQ(output.WatermarkType, wtImage);
    EXPECT_EQ(output.Image.ToString(), Path(QStringLiteral("logo.png")));
    EXPECT_EQ(output.TextPositionType, tptPredefined);
    EXPECT_EQ(output.TextPositionPredefined, TpBottomRight);
    EXPECT_EQ(output.Opacity, 40);
    const TWatermarkStyle &thumbnail = state.Job().Thumbnail.WatermarkStyle;
    EXPECT_EQ(thumbnail.WatermarkType, wtText);
    EXPECT_EQ(thumbnail.TextPositionPredefined, TpTopMiddle);
    EXPECT_EQ(thumbnail.Opacity, 0);
}

TEST_F(CliOptionsTest, RefusedCommandLines)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {"unknown", Args({"--frobnicate"}), "unknown option --frobnicate"},
        {"unknown with a value", Args({"--frob=1"}), "unknown option --frob"},
        {"not a number", Args({"--width=wide"}), "--width takes a whole number from 5 to 50000, not \"wide\""},
        {"below the window's range", Args({"--thumb-height=4"}),
         "--thumb-height takes a whole number from 5 to 50000, not \"4\""},
        {"above the range", Args({"--watermark-opacity=101"}),
         "--watermark-opacity takes a whole number from 0 to 100, not \"101\""},
        {"unknown format", Args({"--format=gif"}), "--format takes one of original, jpg, bmp, png, not \"gif\""},
        {"choices are exact", Args({"--on-exists=Skip"}),
         "--on-exists takes one of ask, skip, overwrite, cancel, not \"Skip\""},
        {"unknown place", Args({"--watermark-position=middle"}),
         "--watermark-position takes one of top-left, top, top-right, left, center, right, bottom-left, bottom, "
         "bottom-right, not \"middle\""},
        {"value on a switch", Args({"--fit=yes"}), "--fit takes no value"},
        {"value missing at the end", Args({"--height"}), "--height needs a value (N)"},
        {"empty text", Args({"--watermark-text="}), "--watermark-text needs a value"},
        {"empty folder", Args({"--output="}), "--output needs a value"},
        {"no worker", Args({"--jobs=0"}), "--jobs takes a whole number from 1 to 1024, not \"0\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadCliArguments(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const ECliUsage &error) {
            EXPECT_EQ(error.Text, c.message);
        }
    }
}

TEST_F(CliOptionsTest, SortingOutTheArguments)
{
    const TCliArguments parsed = ReadCliArguments(
        Args({"--quiet", "/output=x", "--jobs", "3", "photo.jpg", "--width=700", "--", "--fit", "--verbose"}));
    EXPECT_EQ(parsed.ParserArguments, Args({"/output=x", "photo.jpg", "--fit", "--verbose"}));
    ASSERT_EQ(parsed.JobOptions.size(), 1);
    EXPECT_STREQ(parsed.JobOptions[0].Option->Name, "width");
    EXPECT_EQ(parsed.JobOptions[0].Value, QStringLiteral("700"));
    EXPECT_TRUE(parsed.Settings.Quiet);
    EXPECT_EQ(parsed.Settings.Jobs, 3);
    // The last of --quiet and --verbose counts.
    EXPECT_TRUE(ReadCliArguments(Args({"--quiet", "--verbose"})).Settings.Verbose);
    EXPECT_FALSE(ReadCliArguments(Args({"--quiet", "--verbose"})).Settings.Quiet);
}

TEST_F(CliOptionsTest, LongOptionsWinOverConfigurationFiles)
{
    TProgramState prepared;
    prepared.EditJob([](TJobSettings &job) {
        job.Output.Width = 300;
        job.Output.Suffix = QStringLiteral("_c");
        job.Output.OutputFormat = ofBmp;
    });
    const QString config = Path(QStringLiteral("prepared.xml"));
    SaveConf(prepared, config, csPartial);

    for (const QStringList &arguments : {Args({"--width=1600", "/config=prepared.xml", "--suffix=_l"}),
                                         Args({"/config=prepared.xml", "--width=1600", "--suffix=_l"}),
                                         Args({"--suffix=_x", "/config=prepared.xml", "--width=1600", "/config=prepared.xml",
                                               "--suffix=_l"})}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        TProgramState state;
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        TCliArguments parsed = ReadCliArguments(arguments);
        RunCliCommandLine(state, parser, frontEnd, parsed);
        EXPECT_EQ(state.Job().Output.Width, 1600);
        EXPECT_EQ(state.Job().Output.Suffix, QStringLiteral("_l"));
        EXPECT_EQ(state.Job().Output.OutputFormat, ofBmp); // what only the file set stays
        EXPECT_TRUE(frontEnd.Errors.isEmpty());
    }
}

TEST_F(CliOptionsTest, FilesOnTheCommandLineMakeTheListAndStartTheRun)
{
    const QString saved = Touch(QStringLiteral("saved.jpg"));
    const QString a = Touch(QStringLiteral("a.jpg"));
    const QString b = Touch(QStringLiteral("b.png"));
    QDir().mkpath(Path(QStringLiteral("folder")));
    const QString c = Touch(QStringLiteral("folder/c.jpg"));
    WriteBytes(Path(QStringLiteral("damaged.xml")), "<Configuration><eOutput>");

    struct Case {
        const char *name;
        QStringList arguments;
        int runs;
        QStringList list;     // the list after everything
        QStringList runFiles; // files of the first run
    };
    const Case cases[] = {
        {"bare files", Args({"a.jpg", "b.png"}), 1, {a, b}, {a, b}},
        {"file and dir options", Args({"/file=a.jpg", "/dir=folder"}), 1, {a, c}, {a, c}},
        {"a bare folder", Args({"folder"}), 1, {c}, {c}},
        {"no run asked", Args({"--no-run", "a.jpg"}), 0, {a}, {}},
        {"start where it stands, no second run", Args({"a.jpg", "/start", "b.png"}), 1, {a, b}, {a}},
        {"options only: the saved list, no run", Args({"--width=100", "/output=elsewhere"}), 0, {saved}, {}},
        {"a missing file names nothing", Args({"gone.jpg"}), 0, {saved}, {}},
        {"an argument that failed: no run", Args({"a.jpg", "/config=damaged.xml"}), 0, {a}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TProgramState state;
        state.AddFiles({saved}); // as the main configuration left it
        state.SetOutputFolder(Path(QStringLiteral("out")));
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        TCliArguments parsed = ReadCliArguments(k.arguments);
        RunCliCommandLine(state, parser, frontEnd, parsed);
        ASSERT_EQ(frontEnd.Runs.size(), k.runs);
        if (k.runs > 0) {
            EXPECT_EQ(frontEnd.Runs[0].Files, k.runFiles);
        }
        EXPECT_EQ(state.FilePaths(), k.list);
    }
}

TEST(RunSummaryTest, OneLine)
{
    struct Case {
        const char *name;
        TRunCounts counts;
        TRunOutcome outcome;
        QString line;
    };
    const Case cases[] = {
        {"all written", {3, 0, 0, 0}, roCompleted, "3 written, 0 skipped (0 existing, 0 missing), 0 failed"},
        {"skips add up", {1, 2, 1, 0}, roCompleted, "1 written, 3 skipped (2 existing, 1 missing), 0 failed"},
        {"a failure", {2, 0, 0, 1}, roFailed, "2 written, 0 skipped (0 existing, 0 missing), 1 failed"},
        {"cancelled", {0, 1, 0, 0}, roCancelled, "0 written, 1 skipped (1 existing, 0 missing), 0 failed, cancelled"},
        {"warnings", {2, 0, 0, 0, 1}, roCompleted, "2 written, 0 skipped (0 existing, 0 missing), 0 failed, 1 with warnings"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunSummary(c.counts, c.outcome), c.line);
    }
}
