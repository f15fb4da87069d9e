// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/CmdLine.h"

#include "SettingsTestUtil.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Keeps the order of the state's rows. Tests that care only about which files are listed sort the
// result themselves.
QStringList RowNames(const TProgramState &state)
{
    QStringList names;
    for (const TImageRow &row : state.Rows())
        names.append(row.Name);
    return names;
}

// The text ends with an opening quote, so an expected message is this prefix, the error's own text
// and a closing quote.
const QString kErrorPrefix = QStringLiteral("Une erreur est survenue lors de l'execution de la ligne de commande :\r\n\"");

// Gives each test a fresh temporary folder tree and one parser bound to one state and one
// recording front end. A test feeds command lines to the parser, then reads the effects from the
// state and the runs, messages and finish actions from the front end.
class CmdLineTest : public ::testing::Test {
protected:
    // The files hold the single byte "x", so what ends up in a list can follow only from names and
    // paths, not from picture content.
    CmdLineTest() : FParser(FState, FFrontEnd)
    {
        FRoot = FDir.path();
        // in/: three images of different kinds, a file the list does not
        // take and a sub-folder whose image is never entered.
        QDir().mkpath(FRoot + QStringLiteral("/in/sub"));
        QDir().mkpath(FRoot + QStringLiteral("/My Pictures"));
        for (const char *name : {"in/a.jpg", "in/b.JPEG", "in/c.bmp", "in/d.png", "in/e.gif", "in/sub/f.jpg",
                                 "My Pictures/g.jpg"})
            WriteBytes(FRoot + QLatin1Char('/') + QLatin1String(name), "x");
    }

    // Puts a program name in front, because the parser takes argument 0 for the program, and lets
    // BuildCommandLine do the quoting so that a path with spaces stays one argument. Calls within
    // a test share the parser, so exclusions, rows and settings carry over from one to the next.
    void Parse(const QStringList &arguments)
    {
        FParser.ParseCommandLine(BuildCommandLine(QStringList{QStringLiteral("Brimzel")} + arguments));
    }
    QStringList Names() const { return RowNames(FState); }

    QTemporaryDir FDir;
    QString FRoot;
    // State and front end are declared before the parser because members are built in this order,
    // and the parser is constructed from both.
    TProgramState FState;
    TRecordingFrontEnd FFrontEnd;
    TCmdLineParser FParser;
};

} // namespace

