// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli as a user runs it: a real process on real files, its exit
// status, what it printed and what it wrote.

#include "CliProgramCopy.h"
#include "common/Licence.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

struct TCliResult {
    // Run leaves -1 here after a timeout and when a signal ended the process, so neither can be
    // mistaken for a status the program returned.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Each test gets a temporary folder of its own, removed with the fixture. SetUp fills "in" with
// three images and "bin" with the program, but does not create "out": some tests let the program
// make it, others make it themselves to place files there beforehand.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FIn = FDir.filePath(QStringLiteral("in"));
        FOut = FDir.filePath(QStringLiteral("out"));
        QDir().mkpath(FIn);
        QDir().mkpath(FDir.filePath(QStringLiteral("xdg")));
        // A program folder of our own: a configuration left beside the built
        // programs by a manual run must not reach these runs.
        QDir().mkpath(FDir.filePath(QStringLiteral("bin")));
        FProgram = FDir.filePath(QStringLiteral("bin/brimzel-cli"));
        ASSERT_TRUE(CopyCliProgram(FProgram));
        // One image larger than the default box, one much taller than wide and one smaller than
        // the box. The upper-case extension of tall.JPG is deliberate input too: the output is
        // expected as tall.jpg.
        WriteJpeg(QStringLiteral("wide.jpg"), 800, 600);
        WriteJpeg(QStringLiteral("tall.JPG"), 300, 900);
        WriteJpeg(QStringLiteral("small.jpeg"), 64, 48);
    }

    // A gradient whose pixels tell where they came from.
    void WriteJpeg(const QString &name, int width, int height) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            // The modulo keeps each channel within 0 to 255, so the gradient starts over every 256
            // pixels.
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        }
        ASSERT_TRUE(image.save(QDir(FIn).filePath(name), "JPEG", 90));
    }

    // `environment` changes the process's environment: a name with an
    // empty value is removed.
    TCliResult Run(const QStringList &arguments, const QByteArray &input = {},
                   const QList<QPair<QString, QString>> &environment = {}) const
    {
        // Runs the program to its end and collects its status and both streams. The working
        // directory is FDir, so relative arguments such as "out" and "in/wide.jpg" name the same
        // places as FOut and FIn.
        QProcess process;
        // Starts from the inherited environment, since the process still needs things like the
        // library path; only what could change the results is replaced.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // English messages, and a user folder of our own for the main
        // configuration.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        // By the GNU convention LANGUAGE outranks the locale variables once the locale is not C,
        // so an inherited value could change the language of the runs that ask for French.
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path()); // private (0700), so Qt stays quiet
        // Applied after the settings above so that a test can override them: an empty LC_ALL, for
        // instance, removes the "C" set before and lets LANG decide.
        for (const auto &[name, value] : environment) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(FDir.path());
        process.start(FProgram, arguments);
        process.write(input);
        // Gives the program end of file on stdin once the buffered input has been sent. Without it
        // a run that reads its list from "-" would wait for more until the timeout.
        process.closeWriteChannel();
        TCliResult result;
        // waitForFinished also takes in the output while it waits, so a child that writes a lot
        // does not block on a full pipe. After two minutes the process is killed, and the second
        // wait collects it before the QProcess is destroyed.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // exitCode() is an exit status only after a normal exit; after a death by signal it holds
        // the signal number, which could pass for a status.
        result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // A missing or unreadable file gives a null image and so a size of 0 x 0, which makes the
    // comparison fail without a separate check for existence.
    QSize OutputSize(const QString &name) const { return QImage(QDir(FOut).filePath(name)).size(); }

    QTemporaryDir FDir;
    QString FProgram;
    QString FIn;
    QString FOut;
};

} // namespace

