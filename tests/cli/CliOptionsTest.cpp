// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli's long options inside the process: each one lands on the state
// the window's control of the same setting holds (seen through the
// configuration keys, which are the controls' names), long options win over
// /config, files on the command line make the list and start the run, and
// refused values stop with a message before anything happens.

#include "CliOptions.h"
#include "CliRun.h"
#include "TerminalFrontEnd.h"

#include "../settings/SettingsTestUtil.h"

#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Exercises brimzel-cli's argument handling inside the test process, from raw arguments to the
// resulting program state. ReadCliArguments splits a command line into settings, job options and
// ordered steps; some tests check that split or its refusals directly, others apply the job
// options to a new TProgramState, and others hand the whole result to RunCliCommandLine with a
// TRecordingFrontEnd that notes runs and errors. Saved settings are compared through the XML that
// SaveConf writes. The fixture makes a temporary folder the current one for the whole process, so
// relative names in the tables resolve there and its tests cannot share a process in parallel.
QStringList Args(std::initializer_list<QString> arguments)
{
    QStringList list{QStringLiteral("brimzel-cli")};
    list.append(QStringList(arguments));
    return list;
}

// The state after the long options of `arguments`, from the initial state.
void ApplyLong(TProgramState &state, const QStringList &arguments)
{
    // Only the job options reach the state. The steps (slash options, files, lists) stay in
    // `parsed` unused, so a slash option added to a case that goes through here would change
    // nothing.
    TCliArguments parsed = ReadCliArguments(arguments);
    ApplyJobOptions(state, parsed.Settings, parsed.JobOptions);
}

// The configuration keys a state saves, with their values.
QMap<QString, QString> SavedKeys(const TProgramState &state, const QTemporaryDir &dir)
{
    // The file is written and read back on each call, so the map shows what a configuration file
    // would hold, not what the state holds in memory. A setting that csPartial leaves out has no
    // key here.
    const QString path = dir.filePath(QStringLiteral("keys.xml"));
    SaveConf(state, path, csPartial);
    QMap<QString, QString> keys;
    // Takes elements indented by exactly two spaces, either <name/> or <name>value</name> on one
    // line; \1 makes the closing tag match the opening one. For example "
    // <seOutputWidth>1600</seOutputWidth>" gives seOutputWidth = 1600. The \r? is needed because $
    // stops before \n alone, so a CRLF file would otherwise match nothing. Values are taken as
    // they stand in the file, with XML escapes left in.
    static const QRegularExpression line(QStringLiteral("^  <(\\w+)(?:/>|>(.*)</\\1>)\\r?$"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromLatin1(ReadBytes(path)));
    while (it.hasNext()) {
        const auto match = it.next();
        // For <name/> the second capture is null, which compares equal to "". A saved empty value
        // therefore stays distinct from a key that is not there at all.
        keys.insert(match.captured(1), match.captured(2));
    }
    return keys;
}

// The messages in English, as brimzel-cli shows them under LANG=C, at the
// start of every test of this program (a test may switch the language).
class TEnglishMessages : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        // The tests compare whole message texts, so the expected English strings hold only after
        // this reload, whatever locale the test program was started in.
        TLanguageManager languages(QString(), QStringLiteral(":/langs/Brimzel"));
        languages.SetLanguageCode(QStringLiteral("en"));
        LangConsts::ReloadMessages(languages);
    }
};
// The initializer runs the lambda before main, so the listener is in place when the first test
// starts. Append hands the object over to the test framework, which deletes it. The bool exists
// only to give the initializer something to set.
[[maybe_unused]] const bool kEnglish = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TEnglishMessages);
    return true;
}();