// The value is what follows the first "=", so "/output=a=b" gives "a=b". The result is false
// exactly where the value comes out empty, which makes "/output=" and "/output" the same to a
// caller.
TEST(CmdLineValueTest, GetOptionValue)
{
    struct Case {
        const char *name;
        QString argument;
        QString value;
        bool hasValue;
    };
    // One quote anywhere in the value switches to quoted reading. Such a value has to begin with a
    // quote, ends at the next single one, and a doubled quote stands for one: "say ""hi""!" in
    // quotes gives say "hi"!. Without the leading quote the result is empty.
    const Case cases[] = {
        {"text after the first equals", QStringLiteral("/output=a=b"), QStringLiteral("a=b"), true},
        {"empty value", QStringLiteral("/output="), QString(), false},
        {"no equals has no value", QStringLiteral("/output"), QString(), false},
        {"quoted value", QStringLiteral(R"(/watermark="a b")"), QStringLiteral("a b"), true},
        {"doubled quote is one", QStringLiteral(R"(/watermark="say ""hi""!")"), QStringLiteral(R"(say "hi"!)"), true},
        {"text after the closing quote dropped", QStringLiteral(R"(/output="C:\x"tail)"), QStringLiteral(R"(C:\x)"), true},
        {"a quote not at the start empties the value", QStringLiteral(R"(/output=C:\x")"), QString(), false},
        {"unterminated quote runs to the end", QStringLiteral(R"(/output="abc)"), QStringLiteral("abc"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a leftover text to show that the value is overwritten even when the call
        // returns false.
        QString value = QStringLiteral("stale");
        EXPECT_EQ(TCmdLineParser::GetOptionValue(c.argument, value), c.hasValue);
        EXPECT_EQ(value, c.value);
    }
}

// Runs each group of options against a state of its own, so no case depends on the one before.
// Several cases show that an option is ignored, which is visible because the setting keeps the
// value it had before parsing.
TEST_F(CmdLineTest, OptionNamesAndChoices)
{
    struct Case {
        const char *name;
        QStringList arguments;
        std::function<void(const TProgramState &)> check;
    };
    // Option names ignore case and may drop the slash, but "-output" is a different, unknown name.
    // The text of a choice has to match to the character: " 1" and "01" are not "1", and "yes"
    // does not switch anything on.
    const Case cases[] = {
        {"names in any case, slash optional", {"/OUTPUT=/o1"},
         [](const TProgramState &s) { EXPECT_EQ(s.Job().OutputFolder, QStringLiteral("/o1")); }},
        {"lower case", {"/output=/o2"}, [](const TProgramState &s) { EXPECT_EQ(s.Job().OutputFolder, "/o2"); }},
        {"no slash", {"output=/o3"}, [](const TProgramState &s) { EXPECT_EQ(s.Job().OutputFolder, "/o3"); }},
        {"a dash is part of the name", {"-output=/o4"},
         [](const TProgramState &s) { EXPECT_EQ(s.Job().OutputFolder, "/start"); }},
        {"quoted path with spaces", {"/output=/My Pictures/out"},
         [](const TProgramState &s) { EXPECT_EQ(s.Job().OutputFolder, "/My Pictures/out"); }},
        {"output without a value does nothing", {"/output"},
         [](const TProgramState &s) { EXPECT_EQ(s.Job().OutputFolder, "/start"); }},
        {"onexists and end choices", {"/onexists=3", "/end=2"},
         [](const TProgramState &s) {
             EXPECT_EQ(s.Job().OnExists, oeAbandon);
             EXPECT_EQ(s.Job().OnFinish, faDoNothing);
         }},
        {"choices compare exactly", {"/onexists= 1", "/onexists=01", "/end=4", "/thumbnailsactive=yes"},
         [](const TProgramState &s) {
             // These are the initial choices, still in place after values that match nothing.
             EXPECT_EQ(s.Job().OnExists, oeAskWhatDo);
             EXPECT_EQ(s.Job().OnFinish, faMessageOpenDir);
             EXPECT_FALSE(s.Job().MakeThumbnails);
         }},
        {"thumbnails", {"/thumbnailsactive=1", "/thumbnailsfrom=1", "/thumbnailswatermark=[FileName]"},
         [](const TProgramState &s) {
             EXPECT_TRUE(s.Job().MakeThumbnails);
             EXPECT_EQ(s.Job().ThumbnailSource, tsFromOutput);
             // The watermark text is kept in two places, the state's own text and the style used
             // for drawing, and the option has to fill both.
             EXPECT_EQ(s.WatermarkText(pkThumbnail), "[FileName]");
             EXPECT_EQ(s.Job().Thumbnail.WatermarkStyle.Text.ToString(), "[FileName]");
             EXPECT_EQ(s.Job().Thumbnail.WatermarkStyle.WatermarkType, wtNone); // type unchanged
         }},
        {"watermark text then picture", {"/watermark=(c) me", "/thumbnailswatermarkimage=/pics/logo.png"},
         [](const TProgramState &s) {
             // For the output picture "/watermark=" also switches the type to text, whereas the
             // thumbnail option of the same form changes the text alone.
             EXPECT_EQ(s.Job().Output.WatermarkStyle.WatermarkType, wtText);
             EXPECT_EQ(s.Job().Output.WatermarkStyle.Text.ToString(), "(c) me");
             EXPECT_EQ(s.Job().Thumbnail.WatermarkStyle.WatermarkType, wtImage);
             EXPECT_EQ(s.Job().Thumbnail.WatermarkStyle.Image.ToString(), "/pics/logo.png");
         }},
        {"watermark none keeps the text", {"/watermarktext=abc", "/watermarknone", "/thumbnailswatermarktext=t",
                                           "/thumbnailswatermarknone"},
         [](const TProgramState &s) {
             // Switching the watermark off changes the type only, so the text is still there if
             // the type is set back.
             EXPECT_EQ(s.Job().Output.WatermarkStyle.WatermarkType, wtNone);
             EXPECT_EQ(s.Job().Output.WatermarkStyle.Text.ToString(), "abc");
             EXPECT_EQ(s.Job().Thumbnail.WatermarkStyle.WatermarkType, wtNone);
         }},
        {"fast mode alone switches it on", {"/FAST"}, [](const TProgramState &s) { EXPECT_TRUE(s.Job().Fast); }},
        {"fast mode off again, other values ignored", {"/fast", "/fast=0", "/fast=yes"},
         [](const TProgramState &s) { EXPECT_FALSE(s.Job().Fast); }},
        {"unknown names and missing paths are ignored", {"/bogus=1", "/no/such/file.jpg", "plain"},
         [](const TProgramState &s) { EXPECT_TRUE(s.Rows().isEmpty()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState state;
        // Gives the output folder a known value, so that an option without effect can be told from
        // one that empties the folder.
        state.SetOutputFolder(QStringLiteral("/start"));
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        parser.ParseCommandLine(BuildCommandLine(QStringList{QStringLiteral("Brimzel")} + c.arguments));
        c.check(state);
        // Unknown names, bad choices and missing paths are passed over in silence; no message may
        // reach the user.
        EXPECT_EQ(frontEnd.Errors, QStringList());
    }
}

TEST_F(CmdLineTest, QuotedFolderEndingInBackslash)
{
    // One backslash before the closing quote: the start option becomes part
    // of the folder text and no run happens.
    // The argument then holds a quote after its "=", so its value is read as
    // a quoted string; it does not begin with one and is empty.
    FState.AddFiles({FRoot + QStringLiteral("/in/a.jpg")});
    // A folder that neither command line names, so the first check can tell "left alone" from
    // "emptied".
    FState.SetOutputFolder(QStringLiteral("/before"));
    FParser.ParseCommandLine(QStringLiteral(R"(Brimzel /output="/My Pictures\" /start)"));
    EXPECT_EQ(FState.Job().OutputFolder, QStringLiteral("/before"));
    EXPECT_TRUE(FFrontEnd.Runs.isEmpty());
    // Two: the folder ends in one backslash and start stays an argument.
    FParser.ParseCommandLine(QStringLiteral(R"(Brimzel /output="%1/out\\" /start)").arg(FRoot));
    // Stops here if nothing ran, since the next line reads the first run. The run also depends on
    // the image added at the top, because the start option does nothing with an empty list.
    ASSERT_EQ(FFrontEnd.Runs.size(), 1);
    // The backslash is an ordinary character of the folder name here, not a separator, so the
    // closing "/" is still added after it and the name ends in "\/".
    EXPECT_EQ(FFrontEnd.Runs[0].Settings.OutputFolder, FRoot + QStringLiteral("/out\\/"));
}

// Arguments take effect one by one from left to right, so an exclusion reaches only the folders
// and files named after it.
TEST_F(CmdLineTest, FoldersFilesAndExclusions)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList names;
        QStringList errors;
    };
    const QString in = FRoot + QStringLiteral("/in");
    // An exclusion may be written with or without the dot and in any case, so "BMP" drops c.bmp. A
    // folder passes over e.gif without a word, while naming it with "/file=" gives a message and
    // goes on to the next path. An exclude value that reads as empty, as x".png" does, clears the
    // exclusions set before it.
    const Case cases[] = {
        {"dir adds the images directly inside", {"/dir=" + in}, {"a.jpg", "b.JPEG", "c.bmp", "d.png"}, {}},
        {"bare folder argument", {in}, {"a.jpg", "b.JPEG", "c.bmp", "d.png"}, {}},
        {"exclude before dir", {"/exclude=BMP;.png", "/dir=" + in}, {"a.jpg", "b.JPEG"}, {}},
        {"exclude after dir has no effect on it", {"/dir=" + in, "/exclude=BMP;.png"},
         {"a.jpg", "b.JPEG", "c.bmp", "d.png"}, {}},
        {"exclude applies to file", {"/exclude=.jpg", "/file=" + in + "/a.jpg;" + in + "/d.png"}, {"d.png"}, {}},
        {"excluding with a non-quoted value after quotes empties the list",
         {"/exclude=.bmp", R"(/exclude=x".png")", "/dir=" + in}, {"a.jpg", "b.JPEG", "c.bmp", "d.png"}, {}},
        {"file refuses other extensions with a message", {"/file=" + in + "/e.gif;" + in + "/c.bmp"}, {"c.bmp"},
         {QStringLiteral("Les fichiers avec l'extension \".gif\" ne sont pas autoris\u00E9, le fichier ci-dessous "
                         "n'a pas \u00E9t\u00E9 ajout\u00E9 dans la liste :\r\n")
          + in + "/e.gif"}},
        {"bare file argument and duplicates", {in + "/a.jpg", in + "/A.jpg", "/file=" + in + "/a.jpg"},
         {"a.jpg"}, {}},
        {"file does not check existence", {"/file=/gone/z.png"}, {"z.png"}, {}},
        {"clear", {"/dir=" + in, "/clear", "/file=" + in + "/d.png"}, {"d.png"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState state;
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        parser.ParseCommandLine(BuildCommandLine(QStringList{QStringLiteral("Brimzel")} + c.arguments));
        QStringList names = RowNames(state);
        // Both sides are sorted because these cases are about which files are taken, not about the
        // order of the rows.
        std::sort(names.begin(), names.end());
        QStringList expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(frontEnd.Errors, c.errors);
    }
}

// The exclusions belong to the parser, not to one call, so they hold until another exclude option
// replaces them.
TEST_F(CmdLineTest, ExclusionsLastAcrossCommandLines)
{
    Parse({QStringLiteral("/exclude=.jpg;.JPEG")});
    // Entries are stored in lower case, so ".JPEG" is kept as ".jpeg" and still shuts out b.JPEG
    // below.
    EXPECT_EQ(FParser.ExcludesExt(), (QStringList{".jpg", ".jpeg"}));
    // A later command line (a second start's) still excludes.
    Parse({QStringLiteral("/dir=") + FRoot + QStringLiteral("/in")});
    EXPECT_EQ(Names(), (QStringList{"c.bmp", "d.png"}));
    // Without a value the option empties the list, which is the way to lift earlier exclusions.
    Parse({QStringLiteral("/exclude")});
    EXPECT_TRUE(FParser.ExcludesExt().isEmpty());
}

TEST_F(CmdLineTest, RelativePathsUseTheWorkingFolder)
{
    // The working folder belongs to the whole process, so it is remembered here and put back
    // before anything is compared.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(FRoot);
    // Covers a file option, the output option and a bare folder. The ".." is resolved, so the last
    // argument means the "My Pictures" folder and brings in g.jpg.
    Parse({QStringLiteral("/file=in/a.jpg"), QStringLiteral("/output=out"), QStringLiteral("in/../My Pictures")});
    QDir::setCurrent(saved);
    EXPECT_EQ(FState.FilePaths(),
              (QStringList{FRoot + QStringLiteral("/in/a.jpg"), FRoot + QStringLiteral("/My Pictures/g.jpg")}));
    // The folder is made absolute but gets no "/" at its end yet; that is added when a run starts.
    EXPECT_EQ(FState.Job().OutputFolder, FRoot + QStringLiteral("/out"));

    // A second start's command line resolves against the folder it was
    // started in, whatever this process's working folder is.
    FState.ClearImages();
    // The second parameter is the base folder for relative paths. With FRoot/in as the base,
    // "d.png" is FRoot/in/d.png and "../res" is FRoot/res.
    FParser.ParseCommandLine(BuildCommandLine({QStringLiteral("Brimzel"), QStringLiteral("d.png"),
                                               QStringLiteral("/output=../res")}),
                             FRoot + QStringLiteral("/in"));
    EXPECT_EQ(FState.FilePaths(), QStringList{FRoot + QStringLiteral("/in/d.png")});
    EXPECT_EQ(FState.Job().OutputFolder, FRoot + QStringLiteral("/res"));
}

// Loading a configuration replaces the list, while "/file=" adds to it. So a file named before the
// configuration is lost and one named after it stays.
TEST_F(CmdLineTest, ConfigAndFileOrder)
{
    TProgramState prepared;
    prepared.SetOutputFolder(QStringLiteral("/from/config"));
    prepared.AddFiles({FRoot + QStringLiteral("/in/c.bmp")});
    const QString conf = FRoot + QStringLiteral("/job.xml");
    // Writes the prepared state to a real file, so the list the option loads is known to be c.bmp
    // alone.
    SaveConf(prepared, conf, csPartial);

    struct Case {
        const char *name;
        QStringList arguments;
        QStringList names;
    };
    const Case cases[] = {
        {"config then file", {"/config=" + conf, "/file=" + FRoot + "/in/a.jpg"}, {"a.jpg", "c.bmp"}},
        {"file then config", {"/file=" + FRoot + "/in/a.jpg", "/config=" + conf}, {"c.bmp"}},
        {"missing config is ignored", {"/file=" + FRoot + "/in/a.jpg", "/config=" + FRoot + "/none.xml"},
         {"a.jpg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState state;
        TRecordingFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        parser.ParseCommandLine(BuildCommandLine(QStringList{QStringLiteral("Brimzel")} + c.arguments));
        // Left unsorted on purpose: a.jpg is expected ahead of c.bmp although it was added second,
        // so the rows are not in order of arrival.
        QStringList names = RowNames(state);
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(frontEnd.Errors.isEmpty());
    }
}

// An error ends the command line at the option that caused it, but nothing is rolled back. The
// output folder and the exists choice set earlier stay, while the end choice and the file after it
// are not applied.
TEST_F(CmdLineTest, AnErrorStopsTheRestAndKeepsWhatCameBefore)
{
    const QString bad = FRoot + QStringLiteral("/bad.xml");
    // The end tag names another element than the one open, which makes the XML reader fail.
    WriteBytes(bad, "<Configuration><k>1</j></Configuration>");
    Parse({QStringLiteral("/output=/first"), QStringLiteral("/onexists=1"), QStringLiteral("/config=") + bad,
           QStringLiteral("/end=3"), QStringLiteral("/file=") + FRoot + QStringLiteral("/in/a.jpg")});
    EXPECT_EQ(FState.Job().OutputFolder, QStringLiteral("/first"));
    EXPECT_EQ(FState.Job().OnExists, oeAutoSkip);
    EXPECT_EQ(FState.Job().OnFinish, faMessageOpenDir);
    EXPECT_TRUE(FState.Rows().isEmpty());
    // Column 20 follows from the text: the root tag fills columns 1 to 15, the "k" tag 16 to 18
    // and the digit 19, so the wrong end tag starts at 20.
    EXPECT_EQ(FFrontEnd.Errors,
              QStringList{kErrorPrefix + QStringLiteral("XML error at line 1, column 20: end tag does not match <k>\"")});
}

// Follows the start option through each outcome of a run. An empty list is skipped silently, a
// folder that is too short gives a message, and only a completed run leads to the finish action.
TEST_F(CmdLineTest, StartRunsTheJob)
{
    struct Case {
        const char *name;
        QStringList arguments;
        // What the front end is told to return for the run. An empty result counts as completed.
        TRunResult result;
        int runs;
        QStringList errors;
        QList<TFinishAction> finished;
    };
    const QString out = FRoot + QStringLiteral("/out");
    const QString file = QStringLiteral("/file=") + FRoot + QStringLiteral("/in/a.jpg");
    // The folder "/a" is refused before the front end is asked to run, so no run is recorded. A
    // cancelled run leaves no message and no finish action, while a failed one is reported like
    // any other error, with the prefix around its text.
    const Case cases[] = {
        {"empty list does nothing", {"/output=" + out, "/start"}, {}, 0, {}, {}},
        {"short folder refused, parsing goes on", {file, "/output=/a", "/start", "/end=2"}, {}, 0,
         {QStringLiteral("Vous devez s\u00E9lectionner un dossier de sortie.")}, {}},
        {"completed run then finish action", {file, "/output=" + out, "/end=0", "/start"}, {}, 1, {},
         {faMessageSimple}},
        {"cancelled run: no finish action", {file, "/output=" + out, "/start"}, {roCancelled, {}, {}, {}}, 1, {}, {}},
        {"failed run stops the command line", {file, "/output=" + out, "/start", "/end=2"},
         {roFailed, QStringLiteral("Bad JPEG"), {}, {}}, 1, {kErrorPrefix + QStringLiteral("Bad JPEG\"")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState state;
        TRecordingFrontEnd frontEnd;
        // Has to be set before parsing, because the run takes place inside ParseCommandLine.
        frontEnd.NextResult = c.result;
        TCmdLineParser parser(state, frontEnd);
        parser.ParseCommandLine(BuildCommandLine(QStringList{QStringLiteral("Brimzel")} + c.arguments));
        EXPECT_EQ(frontEnd.Runs.size(), c.runs);
        EXPECT_EQ(frontEnd.Errors, c.errors);
        EXPECT_EQ(frontEnd.Finished, c.finished);
        if (c.runs > 0) {
            // The folder text is completed before the run and the run sees it.
            EXPECT_EQ(state.Job().OutputFolder, out + QLatin1Char('/'));
            // Looks at the settings handed to the run as well as the state, so adding the "/" too
            // late would show here.
            EXPECT_EQ(frontEnd.Runs[0].Settings.OutputFolder, out + QLatin1Char('/'));
            EXPECT_EQ(frontEnd.Runs[0].Files, QStringList{FRoot + QStringLiteral("/in/a.jpg")});
        }
        // "/end=2" after a failure is never applied.
        if (c.result.Outcome == roFailed) {
            // The initial choice is still there, because the failure ended the command line one
            // argument earlier.
            EXPECT_EQ(state.Job().OnFinish, faMessageOpenDir);
        }
    }
}

// Only a tilde that is the whole path or comes right before the first "/" is replaced. The result
// is then absolute, so the base folder plays no part in it.
TEST(CmdLineHomeFolder, LeadingTildeMeansTheHomeFolder)
{
    const QString home = QDir::homePath();
    struct {
        const char *Name;
        QString Path;
        QString Expected;
    } rows[] = {
        {"tilde slash", QStringLiteral("~/pics/a.jpg"), home + QStringLiteral("/pics/a.jpg")},
        {"tilde alone", QStringLiteral("~"), home},
        {"relative", QStringLiteral("pics/a.jpg"), QStringLiteral("/base/pics/a.jpg")},
        {"another user's home stays a name", QStringLiteral("~bob/a.jpg"), QStringLiteral("/base/~bob/a.jpg")},
        {"tilde inside stays", QStringLiteral("x/~/a.jpg"), QStringLiteral("/base/x/~/a.jpg")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // The other paths are joined to "/base" with the tilde kept as a plain character, so
        // "~bob/a.jpg" becomes "/base/~bob/a.jpg".
        EXPECT_EQ(ResolveCommandLinePath(row.Path, QStringLiteral("/base")), row.Expected);
    }
}