TEST_F(CliTest, ResizesAFolderOfJpegs)
{
    // No size is given, so the default box applies. The number 2 for /onexists means overwrite.
    const TCliResult result = Run({"--no-main-config", "/dir=" + FIn, "/output=" + FOut, "/onexists=2", "/start"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    // Inside the 640 x 480 box, ratio kept.
    EXPECT_EQ(OutputSize(QStringLiteral("wide.jpg")), QSize(640, 480));
    // The height is the limit here: 900 becomes 480, and 300 * 480 / 900 = 160.
    EXPECT_EQ(OutputSize(QStringLiteral("tall.jpg")), QSize(160, 480));
    // Only that the file decodes is checked; JsonReport holds the size expected for it.
    EXPECT_FALSE(OutputSize(QStringLiteral("small.jpeg")).isEmpty());
    EXPECT_EQ(QDir(FOut).entryList(QDir::Files).size(), 3);
    // Not a terminal: no progress bar, no question. The summary is a
    // diagnostic; the window's finish message has no place here.
    EXPECT_FALSE(result.Err.contains(QLatin1Char('\r')));
    EXPECT_EQ(result.Out, QString());
    EXPECT_EQ(result.Err, QStringLiteral("3 written, 0 skipped (0 existing, 0 missing), 0 failed\n"));
}

// A run of JPEG files without a watermark never loads the GUI stack (fonts,
// QtGui and what they bring) nor the larger codecs; a text watermark loads the
// drawing for that run and draws.
TEST_F(CliTest, LibrariesLoadOnlyWhenARunNeedsThem)
{
    // LD_DEBUG=files makes the glibc loader report on stderr the libraries it loads. Err then
    // holds the trace and the program's messages together, so these runs are searched with
    // contains() and not compared whole.
    const QList<QPair<QString, QString>> traceLibraries = {{QStringLiteral("LD_DEBUG"), QStringLiteral("files")}};
    const TCliResult plain =
        Run({"--no-main-config", "/onexists=2", "/output=" + FOut, QDir(FIn).filePath(QStringLiteral("wide.jpg"))}, {},
            traceLibraries);
    ASSERT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
    // Without this the loop of EXPECT_FALSE below would also pass where the loader writes no trace
    // at all.
    ASSERT_TRUE(plain.Err.contains(QLatin1String("libQt6Core"))) << "the loader's trace is missing";
    // The last entry is the prefix the plugins share, so it catches one that is not listed by
    // name; its trailing dash sets it apart from the program itself.
    for (const char *library : {"libQt6Gui", "libfontconfig", "brimzel-cli-draw", "libraw", "libheif", "libjxl", "brimzel-cli-"})
        EXPECT_FALSE(plain.Err.contains(QLatin1String(library))) << library;

    const TCliResult text = Run({"--no-main-config", "/onexists=2", "/output=" + FOut, "--watermark-text=Brimzel",
                                 QDir(FIn).filePath(QStringLiteral("wide.jpg"))},
                                {}, traceLibraries);
    ASSERT_EQ(text.ExitCode, 0) << text.Err.toStdString();
    for (const char *library : {"libQt6Gui", "brimzel-cli-draw"})
        EXPECT_TRUE(text.Err.contains(QLatin1String(library))) << library;

    // A text only a size set draws counts too.
    TProgramState state;
    // The destination travels in the configuration, so the run that reads it needs no /output.
    state.SetOutputFolder(FOut);
    state.EditJob([](TJobSettings &job) {
        TSizeSet set;
        set.LongEdge = 300;
        // The watermark belongs to the set alone and the job's own watermark is left as it was, so
        // the drawing loads only if the sets are looked at as well.
        set.OwnWatermark = true;
        set.WatermarkType = wtText;
        set.WatermarkText = QStringLiteral("Brimzel");
        job.SizeSets = {set};
    });
    const QString config = FDir.filePath(QStringLiteral("sets.xml"));
    SaveConf(state, config, csFull);
    const TCliResult set = Run({"--no-main-config", "/config=" + config, "/onexists=2",
                                QDir(FIn).filePath(QStringLiteral("wide.jpg"))},
                               {}, traceLibraries);
    ASSERT_EQ(set.ExitCode, 0) << set.Err.toStdString();
    EXPECT_TRUE(set.Err.contains(QLatin1String("libQt6Gui")));
    // 800 x 600 with a long edge of 300 gives 300 x 225, and the set's file carries its edge in
    // the name.
    EXPECT_EQ(OutputSize(QStringLiteral("wide_300.jpg")), QSize(300, 225));

    // The codecs' plugins write their formats, and read them back.
    const struct {
        const char *Format;
        const char *Plugin;
    } codecs[] = {{"jxl", "brimzel-cli-jxl"}, {"heic", "brimzel-cli-heif"}};
    // Each format makes a round trip: wide.jpg is written in it within 200 x 200, then that file
    // is converted to PNG. The second run proves that the plugin reads, and the PNG lets the test
    // measure the result without a Qt reader for the format itself.
    for (const auto &c : codecs) {
        SCOPED_TRACE(c.Format);
        const QString format = QString::fromLatin1(c.Format);
        const TCliResult written = Run({"--no-main-config", "/onexists=2", "/output=" + FOut, "--format=" + format,
                                        "--width=200", "--height=200", QDir(FIn).filePath(QStringLiteral("wide.jpg"))},
                                       {}, traceLibraries);
        ASSERT_EQ(written.ExitCode, 0) << written.Err.toStdString();
        EXPECT_TRUE(written.Err.contains(QLatin1String(c.Plugin)));
        // A folder apart from FOut, so the PNG found there can only come from the second run.
        const QString again = FDir.filePath(QStringLiteral("again"));
        const TCliResult read = Run({"--no-main-config", "/onexists=2", "/output=" + again, "--format=png", "--no-resize",
                                     QDir(FOut).filePath(QStringLiteral("wide.") + format)});
        ASSERT_EQ(read.ExitCode, 0) << read.Err.toStdString();
        // 800 x 600 within 200 x 200 is 200 x 150. --no-resize carries that size through the
        // second run unchanged.
        EXPECT_EQ(QImage(QDir(again).filePath(QStringLiteral("wide.png"))).size(), QSize(200, 150));
    }
}

TEST_F(CliTest, CorruptImageFailsWithTheDecodersMessage)
{
    QFile corrupt(QDir(FIn).filePath(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // The file starts like a JPEG but holds no image to decode. The space after \xE0 is needed,
    // since a hex escape takes in every hex digit that follows it.
    corrupt.write(QByteArray("\xFF\xD8\xFF\xE0 this is not a JPEG stream"));
    corrupt.close();

    // The expected 0 written rests on broken.jpg coming before the good images by name: the
    // failure ends the run. The zz_broken.jpg of ExitStatusAndSummary comes last, after three
    // files were written.
    const TCliResult result = Run({"--no-main-config", "/dir=" + FIn, "/output=" + FOut, "/start"});
    EXPECT_EQ(result.ExitCode, 1);
    // The summary, then the error.
    const QString summary = QStringLiteral("0 written, 0 skipped (0 existing, 0 missing), 1 failed\n");
    ASSERT_TRUE(result.Err.startsWith(summary)) << result.Err.toStdString();
    // Split off so that the fixed heading can be compared exactly. The wording of the reason is
    // left open: the report only has to be longer than the same heading followed by an empty pair
    // of quotes.
    const QString error = result.Err.mid(summary.size());
    EXPECT_TRUE(error.startsWith(QStringLiteral("An error occurred during the execution of the command line:\n\"")))
        << result.Err.toStdString();
    // The quoted reason is the decoder's own text, not empty.
    EXPECT_GT(error.trimmed().size(), QStringLiteral("An error occurred during the execution of the command line:\n\"\"").size());
    EXPECT_EQ(result.Out, QString());
}

TEST_F(CliTest, AskWithoutTerminalSkipsAndSaysSo)
{
    QDir().mkpath(FOut);
    QFile existing(QDir(FOut).filePath(QStringLiteral("wide.jpg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Text and not an image, so a file that was written again can't pass for the old one.
    existing.write("keep me");
    existing.close();

    // 0 means ask, but Run connects the program to pipes, so there is no terminal to ask on.
    const TCliResult result = Run({"--no-main-config", "/dir=" + FIn, "/output=" + FOut, "/onexists=0", "/start"});
    // 4 is the status for files skipped because they existed, and it sets this run apart from one
    // where everything was written.
    EXPECT_EQ(result.ExitCode, 4) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("The file \"wide.jpg\" already exists in the destination folder")))
        << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("the file is skipped")));
    QFile kept(QDir(FOut).filePath(QStringLiteral("wide.jpg")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    // The skip concerns wide.jpg alone; the other files of the folder are still written.
    EXPECT_EQ(OutputSize(QStringLiteral("tall.jpg")), QSize(160, 480));
}

TEST_F(CliTest, MainConfigurationAndSavedConfiguration)
{
    // The main configuration from the user folder supplies the destination
    // and the sizes; the command line adds the files and starts.
    TProgramState main;
    main.SetOutputFolder(FOut);
    main.EditJob([](TJobSettings &job) {
        job.Output.Width = 200;
        job.Output.Height = 200;
        job.Output.Suffix = QStringLiteral("_s");
    });
    // The place under XDG_CONFIG_HOME where the program looks, since Run sets that variable to the
    // xdg folder.
    const QString mainPath = FDir.filePath(QStringLiteral("xdg/Brimzel/configuration.xml"));
    SaveConf(main, mainPath, csFull);
    // Read before the first run, to be compared byte for byte after the last one that uses it.
    const QByteArray mainBefore = [&] {
        QFile f(mainPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // Unless asked, the main configuration is not read: no destination.
    const TCliResult unasked = Run({"/file=" + FIn + "/wide.jpg", "/start"});
    EXPECT_EQ(unasked.ExitCode, 1);
    EXPECT_EQ(unasked.Err, QStringLiteral("You must select an output folder.\n"));

    // The run gets the relative name saved.xml, which resolves to this path because its working
    // directory is FDir.
    const QString saved = FDir.filePath(QStringLiteral("saved.xml"));
    const TCliResult result =
        Run({"--main-config", "/file=" + FIn + "/wide.jpg", "/end=2", "/start", "--save-config=saved.xml"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    // Both the 200 x 200 box and the suffix _s come from the main configuration, so name and size
    // together show that it was read.
    EXPECT_EQ(OutputSize(QStringLiteral("wide_s.jpg")), QSize(200, 150));
    // Nothing at the end but the summary.
    EXPECT_EQ(result.Out, QString());
    EXPECT_EQ(result.Err, QStringLiteral("1 written, 0 skipped (0 existing, 0 missing), 0 failed\n"));

    // The saved file holds the main configuration's settings plus the
    // command line's; the main configuration itself is untouched.
    TProgramState reloaded;
    // Loaded into a fresh state, so settings of the run can only have come from the file.
    LoadConf(reloaded, saved, csPartial);
    EXPECT_EQ(reloaded.Job().Output.Width, 200);
    // Comes from /end=2 on the command line, whereas the width above comes from the main
    // configuration: the saved file has to hold both.
    EXPECT_EQ(reloaded.Job().OnFinish, faDoNothing);
    // The folder was set without a trailing slash and comes back with one.
    EXPECT_EQ(reloaded.Job().OutputFolder, FOut + QLatin1Char('/'));
    EXPECT_EQ(reloaded.FilePaths(), QStringList{FIn + QStringLiteral("/wide.jpg")});
    QFile after(mainPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), mainBefore);

    // Without the main configuration there is no destination.
    const TCliResult bare = Run({"--no-main-config", "/file=" + FIn + "/wide.jpg", "/start"});
    EXPECT_EQ(bare.ExitCode, 1);
    EXPECT_EQ(bare.Err, QStringLiteral("You must select an output folder.\n"));
}

TEST_F(CliTest, OwnOptionsAreChecked)
{
    struct Case {
        const char *name;
        QStringList arguments;
        int exitCode;
        // Compared as a prefix; an empty string means that stderr has to be empty altogether.
        QString errStart;
    };
    // Mistakes in the options give status 2. --help wins over the /start beside it: nothing runs
    // and the status is 0.
    const Case cases[] = {
        {"unknown option", {"--frobnicate"}, 2, "brimzel-cli: unknown option --frobnicate"},
        {"bad worker count", {"--jobs=0"}, 2, "brimzel-cli: --jobs takes a whole number from 1 to 1024, not \"0\""},
        {"empty file name", {"--save-config="}, 2, "brimzel-cli: --save-config needs a value"},
        {"help", {"--help", "/start"}, 0, ""},
        {"nothing to do", {"--no-main-config"}, 2, "brimzel-cli: no input: name files or folders, or a list with --files-from\n"
                                                   "Try 'brimzel-cli --help' for more information.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TCliResult result = Run(c.arguments);
        EXPECT_EQ(result.ExitCode, c.exitCode);
        if (c.errStart.isEmpty())
            EXPECT_TRUE(result.Err.isEmpty()) << result.Err.toStdString();
        else
            EXPECT_TRUE(result.Err.startsWith(c.errStart)) << result.Err.toStdString();
    }
}

namespace {

// A run long enough to be interrupted: many images, one worker.
class CliSignalTest : public CliTest {
protected:
    void SetUp() override
    {
        // Must come first, as it writes the wide.jpg that is copied below. The copies keep the run
        // busy long enough for a signal to reach it between two files.
        CliTest::SetUp();
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(QFile::copy(QDir(FIn).filePath(QStringLiteral("wide.jpg")),
                                    QDir(FIn).filePath(QStringLiteral("copy%1.jpg").arg(i))));
    }
    // Sets up much the same environment as Run but returns while the process is still running, so
    // that the test can signal it. A failed ASSERT_TRUE leaves only this method, not the test that
    // called it.
    void Start(QProcess &process, const QStringList &arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(FDir.path());
        process.start(FProgram, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }
    // Waits until the run has written its first output.
    bool WaitForFirstOutput() const
    {
        // 1200 rounds of 50 ms, so the wait gives up after about a minute.
        for (int i = 0; i < 1200; ++i) {
            // Temporary files end in .tmp, so a match here is an output under its final name.
            if (!QDir(FOut).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QStringList Temporaries() const
    {
        // The names begin with a dot, and on Unix QDir leaves such files out unless QDir::Hidden
        // is given.
        return QDir(FOut).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    }
    int Outputs() const { return int(QDir(FOut).entryList({QStringLiteral("*.jpg")}, QDir::Files).size()); }
};

} // namespace

// SIGINT, SIGTERM and SIGHUP all end the run at its next safe point, and then
// the process by that signal: no temporary file left, the rest not written.
TEST_F(CliSignalTest, OneSignalCancelsTheRun)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The outputs of the previous signal's run have to go first, or WaitForFirstOutput would
        // return at once on an old file and the signal might arrive before this run has written
        // anything.
        QDir(FOut).removeRecursively();
        QProcess process;
        Start(process, {"--no-main-config", "--jobs=1", "/dir=" + FIn, "/output=" + FOut, "/onexists=2", "/start"});
        ASSERT_TRUE(WaitForFirstOutput());
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        // QProcess reports CrashExit for a process ended by a signal. That is what is wanted here,
        // since a calling shell then sees an interrupted command and not an ordinary status.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), signal); // the signal that ended it
        EXPECT_LT(Outputs(), 63);
        EXPECT_EQ(Temporaries(), QStringList());
    }
}

// A second signal ends the process at once, still without temporary files.
TEST_F(CliSignalTest, SecondSignalExitsAtOnce)
{
    QProcess process;
    // Two workers, so more than one file can be in progress when the signals arrive.
    Start(process, {"--no-main-config", "--jobs=2", "/dir=" + FIn, "/output=" + FOut, "/onexists=2", "/start"});
    ASSERT_TRUE(WaitForFirstOutput());
    ::kill(pid_t(process.processId()), SIGINT);
    // Leaves time for the first signal to be delivered. A standard signal that is already pending
    // is not queued again, so two sent back to back could arrive as one.
    QThread::msleep(5);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // Either the second signal ended it, or the run had already stopped and
    // the first one did.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGINT);
    EXPECT_EQ(Temporaries(), QStringList()) << int(process.exitStatus()) << " " << process.exitCode();
}

// Ctrl+C typed at the overwrite question (on a terminal) answers Cancel; the
// program then ends by SIGINT, which script reports as 128 + 2.
TEST_F(CliSignalTest, InterruptAtTheQuestionCancels)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script (util-linux) is needed for a terminal";
    QDir().mkpath(FOut);
    // An output of the same name has to be there already, or the program has nothing to ask.
    ASSERT_TRUE(QFile::copy(QDir(FIn).filePath(QStringLiteral("wide.jpg")), QDir(FOut).filePath(QStringLiteral("wide.jpg"))));
    QProcess process;
    // exec: the program must be the terminal's only foreground process, or a
    // shell that forked it (dash does) dies of the same Ctrl+C with 130.
    const QString command = QStringLiteral("exec '%1' --no-main-config '/file=%2' '/output=%3' /onexists=0 /start")
                                .arg(FProgram, QDir(FIn).filePath(QStringLiteral("wide.jpg")), FOut);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral("script"));
    process.setArguments({"-qec", command, "/dev/null"});
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    QByteArray seen;
    // Up to 600 rounds of 100 ms. The output is collected in one array because the question can
    // arrive in pieces.
    for (int i = 0; i < 600 && !seen.contains("[y]es"); ++i) {
        process.waitForReadyRead(100);
        seen += process.readAll();
    }
    // The key must not be typed before the question is on the screen, or it would interrupt the
    // run somewhere else.
    ASSERT_TRUE(seen.contains("[y]es")) << seen.toStdString();
    // The byte that Ctrl+C sends. The terminal that script provides turns it into SIGINT for its
    // foreground process, so no kill() is needed here.
    process.write("\x03");
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 128 + SIGINT) << (seen + process.readAll()).toStdString();
}

TEST_F(CliTest, ResizesWithLongOptionsAndNoConfiguration)
{
    // The example of --help: no configuration file, the files start the run.
    const TCliResult result =
        Run({"--no-main-config", "--width=400", "--height=300", "--fit", "--format=png", "--suffix=_web",
             "--output=web", "in/wide.jpg", "in/tall.JPG"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    // The run creates this folder itself, from the relative --output=web.
    const QDir web(FDir.filePath(QStringLiteral("web")));
    EXPECT_EQ(QImage(web.filePath(QStringLiteral("wide_web.png"))).size(), QSize(400, 300));
    // 300 x 900 within 400 x 300: the height is the limit, and 300 * 300 / 900 = 100.
    EXPECT_EQ(QImage(web.filePath(QStringLiteral("tall_web.png"))).size(), QSize(100, 300));
    EXPECT_EQ(web.entryList(QDir::Files).size(), 2); // small.jpeg was not named
    EXPECT_EQ(result.Err, QStringLiteral("2 written, 0 skipped (0 existing, 0 missing), 0 failed\n"));
}

TEST_F(CliTest, ExitStatusAndSummary)
{
    QDir().mkpath(FOut);
    // Opening a file does not create its folder, so out has to exist when this is called; the loop
    // below makes it anew before prepare().
    const auto keep = [this] {
        QFile existing(QDir(FOut).filePath(QStringLiteral("wide.jpg")));
        if (existing.open(QIODevice::WriteOnly))
            existing.write("keep me");
    };
    // The prefix zz_ puts the file after the others by name, so the three good images are written
    // before the failure.
    const auto corrupt = [this] {
        QFile file(QDir(FIn).filePath(QStringLiteral("zz_broken.jpg")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("\xFF\xD8\xFF\xE0 not a JPEG stream"));
    };
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QStringList arguments;
        int exitCode;
        QString summary; // last line of stderr; empty: none
    };
    // One worker keeps the files in order: small.jpeg, tall.JPG, wide.jpg. The cancel case needs
    // this: the question arises at wide.jpg, after exactly 2 files were written.
    const QStringList common{"--no-main-config", "--output=" + FOut, "/end=2", "--jobs=1"};
    const Case cases[] = {
        {"0: everything done", {}, common + QStringList{FIn}, 0,
         "3 written, 0 skipped (0 existing, 0 missing), 0 failed"},
        {"0: skipping was asked for", keep, common + QStringList{"--on-exists=skip", FIn}, 0,
         "2 written, 1 skipped (1 existing, 0 missing), 0 failed"},
        {"1: an image failed", corrupt, common + QStringList{FIn}, 1,
         "3 written, 0 skipped (0 existing, 0 missing), 1 failed"},
        {"2: usage", {}, common + QStringList{"--format=gif", FIn}, 2, ""},
        {"3: the run was abandoned", keep, common + QStringList{"--on-exists=cancel", FIn}, 3,
         "2 written, 0 skipped (0 existing, 0 missing), 0 failed, cancelled"},
        {"4: nobody to ask", keep, common + QStringList{"--on-exists=ask", FIn}, 4,
         "2 written, 1 skipped (1 existing, 0 missing), 0 failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty out and without the broken input, whatever the case
        // before it left behind.
        QDir(FOut).removeRecursively();
        QDir().mkpath(FOut);
        QFile::remove(QDir(FIn).filePath(QStringLiteral("zz_broken.jpg")));
        // An empty std::function tests as false, which is how the {} rows say that they need no
        // preparation.
        if (c.prepare)
            c.prepare();
        const TCliResult result = Run(c.arguments);
        EXPECT_EQ(result.ExitCode, c.exitCode) << result.Err.toStdString();
        EXPECT_EQ(result.Out, QString());
        if (!c.summary.isEmpty()) {
            // Searched for as a complete line, because a failure report or the skip notice can
            // stand on stderr as well.
            EXPECT_TRUE(result.Err.split(QLatin1Char('\n')).contains(c.summary)) << result.Err.toStdString();
        }
    }
}

TEST_F(CliTest, QuietAndVerbose)
{
    QDir().mkpath(FOut);
    QFile existing(QDir(FOut).filePath(QStringLiteral("wide.jpg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    // No policy is given, so the existing wide.jpg raises a question that nobody can answer, and
    // the file is skipped. --quiet silences the notice, but the status of 4 still tells the
    // caller.
    const TCliResult quiet = Run({"--no-main-config", "--quiet", "--output=" + FOut, FIn});
    EXPECT_EQ(quiet.ExitCode, 4);
    EXPECT_TRUE(quiet.Out.isEmpty()) << quiet.Out.toStdString();
    EXPECT_TRUE(quiet.Err.isEmpty()) << quiet.Err.toStdString();

    const TCliResult verbose =
        Run({"--no-main-config", "--verbose", "--on-exists=overwrite", "/end=2", "--jobs=1", "--output=" + FOut, FIn});
    EXPECT_EQ(verbose.ExitCode, 0);
    // The program prints full paths, although one worker and the file names alone decide their
    // order.
    const QString out = QDir(FOut).path() + QLatin1Char('/');
    // The paths and nothing else on stdout, the summary on stderr.
    EXPECT_EQ(verbose.Out, out + "small.jpeg\n" + out + "tall.jpg\n" + out + "wide.jpg\n");
    EXPECT_EQ(verbose.Err, QStringLiteral("3 written, 0 skipped (0 existing, 0 missing), 0 failed\n"));
}

TEST_F(CliTest, HelpManualAndCompletionDescribeTheSameOptions)
{
    const TCliResult help = Run({"--help"});
    const TCliResult manual = Run({"--man-page=brimzel-cli"});
    const TCliResult completion = Run({"--completion=bash"});
    ASSERT_EQ(help.ExitCode, 0);
    ASSERT_EQ(manual.ExitCode, 0);
    ASSERT_EQ(completion.ExitCode, 0);
    // roff writes a literal hyphen as \-; turning it back lets the option names be searched as
    // they are typed.
    const QString manualText = QString(manual.Out).replace(QStringLiteral("\\-"), QStringLiteral("-"));

    // Every long option of the help, and nothing hidden, in all three.
    static const QRegularExpression optionPattern(QStringLiteral("^  (?:-., )?(--[a-z-]+)"),
                                                  QRegularExpression::MultilineOption);
    // Filled from the help's own lines: two spaces, perhaps a short form such as "-o, ", then the
    // long name, captured without its value. The help is thus the reference the other two are held
    // to, and a new option is covered without a change here.
    QStringList options;
    for (auto it = optionPattern.globalMatch(help.Out); it.hasNext();)
        options.append(it.next().captured(1));
    // If the layout of the help changed and the pattern found nothing, the loop below would pass
    // without a single check; this count prevents that.
    EXPECT_GT(options.size(), 30);
    EXPECT_FALSE(options.contains(QStringLiteral("--man-page")));
    for (const QString &option : options) {
        SCOPED_TRACE(option.toStdString());
        // In the manual an option has to open a .B line, after its short form if it has one; a
        // mention in running text is not enough.
        EXPECT_TRUE(manualText.contains(QRegularExpression(QStringLiteral("^\\.B (-., )?") + QRegularExpression::escape(option),
                                                           QRegularExpression::MultilineOption)))
            << "manual";
        EXPECT_TRUE(completion.Out.contains(QLatin1Char(' ') + option)) << "completion";
    }
    for (const char *text : {"/onexists=N", "0 ask, 1 skip the file, 2 overwrite it, 3 abandon the run", "/end=N",
                             "Exit status:", "brimzel-cli --width=1600 --height=1200 --fit",
                             "3 close the program", "4 Files were skipped because they existed"}) {
        // simplified() turns line breaks and runs of blanks into single spaces, so a phrase is
        // found wherever the help wraps it.
        EXPECT_TRUE(help.Out.simplified().contains(QLatin1String(text))) << text;
    }
    // These characters open a roff comment, with which the page is expected to start.
    EXPECT_TRUE(manualText.startsWith(QStringLiteral(".\\\" "))) << manualText.left(80).toStdString();
    EXPECT_TRUE(manualText.contains(QStringLiteral(".SH \"EXIT STATUS\"")));

    const TCliResult version = Run({"--version"});
    EXPECT_EQ(version.Out, QStringLiteral("brimzel-cli " BRIMZEL_VERSION "\n") + QLatin1String(kVersionLicenceLines));
}

// Both manual pages: named as installed, dated, and with the sections a
// distribution's pages have, naming the variables the programs read.
TEST_F(CliTest, ManualPagesCarryDateEnvironmentAndFiles)
{
    struct Row {
        const char *program;
        const char *heading;
        QStringList variables;
    } rows[] = {
        {"brimzel-cli", ".TH BRIMZEL-CLI 1 \"" BRIMZEL_RELEASE_DATE "\" \"Brimzel " BRIMZEL_VERSION "\"",
         {"XDG_CONFIG_HOME", "LANG"}},
        {"brimzel", ".TH BRIMZEL 1 \"" BRIMZEL_RELEASE_DATE "\" \"Brimzel " BRIMZEL_VERSION "\"",
         {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TEMP", "BRIMZEL_WEBSITE", "LANG"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.program);
        // brimzel-cli prints both pages; the value of the option says for which program.
        const TCliResult manual = Run({QStringLiteral("--man-page=") + QLatin1String(row.program)});
        ASSERT_EQ(manual.ExitCode, 0);
        const QString text = QString(manual.Out).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        EXPECT_TRUE(text.contains(QLatin1String(row.heading))) << text.left(200).toStdString();
        // The variables are looked for only between these two headings, so a mention elsewhere on
        // the page does not count. The order asserted below also keeps the length given to mid()
        // positive.
        const qsizetype environment = text.indexOf(QStringLiteral(".SH \"ENVIRONMENT\"\n"));
        const qsizetype files = text.indexOf(QStringLiteral(".SH \"FILES\"\n"));
        ASSERT_GE(environment, 0);
        ASSERT_GT(files, environment);
        for (const QString &variable : row.variables)
            EXPECT_TRUE(text.mid(environment, files - environment).contains(QStringLiteral(".B ") + variable))
                << variable.toStdString();
    }
}

TEST_F(CliTest, BashCompletion)
{
    const TCliResult completion = Run({"--completion=bash"});
    const QString script = FDir.filePath(QStringLiteral("completion.bash"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Saved to a file and sourced by a real bash below, which also shows that the script has no
    // syntax errors.
    file.write(completion.Out.toUtf8());
    file.close();

    struct Case {
        const char *name;
        QString words; // bash array items; the last is the word completed
        QString expected;
    };
    // Bash breaks words at "=" by default, so --format=p reaches a completion function as three
    // words: --format, = and p. The rows cover that split, a value in the next word, and a value
    // still joined to its option, where the reply has to repeat the option.
    const Case cases[] = {
        {"option names", "brimzel-cli --thumb-f", "--thumb-fit --thumb-from= --thumb-format="},
        {"values after = as its own word", "brimzel-cli --format = p", "png"},
        {"all values", "brimzel-cli --on-exists =", "ask skip overwrite cancel"},
        {"value in the next word", "brimzel-cli --thumb-from o", "original output"},
        {"value in the same word", "brimzel-cli --watermark-position=bottom-r", "--watermark-position=bottom-right"},
        {"shared options", "brimzel-cli /onex", "/onexists="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess bash;
        bash.setWorkingDirectory(FDir.path());
        // Sets the variables that bash fills in before it calls a completion function. The cursor
        // is on the last word: "brimzel-cli --format = p" has four, so COMP_CWORD is 3. The
        // replies are printed on one line, joined by spaces.
        const QString code = QStringLiteral(
            "source '%1'; COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
            "_brimzel_cli; echo \"${COMPREPLY[*]}\"")
                                 .arg(script, c.words);
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), code});
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()).trimmed(), c.expected)
            << QString::fromUtf8(bash.readAllStandardError()).toStdString();
    }
}

// brimzel-cli as the field's command-line tools behave: operands are files,
// wrong input is an error named on stderr with a non-zero exit, data on
// stdout and diagnostics on stderr.
TEST_F(CliTest, CommandLinesAsAUnixToolRunsThem)
{
    // A folder that exists but holds no image, as opposed to gone.jpg, which does not exist; the
    // two have different messages.
    QDir().mkpath(FDir.filePath(QStringLiteral("empty")));
    const QString out = QDir(FOut).path() + QLatin1Char('/');
    const QString tryHelp = QStringLiteral("Try 'brimzel-cli --help' for more information.\n");
    const QString one = QStringLiteral("1 written, 0 skipped (0 existing, 0 missing), 0 failed\n");
    struct Case {
        const char *name;
        QStringList arguments;
        QByteArray input;
        int exitCode;
        QString out;
        QString err;
    };
    // Errors in the command line itself give status 2 and end with the tryHelp line; inputs that
    // are missing or hold no image give status 1 without it. In the NUL-separated row the length
    // of 14 is 13 characters plus the terminator, passed explicitly because QByteArray would
    // otherwise stop at the NUL.
    const Case cases[] = {
        {"no input at all", {}, {}, 2, "", "brimzel-cli: no input: name files or folders, or a list with --files-from\n" + tryHelp},
        {"a missing file", {"-o", "out", "gone.jpg", "in/wide.jpg"}, {}, 1, "",
         "brimzel-cli: gone.jpg: no such file or folder\n"},
        {"an empty folder", {"-o", "out", "empty"}, {}, 1, "",
         "brimzel-cli: empty: no image file in this folder\n"},
        {"a bare word is a file", {"-o", "out", "start"}, {}, 1, "",
         "brimzel-cli: start: no such file or folder\nDid you mean /start?\n"},
        {"so is a word with =", {"-o", "out", "output=2019/a.jpg"}, {}, 1, "",
         "brimzel-cli: output=2019/a.jpg: no such file or folder\nDid you mean /output=2019/a.jpg?\n"},
        {"after -- an option is a file", {"-o", "out", "--", "--help"}, {}, 1, "",
         "brimzel-cli: --help: no such file or folder\n"},
        {"an unknown slash option", {"/frobnicate=1", "in"}, {}, 2, "", "brimzel-cli: unknown option /frobnicate\n" + tryHelp},
        {"a near miss", {"--outptu=out", "in"}, {}, 2, "",
         "brimzel-cli: unknown option --outptu\nDid you mean --output?\n" + tryHelp},
        {"a slash option's bad value", {"/jpegquality=500", "in"}, {}, 2, "",
         "brimzel-cli: /jpegquality takes a whole number from 1 to 100, not \"500\"\n" + tryHelp},
        {"short options", {"-o", "out", "-w", "100", "-h100", "-fpng", "-v", "in/wide.jpg"}, {}, 0, out + "wide.png\n", one},
        {"quiet", {"-q", "-o", "out", "in/wide.jpg"}, {}, 0, "", ""},
        {"a list on stdin", {"-o", "out", "-v", "-"}, "in/wide.jpg\nin/tall.JPG\n", 0,
         out + "tall.jpg\n" + out + "wide.jpg\n", "2 written, 0 skipped (0 existing, 0 missing), 0 failed\n"},
        {"a NUL-separated list", {"-o", "out", "-v0", "--files-from=-"}, QByteArray("in/small.jpeg\0", 14), 0,
         out + "small.jpeg\n", one},
        {"a list naming a missing file", {"-o", "out", "-"}, "in/wide.jpg\nin/gone.jpg\n", 1, "",
         "brimzel-cli: in/gone.jpg: no such file or folder\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases write the same names, and an output left by an earlier one would be
        // skipped and change the status to 4.
        QDir(FOut).removeRecursively();
        const TCliResult result = Run(c.arguments, c.input);
        EXPECT_EQ(result.ExitCode, c.exitCode);
        EXPECT_EQ(result.Out, c.out);
        EXPECT_EQ(result.Err, c.err);
    }
    // Nothing runs when an input is refused.
    QDir(FOut).removeRecursively();
    // wide.jpg exists and could be converted, yet out is not even created: the inputs are checked
    // before the run starts.
    EXPECT_EQ(Run({"-o", "out", "gone.jpg", "in/wide.jpg"}).ExitCode, 1);
    EXPECT_FALSE(QDir(FOut).exists());
}

// The JSON report: one document on stdout, per file its outputs with status,
// reason, bytes and pixels, and the totals.
TEST_F(CliTest, JsonReport)
{
    QDir().mkpath(FOut);
    // Makes one output a skip, while the broken file below makes two failures, so the report has
    // to show all three states.
    QFile existing(QDir(FOut).filePath(QStringLiteral("tall.jpg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    QFile broken(QDir(FIn).filePath(QStringLiteral("zz_broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray("\xFF\xD8\xFF\xE0 not a JPEG stream"));
    broken.close();

    // --verbose normally prints paths on stdout; together with --json they must not appear there.
    const TCliResult result = Run({"--json", "--verbose", "--on-exists=skip", "--continue-on-error", "--thumbnails",
                                   "--thumb-width=50", "--thumb-height=50", "-o", "out", "in"});
    EXPECT_EQ(result.ExitCode, 1) << result.Err.toStdString();
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(result.Out.toUtf8(), &error).object();
    // fromJson refuses text after the document, so this also proves that stdout holds the report
    // and nothing else.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.Out.toStdString();

    // Each output is flattened into one line so that a single comparison covers the whole report.
    // The map sorts by source name, so the order of the files in the report does not matter, but
    // the order of the outputs within a file does.
    QMap<QString, QStringList> seen; // source name -> "pass status reason bytes? WxH"
    for (const QJsonValue &file : report.value(QStringLiteral("files")).toArray()) {
        const QString source = QFileInfo(file[QStringLiteral("source")].toString()).fileName();
        for (const QJsonValue &output : file[QStringLiteral("outputs")].toArray()) {
            QString line = output[QStringLiteral("pass")].toString() + QLatin1Char(' ')
                + QFileInfo(output[QStringLiteral("path")].toString()).fileName() + QLatin1Char(' ')
                + output[QStringLiteral("status")].toString();
            // For a failure only the presence of a reason is noted, since its wording is the
            // decoder's.
            if (output[QStringLiteral("status")].toString() == u"failed")
                line += output[QStringLiteral("reason")].toString().isEmpty() ? " (no reason)" : " (reason)";
            else if (output[QStringLiteral("reason")].isString())
                line += QLatin1Char(' ') + output[QStringLiteral("reason")].toString();
            if (output[QStringLiteral("status")].toString() == u"written") {
                const QString path = output[QStringLiteral("path")].toString();
                // The size on disk is looked up through the reported path, which works because
                // that path is absolute: the test itself does not run in FDir.
                EXPECT_EQ(output[QStringLiteral("bytes")].toInteger(), QFileInfo(path).size()) << path.toStdString();
                EXPECT_GT(output[QStringLiteral("bytes")].toInteger(), 0);
                line += QStringLiteral(" %1x%2").arg(output[QStringLiteral("width")].toInt()).arg(output[QStringLiteral("height")].toInt());
            }
            seen[source].append(line);
        }
    }
    // The thumbnail box is 50 x 50: 800 x 600 comes to 50 x 37.5 and is expected as 37, while 300
    // x 900 comes to 16.7 x 50 and is expected as 17. The small image is enlarged to fill the
    // default box.
    const QMap<QString, QStringList> expected{
        {"small.jpeg", {"output small.jpeg written 640x480", "thumbnail small_min.jpeg written 50x37"}},
        {"tall.JPG", {"output tall.jpg skipped exists", "thumbnail tall_min.jpg written 17x50"}},
        {"wide.jpg", {"output wide.jpg written 640x480", "thumbnail wide_min.jpg written 50x37"}},
        {"zz_broken.jpg", {"output zz_broken.jpg failed (reason)", "thumbnail zz_broken_min.jpg failed (reason)"}},
    };
    EXPECT_EQ(seen, expected) << result.Out.toStdString();
    const QJsonObject totals = report.value(QStringLiteral("totals")).toObject();
    // Four sources with an output and a thumbnail each make eight results: 5 written, 1 skipped
    // and 2 failed.
    EXPECT_EQ(totals.value(QStringLiteral("written")).toInt(), 5);
    EXPECT_EQ(totals.value(QStringLiteral("skipped")).toInt(), 1);
    EXPECT_EQ(totals.value(QStringLiteral("failed")).toInt(), 2);
    EXPECT_FALSE(totals.value(QStringLiteral("cancelled")).toBool());
    // The failures' report and the summary are diagnostics.
    EXPECT_TRUE(result.Err.contains(QStringLiteral("5 written, 1 skipped, 2 failed:"))) << result.Err.toStdString();
}

// One language for the whole run, the process's; no Qt notices on stderr.
TEST_F(CliTest, OneLanguageAndNoQtNotices)
{
    QDir().mkpath(FOut);
    ASSERT_TRUE(QFile::copy(QDir(FIn).filePath(QStringLiteral("wide.jpg")), QDir(FOut).filePath(QStringLiteral("wide.jpg"))));
    // The empty value makes Run remove its own LC_ALL, which would otherwise outrank LANG and keep
    // the messages English.
    const QList<QPair<QString, QString>> french{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}};
    const TCliResult run = Run({"-o", "out", "in/wide.jpg", "in/tall.JPG"}, {}, french);
    EXPECT_EQ(run.ExitCode, 4);
    EXPECT_EQ(run.Out, QString());
    EXPECT_EQ(run.Err, QStringLiteral("Le fichier \"wide.jpg\" existe déjà dans le dossier de destination, voulez-vous l'ecraser ?\n"
                                      "Aucun terminal pour répondre : le fichier est sauté.\n"
                                      "1 écrit(s), 1 ignoré(s) (1 existant(s), 0 manquant(s)), 0 en échec\n"));
    const TCliResult refused = Run({"-o", "out", "/jpegquality=500", "in"}, {}, french);
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_EQ(refused.Err, QStringLiteral("brimzel-cli: /jpegquality prend un nombre entier de 1 à 100, pas « 500 »\n"
                                          "Essayez « brimzel-cli --help » pour plus d'informations.\n"));
    // LC_MESSAGES counts when LC_ALL is not set; a language Brimzel lacks is English.
    EXPECT_EQ(Run({"gone.jpg"}, {}, {{"LC_ALL", ""}, {"LANG", "C"}, {"LC_MESSAGES", "fr_CA.UTF-8"}}).Err,
              QStringLiteral("brimzel-cli: gone.jpg : fichier ou dossier introuvable\n"));
    EXPECT_EQ(Run({"gone.jpg"}, {}, {{"LC_ALL", "de_DE.UTF-8"}}).Err,
              QStringLiteral("brimzel-cli: gone.jpg: no such file or folder\n"));

    // Without XDG_RUNTIME_DIR Qt would say so on stderr.
    const TCliResult quiet = Run({"--quiet", "-o", "out2", "in/wide.jpg"}, {}, {{"XDG_RUNTIME_DIR", ""}});
    // out2 is a new folder; out already holds a wide.jpg, which would turn the status into 4.
    EXPECT_EQ(quiet.ExitCode, 0);
    EXPECT_EQ(quiet.Err, QString());
}

// The README's brimzel-cli examples, run as written by sh from a fresh home
// folder with a folder of photos: each one succeeds, quietly on stdout but
// for the data asked for.
TEST_F(CliTest, ReadmeExamplesRunAsWritten)
{
    QFile readme(QStringLiteral(BRIMZEL_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The line feeds on both sides make sure that the heading is matched as a whole line and not
    // as part of a longer one.
    const qsizetype start = text.indexOf(QStringLiteral("\n## brimzel-cli\n"));
    ASSERT_GE(start, 0);
    const QString section = text.mid(start + 1, text.indexOf(QStringLiteral("\n## "), start + 1) - start);
    // Indented lines are the examples; a trailing backslash continues one.
    QStringList commands;
    // Collects a command over its continued lines. The blank before each backslash survives the
    // chop, so "a \" followed by "b" becomes "a b".
    QString pending;
    for (const QString &line : section.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("    ")) || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        pending += line.trimmed();
        if (pending.endsWith(QLatin1Char('\\'))) {
            pending.chop(1);
            continue;
        }
        commands.append(pending);
        pending.clear();
    }
    // Guards against a README whose layout the loop no longer understands, where running no
    // command at all would look like success.
    ASSERT_GE(commands.size(), 4);

    const QString photos = FDir.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    // All three copies get lower-case names ending in .jpg, among them small.jpeg as small.jpg.
    for (const QString &name : QDir(FIn).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(FIn).filePath(name), QDir(photos).filePath(name.toLower().replace(".jpeg", ".jpg"))));
    QDir().mkpath(FDir.filePath(QStringLiteral("home")));
    // The commands share one working directory and run in the order of the README, so each finds
    // what the earlier ones wrote.
    for (const QString &command : commands) {
        SCOPED_TRACE(command.toStdString());
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("HOME"), FDir.filePath(QStringLiteral("home")));
        // Without this variable the configuration folder is looked for under HOME, which is the
        // empty folder made above.
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
        // Puts the test's own copy first, so that the plain name brimzel-cli in an example finds
        // it before an installed one.
        env.insert(QStringLiteral("PATH"), FDir.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        shell.setProcessEnvironment(env);
        shell.setWorkingDirectory(FDir.path());
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(shell.waitForFinished(120000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        EXPECT_EQ(shell.readAllStandardOutput(), QByteArray());
    }
    // The names and sizes from here on are tied to the README's examples: changing an example
    // there means changing them here as well.
    EXPECT_EQ(QImage(FDir.filePath(QStringLiteral("web/wide_web.jpg"))).size(), QSize(1600, 1200));
    EXPECT_EQ(QImage(FDir.filePath(QStringLiteral("out/wide_min.jpg"))).size(), QSize(200, 200));
    EXPECT_EQ(QImage(FDir.filePath(QStringLiteral("web/wide.jpg"))).size(), QSize(800, 600));
    QFile report(FDir.filePath(QStringLiteral("report.json")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // One output for each of the three photos.
    EXPECT_EQ(QJsonDocument::fromJson(report.readAll())[QStringLiteral("totals")][QStringLiteral("written")].toInt(), 3);
}