// Gives each test an empty folder of its own as the current folder. The code under test resolves
// relative names against it, so "--output=web" in an argument list is expected back as
// Path("web").
class CliOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Must be read before setCurrent, or TearDown would go back into the temporary folder
        // instead of the one the test program started in.
        FPreviousFolder = QDir::currentPath();
        QDir::setCurrent(FDir.path());
    }
    // Runs before FDir is destroyed, so the process has left the folder by the time it is deleted
    // and the next test does not start in a folder that is gone.
    void TearDown() override { QDir::setCurrent(FPreviousFolder); }

    QString Path(const QString &name) const { return FDir.filePath(name); }
    // Creates a file with placeholder text and returns its absolute path, the form in which
    // FilePaths() and the recorded runs list files. No real image is needed: runs are only
    // recorded, and the list takes a file such as a.jpg with this content. The parent folder has
    // to exist already.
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
        // Holds only the keys a case cares about; others may have any value. "<missing>" demands
        // that the key is not saved.
        QMap<QString, QString> keys; // control name -> saved value
    };
    // The absolute form of the relative "--output=web" below: the saved configuration has to name
    // the folder independently of where the program is started next.
    const QString web = FDir.filePath(QStringLiteral("web"));
    // Options act in command-line order on one state, so "--crop --fit" ends with the ratio kept
    // and the cut off, while "--no-resize" clears only cbResizeIMG and leaves both ratio boxes as
    // "--crop" set them. Formats are saved as their position in the list original, jpg, bmp, png,
    // and so on: png gives 3, jpg gives 1, original gives 0. Switching sharpening off drops
    // cbSharpen but keeps an amount of 120 given earlier.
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
        {"filter and linear light", Args({"--filter=mitchell", "--linear-light"}),
         {{"cbFilter", "2"}, {"cbLinearLight", "TRUE"}}},
        {"the default filter writes no key", Args({"--filter=nearest", "--filter=lanczos3"}), {{"cbFilter", "<missing>"}}},
        {"sharpen alone: the preset's values are the defaults", Args({"--sharpen"}),
         {{"cbSharpen", "TRUE"}, {"seSharpenAmount", "<missing>"}, {"seSharpenRadius", "<missing>"},
          {"seSharpenThreshold", "<missing>"}}},
        {"sharpen with values, the value not taken from the next argument", Args({"--sharpen=120,0.8,5", "--sharpen", "--sharpen=120,0.8,5"}),
         {{"cbSharpen", "TRUE"}, {"seSharpenAmount", "120"}, {"seSharpenRadius", "0.8"}, {"seSharpenThreshold", "5"}}},
        {"no sharpen", Args({"--sharpen=120", "--no-sharpen"}), {{"cbSharpen", "<missing>"}, {"seSharpenAmount", "120"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so that a key set by one case cannot satisfy the next one.
        TProgramState state;
        ApplyLong(state, c.arguments);
        const QMap<QString, QString> keys = SavedKeys(state, FDir);
        // The default "<missing>" makes an absent key fail a case that expects a value, and pass
        // one that expects absence. An empty default would confuse absence with the saved empty
        // suffix of "--suffix=".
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
    // Each pair has to describe the same setting in both notations, including relative paths such
    // as logo.png, which both sides must resolve against the current folder alike. A new long
    // option with a slash counterpart belongs here as well as in the key table above.
    const Case cases[] = {
        {"output", Args({"--output=out"}), Args({"/output=out"})},
        {"on exists", Args({"--on-exists=overwrite"}), Args({"/onexists=2"})},
        {"text watermark", Args({"--watermark-text=(c) %FILENAME%"}), Args({"/watermark=(c) %FILENAME%"})},
        {"picture watermark", Args({"--watermark-picture=logo.png"}), Args({"/watermarkimage=logo.png"})},
        {"no watermark", Args({"--watermark-text=x", "--no-watermark"}), Args({"/watermark=x", "/watermarknone"})},
        {"thumbnails", Args({"--thumbnails", "--thumb-from=output"}), Args({"/thumbnailsactive=1", "/thumbnailsfrom=1"})},
        {"fast mode", Args({"--fast"}), Args({"/fast"})},
        {"filter and linear light", Args({"--filter=catmull-rom", "--linear-light"}),
         Args({"/filter=catmull-rom", "/linearlight"})},
        {"sharpen preset", Args({"--sharpen"}), Args({"/sharpen"})},
        {"sharpen settings", Args({"--sharpen=75,1.5"}), Args({"/sharpen=75,1.5"})},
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
        // The shared parser takes one string, not a list, so the arguments are joined first. The
        // text "(c) %FILENAME%" contains a space and has to come through that joining as a single
        // value for the two states to match.
        parser.ParseCommandLine(BuildCommandLine(c.slashOptions));
        SaveConf(byLong, Path(QStringLiteral("long.xml")), csPartial);
        SaveConf(bySlash, Path(QStringLiteral("slash.xml")), csPartial);
        // Comparing the bytes also catches a key that only one of the two ways writes, which a
        // table of expected keys would pass over.
        EXPECT_EQ(ReadBytes(Path(QStringLiteral("long.xml"))), ReadBytes(Path(QStringLiteral("slash.xml"))));
        // Asks the states directly as well, once for the output picture's text and once for the
        // thumbnail's image, so the check on watermarks does not rest on the saved files alone.
        EXPECT_EQ(byLong.WatermarkText(pkOutput), bySlash.WatermarkText(pkOutput));
        EXPECT_EQ(byLong.WatermarkImage(pkThumbnail), bySlash.WatermarkImage(pkThumbnail));
    }
}

TEST_F(CliOptionsTest, WatermarkPlaceAndOpacity)
{
    TProgramState state;
    // Output and thumbnail get different kinds, places and opacities in one command line, so an
    // option that landed on the wrong picture would show. The thumbnail's opacity of 0 is the
    // lower end of the accepted range and has to be stored as 0, not taken as "not given".
    ApplyLong(state, Args({"--watermark-picture=logo.png", "--watermark-position=bottom-right",
                           "--watermark-opacity=40", "--thumb-watermark-text=t", "--thumb-watermark-position=top",
                           "--thumb-watermark-opacity=0"}));
    const TWatermarkStyle &output = state.Job().Output.WatermarkStyle;
    EXPECT_EQ(output.WatermarkType, wtImage);
    // The picture was named relative to the current folder, and the style holds the absolute path.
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
    // All of these are refused while the arguments are read, slash options included, so no state
    // or front end is needed. Bounds are inclusive: 4 fails the range 5 to 50000, 101 fails 0 to
    // 100, and shard 3/3 fails because K must stay below N. A bad value after -f is reported under
    // the long name --format, but a missing one after -w under -w itself. In the cluster -qx the q
    // is accepted and only -x is named.
    const Case cases[] = {
        {"unknown", Args({"--frobnicate"}), "unknown option --frobnicate"},
        {"unknown with a value", Args({"--frob=1"}), "unknown option --frob"},
        {"not a number", Args({"--width=wide"}), "--width takes a whole number from 5 to 50000, not \"wide\""},
        {"below the window's range", Args({"--thumb-height=4"}),
         "--thumb-height takes a whole number from 5 to 50000, not \"4\""},
        {"above the range", Args({"--watermark-opacity=101"}),
         "--watermark-opacity takes a whole number from 0 to 100, not \"101\""},
        {"unknown format", Args({"--format=gif"}), "--format takes one of original, jpg, bmp, png, webp, jxl, avif, heic, tiff, not \"gif\""},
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
        {"a sign is not a digit", Args({"--width=+800"}), "--width takes a whole number from 5 to 50000, not \"+800\""},
        {"a near miss", Args({"--outptu=web"}), "unknown option --outptu\nDid you mean --output?"},
        {"the start of one option", Args({"--form=png"}), "unknown option --form\nDid you mean --format?"},
        {"a slash option's near miss", Args({"/outptu=web"}), "unknown option /outptu\nDid you mean /output?"},
        {"a long option with a slash", Args({"/width=800"}), "unknown option /width\nDid you mean --width?"},
        {"an unknown slash option", Args({"/frobnicate=1"}), "unknown option /frobnicate"},
        {"a slash option out of range", Args({"/jpegquality=500"}),
         "/jpegquality takes a whole number from 1 to 100, not \"500\""},
        {"a slash option's choices", Args({"/onexists=7"}), "/onexists takes one of 0, 1, 2, 3, not \"7\""},
        {"a slash switch", Args({"/subfolders=yes"}), "/subfolders takes one of 0, 1, not \"yes\""},
        {"a slash option needing a value", Args({"/output="}), "/output needs a value"},
        {"a slash shard", Args({"/shard=3/3"}), "/shard needs K/N with 0 <= K < N"},
        {"a slash percentage", Args({"/thumbnailswatermarkmargin=60"}),
         "/thumbnailswatermarkmargin takes a percentage from 0 to 50 with one decimal at most, not \"60\""},
        {"a name pattern's unknown field", Args({"--name-pattern={date}_{name}"}),
         "--name-pattern: The name pattern holds a field it does not know or that is not written right: {date}"},
        {"a slash name pattern", Args({"/namepattern={counter:x}"}),
         "/namepattern: The name pattern holds a field it does not know or that is not written right: {counter:x}"},
        {"a long edge too short", Args({"--size-set=2400,4"}),
         "--size-set takes long edges from 5 to 50000 separated by commas, not \"2400,4\""},
        {"a slash size set", Args({"/sizeset=600;300"}),
         "/sizeset takes long edges from 5 to 50000 separated by commas, not \"600;300\""},
        {"an unknown short option", Args({"-x"}), "unknown option -x"},
        {"in a cluster", Args({"-qx"}), "unknown option -x"},
        {"a short option's value missing", Args({"-w"}), "-w needs a value (N)"},
        {"a short option's value refused", Args({"-f", "tif"}), "--format takes one of original, jpg, bmp, png, webp, jxl, avif, heic, tiff, not \"tif\""},
        {"an empty list name", Args({"--files-from="}), "--files-from needs a value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand instead of with EXPECT_THROW because the text matters too. An accepted
        // command line is recorded as a failure and the loop goes on, so one run shows all the
        // cases that are wrong.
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
    // The file is named "start" like the option, and appears below both as a bare word and by its
    // absolute path, which begins with a slash as an option does. Both have to come out as
    // operands.
    const QString existing = Touch(QStringLiteral("start"));
    // Mixes all the kinds of argument so that their separation shows: --quiet and --jobs go to the
    // settings, --width to the job options, the rest to the steps. "--jobs" takes the following
    // "3" as its value, so that "3" must not turn up as a file.
    const TCliArguments parsed = ReadCliArguments(
        Args({"--quiet", "/output=x", "--jobs", "3", "photo.jpg", "--width=700", "start", "clear", "output=2019/a.jpg",
              existing, "/Photos", "/home/ann/a.jpg", "-", "--files-from=list.txt", "--config=job \"1\".xml",
              "/START", "--", "--fit", "/start", "-"}));
    // The order is part of the result, since the steps are carried out one after another and a
    // /start in the middle runs what came before it. A lone "-" is a list before "--" and an
    // ordinary operand after it. /START shows that the case of a slash option does not matter, and
    // its spelling is kept.
    const QList<TCliStep> expected = {
        {skShared, "/output=x"},
        {skOperand, "photo.jpg"},
        {skOperand, "start"}, // bare words are files
        {skOperand, "clear"},
        {skOperand, "output=2019/a.jpg"},
        {skOperand, existing}, // an absolute path naming a file, whatever its name
        {skOperand, "/Photos"},
        {skOperand, "/home/ann/a.jpg"},
        {skList, "-"},
        {skList, "list.txt"},
        {skShared, "/config=\"job \"\"1\"\".xml\""}, // read back as the name given
        {skShared, "/START"},
        {skOperand, "--fit"}, // after "--" everything is a file or folder
        {skOperand, "/start"},
        {skOperand, "-"},
    };
    EXPECT_EQ(parsed.Steps, expected);
    QString configValue;
    // Step 10 is the /config one built from --config. The name job "1".xml is wrapped in quotes
    // with its inner quotes doubled, and the shared parser's own reader has to undo exactly that.
    // If either side changes its quoting alone, file names with quotes or spaces break.
    ASSERT_TRUE(TCmdLineParser::GetOptionValue(parsed.Steps.at(10).Text, configValue));
    EXPECT_EQ(configValue, QStringLiteral("job \"1\".xml"));
    // ASSERT, not EXPECT, because the next lines read element 0.
    ASSERT_EQ(parsed.JobOptions.size(), 1);
    EXPECT_STREQ(parsed.JobOptions[0].Option->Name, "width");
    EXPECT_EQ(parsed.JobOptions[0].Value, QStringLiteral("700"));
    EXPECT_TRUE(parsed.Settings.Quiet);
    EXPECT_EQ(parsed.Settings.Jobs, 3);
    // The last of --quiet and --verbose counts.
    EXPECT_TRUE(ReadCliArguments(Args({"--quiet", "--verbose"})).Settings.Verbose);
    EXPECT_FALSE(ReadCliArguments(Args({"--quiet", "--verbose"})).Settings.Quiet);
    // The initial settings unless asked; --no-main-config is still taken.
    EXPECT_FALSE(ReadCliArguments(Args({})).Settings.UseMainConfig);
    EXPECT_TRUE(ReadCliArguments(Args({"--main-config"})).Settings.UseMainConfig);
    EXPECT_FALSE(ReadCliArguments(Args({"--main-config", "--no-main-config"})).Settings.UseMainConfig);
}

TEST_F(CliOptionsTest, ShortOptions)
{
    // Covers the ways to write a short option: the value as the next argument (-o web), attached
    // (-w800, -j2), and switches in a cluster. In -qv0 the 0 is the switch for NUL-separated
    // lists, not a value of v.
    const TCliArguments parsed = ReadCliArguments(Args({"-o", "web", "-w800", "-h", "600", "-f", "png", "-qv0", "-j2"}));
    QStringList used;
    // Turns each use into "name=value" so that one comparison checks the long name behind each
    // short one, its value and the order of use.
    for (const TJobOptionUse &use : parsed.JobOptions)
        used.append(QLatin1String(use.Option->Name) + QLatin1Char('=') + use.Value);
    EXPECT_EQ(used, (QStringList{"output=web", "width=800", "height=600", "format=png"}));
    EXPECT_TRUE(parsed.Settings.Verbose); // -q then -v: the last counts
    EXPECT_TRUE(parsed.Settings.NullSeparated);
    EXPECT_EQ(parsed.Settings.Jobs, 2);
    EXPECT_TRUE(ReadCliArguments(Args({"-?"})).Settings.Help);
    // The letter h belongs to --height, so --help answers to -? instead. An option without a short
    // form gives 0.
    EXPECT_EQ(ShortOptionOf("height"), 'h');
    EXPECT_EQ(ShortOptionOf("help"), '?');
    EXPECT_EQ(ShortOptionOf("crop"), 0);
}

TEST_F(CliOptionsTest, NothingToWorkOnIsRefused)
{
    struct Case {
        const char *name;
        QStringList arguments;
        bool namesWork;
    };
    // The decision rests on the arguments alone: a.jpg and job.xml do not exist in the test folder
    // and still count as work. /start by itself does not, as its list would be empty, unless
    // --main-config may bring one. Saving the settings counts even without a file to convert.
    const Case cases[] = {
        {"nothing", Args({}), false},
        {"options only", Args({"--width=800", "/output=web"}), false},
        {"start with an empty list", Args({"/start"}), false},
        {"start with the main configuration's list", Args({"--main-config", "/start"}), true},
        {"a file", Args({"a.jpg"}), true},
        {"a list", Args({"-"}), true},
        {"a file option", Args({"/file=a.jpg"}), true},
        {"a prepared configuration", Args({"--config=job.xml"}), true},
        {"saving the settings", Args({"--width=800", "--save-config=job.xml"}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NamesWork(ReadCliArguments(c.arguments)), c.namesWork);
    }
}

TEST(NearestNameTest, FewLettersApart)
{
    // A small list of its own keeps the expected answers independent of the options the program
    // really has. The cases cover a dropped letter (--outpt), a dropped hyphen (--onexists), two
    // swapped letters (--widht) and the start of a longer name (--thumb). An empty string means
    // there is no suggestion, as for --fo, although --format begins with it.
    const QStringList names{"--output", "--width", "--format", "--thumb-format", "--on-exists"};
    EXPECT_EQ(NearestName("--outpt", names), QStringLiteral("--output"));
    EXPECT_EQ(NearestName("--onexists", names), QStringLiteral("--on-exists"));
    EXPECT_EQ(NearestName("--widht", names), QStringLiteral("--width"));
    EXPECT_EQ(NearestName("--thumb", names), QStringLiteral("--thumb-format"));
    EXPECT_EQ(NearestName("--frobnicate", names), QString());
    EXPECT_EQ(NearestName("--fo", names), QString()); // too short to say
}

TEST_F(CliOptionsTest, LongOptionsWinOverConfigurationFiles)
{
    TProgramState prepared;
    // All three values differ from what the long options set or from a default that might hide a
    // lost load: width 300 against 1600, suffix _c against _l, and BMP, which no argument below
    // touches.
    prepared.EditJob([](TJobSettings &job) {
        job.Output.Width = 300;
        job.Output.Suffix = QStringLiteral("_c");
        job.Output.OutputFormat = ofBmp;
    });
    const QString config = Path(QStringLiteral("prepared.xml"));
    SaveConf(prepared, config, csPartial);

    // The same three results are expected wherever /config stands. In the first order the file's
    // width of 300 is read after --width=1600 and must not replace it; in the last one the file is
    // loaded twice and --suffix is given twice, and the later _l wins over both _x and the file's
    // _c.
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
    // The elements are left open, so loading this file fails although it exists. That makes it a
    // different case from a configuration that cannot be found.
    WriteBytes(Path(QStringLiteral("damaged.xml")), "<Configuration><eOutput>");
    // Words that the shared parser would take for options.
    QDir().mkpath(Path(QStringLiteral("start")));
    const QString d = Touch(QStringLiteral("start/d.jpg"));
    QDir().mkpath(Path(QStringLiteral("output=2019")));
    const QString e = Touch(QStringLiteral("output=2019/e.jpg"));
    const QString dashed = Touch(QStringLiteral("--fit.jpg"));
    QDir().mkpath(Path(QStringLiteral("empty")));
    Touch(QStringLiteral("notes.txt"));
    // Mixes CRLF and LF endings with an empty line. The \r must not become part of "a.jpg", the
    // empty line is skipped, and "folder" stands for the images in it, as it would on the command
    // line.
    WriteBytes(Path(QStringLiteral("list.txt")), "a.jpg\r\n\nfolder\n");
    // The length is given because the bytes contain NULs, at which a plain string conversion would
    // stop. It is 6 for "b.png" and 13 for "folder/c.jpg", each with its NUL, plus 1 for the
    // literal's own terminator; the list thus ends in an empty name, which has to be skipped.
    WriteBytes(Path(QStringLiteral("list0.txt")), QByteArray("b.png\0folder/c.jpg\0", 20));

    struct Case {
        const char *name;
        QStringList arguments;
        int runs;
        // Differs from runFiles when files follow a /start: with "a.jpg /start b.png" the run has
        // only a, the list ends with a and b, and no second run follows.
        QStringList list;     // the list after everything
        QStringList runFiles; // files of the first run
        QStringList errors;   // "*": one error, whatever its text
    };
    // Naming any input replaces the list left by a configuration, even when that input turns out
    // to be bad, so saved.jpg survives only in the case with options alone. An error does not stop
    // the reading: good files are still added and each bad name is reported, but no run starts,
    // not even for an explicit /start. The list does not follow the order of the arguments:
    // list.txt yields a and folder/c before b.png, yet a, b, c is expected. A folder named twice
    // adds its file once.
    const Case cases[] = {
        {"bare files", Args({"a.jpg", "b.png"}), 1, {a, b}, {a, b}, {}},
        {"file and dir options", Args({"/file=a.jpg", "/dir=folder"}), 1, {a, c}, {a, c}, {}},
        {"a bare folder", Args({"folder"}), 1, {c}, {c}, {}},
        {"a folder named twice", Args({"folder", "folder"}), 1, {c}, {c}, {}},
        {"no run asked", Args({"--no-run", "a.jpg"}), 0, {a}, {}, {}},
        {"start where it stands, no second run", Args({"a.jpg", "/start", "b.png"}), 1, {a, b}, {a}, {}},
        {"options only: the list as it was, no run", Args({"--width=100", "/output=elsewhere"}), 0, {saved}, {}, {}},
        {"bare words are files", Args({"a.jpg", "start", "output=2019"}), 1, {a, d, e}, {a, d, e}, {}},
        {"after -- an option's name is a file", Args({"--", "--fit.jpg"}), 1, {dashed}, {dashed}, {}},
        {"lists", Args({"--files-from=list.txt", "b.png"}), 1, {a, b, c}, {a, b, c}, {}},
        {"NUL-separated lists", Args({"-0", "--files-from", "list0.txt"}), 1, {b, c}, {b, c}, {}},
        {"an argument that failed: no run", Args({"a.jpg", "/config=damaged.xml"}), 0, {a}, {}, {"*"}},
        {"a missing file: every bad one named, nothing runs",
         Args({"gone.jpg", "a.jpg", "/file=lost.png", "/start", "output=web"}), 0, {a}, {},
         {"brimzel-cli: gone.jpg: no such file or folder", "brimzel-cli: lost.png: no such file or folder",
          "brimzel-cli: output=web: no such file or folder\nDid you mean /output=web?"}},
        {"an empty folder", Args({"a.jpg", "empty"}), 0, {a}, {},
         {"brimzel-cli: empty: no image file in this folder"}},
        {"a folder with nothing left after the exclusions", Args({"/exclude=jpg", "folder"}), 0, {}, {},
         {"brimzel-cli: folder: no image file in this folder"}},
        {"a file the list does not take", Args({"notes.txt"}), 0, {}, {},
         {"Files with the extension \".txt\" are not authorized, the file below has not been added in the list:\r\n"
          + Path(QStringLiteral("notes.txt"))}},
        {"a missing list", Args({"--files-from=gone.txt"}), 0, {}, {},
         {"brimzel-cli: gone.txt: no such file or folder"}},
        {"a missing configuration", Args({"a.jpg", "--config=gone.xml"}), 0, {a}, {},
         {"brimzel-cli: gone.xml: no such file or folder"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TProgramState state;
        state.AddFiles({saved}); // as a configuration left it
        state.SetOutputFolder(Path(QStringLiteral("out")));
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        TCliArguments parsed = ReadCliArguments(k.arguments);
        RunCliCommandLine(state, parser, frontEnd, parsed);
        // ASSERT because Runs[0] is read next. The exact count also catches a second run started
        // at the end after an explicit /start.
        ASSERT_EQ(frontEnd.Runs.size(), k.runs);
        if (k.runs > 0) {
            EXPECT_EQ(frontEnd.Runs[0].Files, k.runFiles);
        }
        EXPECT_EQ(state.FilePaths(), k.list);
        // For "*" only the number of errors is checked, so the wording for a damaged configuration
        // can change without touching this table.
        if (k.errors == QStringList{"*"})
            EXPECT_EQ(frontEnd.Errors.size(), 1);
        else
            EXPECT_EQ(frontEnd.Errors, k.errors);
    }
}

// Files and folders the user may not read (root reads everything).
TEST_F(CliOptionsTest, UnreadableInputsAreErrors)
{
    // Permission bits do not hold root back, so both inputs would be readable and no error would
    // come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root can read every file";
    const QString locked = Touch(QStringLiteral("locked.jpg"));
    QDir().mkpath(Path(QStringLiteral("closed")));
    Touch(QStringLiteral("closed/a.jpg"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    // Without the read and execute bits the folder can be neither listed nor entered, so a.jpg in
    // it cannot be found. It has to be created before this line.
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("closed")), QFileDevice::WriteOwner));
    TProgramState state;
    state.SetOutputFolder(Path(QStringLiteral("out")));
    TRecordingFrontEnd frontEnd;
    TCmdLineParser parser(state, frontEnd);
    TCliArguments parsed = ReadCliArguments(Args({"locked.jpg", "closed"}));
    RunCliCommandLine(state, parser, frontEnd, parsed);
    // Given back before the checks, so that the temporary folder can be removed whatever their
    // outcome: deleting closed/a.jpg needs access to its folder. locked.jpg can stay as it is,
    // because deleting a file depends on the folder that holds it.
    QFile::setPermissions(Path(QStringLiteral("closed")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(frontEnd.Runs.isEmpty());
    // Both inputs are reported, in the order given; the first error must not hide the second.
    EXPECT_EQ(frontEnd.Errors, (QStringList{"brimzel-cli: locked.jpg: cannot be read", "brimzel-cli: closed: cannot be read"}));
}

TEST(RunSummaryTest, OneLine)
{
    struct Case {
        const char *name;
        TRunCounts counts;
        TRunOutcome outcome;
        QString line;
    };
    // The counts stand for written, existing, missing, failed and, last, warnings. {1, 2, 1, 0}
    // gives 2 + 1 = 3 skipped. A warning count left out is 0 and adds nothing to the line.
    // "cancelled" comes last, after any warnings, while roFailed adds no word of its own because
    // the failed count already tells it.
    const Case cases[] = {
        {"all written", {3, 0, 0, 0}, roCompleted, "3 written, 0 skipped (0 existing, 0 missing), 0 failed"},
        {"skips add up", {1, 2, 1, 0}, roCompleted, "1 written, 3 skipped (2 existing, 1 missing), 0 failed"},
        {"a failure", {2, 0, 0, 1}, roFailed, "2 written, 0 skipped (0 existing, 0 missing), 1 failed"},
        {"cancelled", {0, 1, 0, 0}, roCancelled, "0 written, 1 skipped (1 existing, 0 missing), 0 failed, cancelled"},
        {"warnings, cancelled", {2, 0, 0, 0, 1}, roCancelled,
         "2 written, 0 skipped (0 existing, 0 missing), 0 failed, 1 with warnings, cancelled"},
        {"warnings", {2, 0, 0, 0, 1}, roCompleted, "2 written, 0 skipped (0 existing, 0 missing), 0 failed, 1 with warnings"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunSummary(c.counts, c.outcome), c.line);
    }
}
