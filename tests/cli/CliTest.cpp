// brimzel-cli as a user runs it: a real process on real files, its exit
// status, what it printed and what it wrote.

#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct TCliResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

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
        ASSERT_TRUE(QFile::copy(QStringLiteral(BRIMZEL_CLI), FProgram));
        QFile::setPermissions(FProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteJpeg(QStringLiteral("wide.jpg"), 800, 600);
        WriteJpeg(QStringLiteral("tall.JPG"), 300, 900);
        WriteJpeg(QStringLiteral("small.jpeg"), 64, 48);
    }

    // A gradient whose pixels tell where they came from.
    void WriteJpeg(const QString &name, int width, int height) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        }
        ASSERT_TRUE(image.save(QDir(FIn).filePath(name), "JPEG", 90));
    }

    TCliResult Run(const QStringList &arguments, const QByteArray &input = {}) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // English messages, and a user folder of our own for the main
        // configuration.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path()); // private (0700), so Qt stays quiet
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(FDir.path());
        process.start(FProgram, arguments);
        process.write(input);
        process.closeWriteChannel();
        TCliResult result;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    QSize OutputSize(const QString &name) const { return QImage(QDir(FOut).filePath(name)).size(); }

    QTemporaryDir FDir;
    QString FProgram;
    QString FIn;
    QString FOut;
};

} // namespace

TEST_F(CliTest, ResizesAFolderOfJpegs)
{
    const TCliResult result = Run({"--no-main-config", "/dir=" + FIn, "/output=" + FOut, "/onexists=2", "/start"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    // Inside the 640 x 480 box, ratio kept.
    EXPECT_EQ(OutputSize(QStringLiteral("wide.jpg")), QSize(640, 480));
    EXPECT_EQ(OutputSize(QStringLiteral("tall.jpg")), QSize(160, 480));
    EXPECT_FALSE(OutputSize(QStringLiteral("small.jpeg")).isEmpty());
    EXPECT_EQ(QDir(FOut).entryList(QDir::Files).size(), 3);
    // Not a terminal: no progress bar, no question.
    EXPECT_FALSE(result.Err.contains(QLatin1Char('\r')));
    EXPECT_TRUE(result.Out.contains(QStringLiteral("All actions were performed"))) << result.Out.toStdString();
}

TEST_F(CliTest, CorruptImageFailsWithTheDecodersMessage)
{
    QFile corrupt(QDir(FIn).filePath(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray("\xFF\xD8\xFF\xE0 this is not a JPEG stream"));
    corrupt.close();

    const TCliResult result = Run({"--no-main-config", "/dir=" + FIn, "/output=" + FOut, "/start"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(result.Err.startsWith(QStringLiteral("An error occurred during the execution of the command line:\n\"")))
        << result.Err.toStdString();
    // The quoted reason is the decoder's own text, not empty.
    EXPECT_GT(result.Err.trimmed().size(), QStringLiteral("An error occurred during the execution of the command line:\n\"\"").size());
    EXPECT_FALSE(result.Out.contains(QStringLiteral("All actions were performed")));
}

TEST_F(CliTest, AskWithoutTerminalSkipsAndSaysSo)
{
    QDir().mkpath(FOut);
    QFile existing(QDir(FOut).filePath(QStringLiteral("wide.jpg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    const TCliResult result = Run({"--no-main-config", "/dir=" + FIn, "/output=" + FOut, "/onexists=0", "/start"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("The file \"wide.jpg\" already exists in the destination folder")))
        << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("the file is skipped")));
    QFile kept(QDir(FOut).filePath(QStringLiteral("wide.jpg")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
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
    const QString mainPath = FDir.filePath(QStringLiteral("xdg/Brimzel/configuration.xml"));
    SaveConf(main, mainPath, csFull);
    const QByteArray mainBefore = [&] {
        QFile f(mainPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    const QString saved = FDir.filePath(QStringLiteral("saved.xml"));
    const TCliResult result = Run({"/file=" + FIn + "/wide.jpg", "/end=2", "/start", "--save-config=saved.xml"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    EXPECT_EQ(OutputSize(QStringLiteral("wide_s.jpg")), QSize(200, 150));
    EXPECT_TRUE(result.Out.isEmpty()); // /end=2: nothing at the end

    // The saved file holds the main configuration's settings plus the
    // command line's; the main configuration itself is untouched.
    TProgramState reloaded;
    LoadConf(reloaded, saved, csPartial);
    EXPECT_EQ(reloaded.Job().Output.Width, 200);
    EXPECT_EQ(reloaded.Job().OnFinish, faDoNothing);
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
        QString errStart;
    };
    const Case cases[] = {
        {"unknown option", {"--frobnicate"}, 2, "brimzel-cli: unknown option --frobnicate"},
        {"bad worker count", {"--jobs=0"}, 2, "brimzel-cli: --jobs needs a positive whole number"},
        {"empty file name", {"--save-config="}, 2, "brimzel-cli: --save-config needs a file name"},
        {"help", {"--help", "/start"}, 0, ""},
        {"nothing to do", {"--no-main-config"}, 0, ""},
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
        CliTest::SetUp();
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(QFile::copy(QDir(FIn).filePath(QStringLiteral("wide.jpg")),
                                    QDir(FIn).filePath(QStringLiteral("copy%1.jpg").arg(i))));
    }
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
        for (int i = 0; i < 1200; ++i) {
            if (!QDir(FOut).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QStringList Temporaries() const
    {
        return QDir(FOut).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    }
    int Outputs() const { return int(QDir(FOut).entryList({QStringLiteral("*.jpg")}, QDir::Files).size()); }
};

} // namespace

// SIGINT, SIGTERM and SIGHUP all end the run at its next safe point: exit
// status 3 (cancelled), no temporary file left, the rest not written.
TEST_F(CliSignalTest, OneSignalCancelsTheRun)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QDir(FOut).removeRecursively();
        QProcess process;
        Start(process, {"--no-main-config", "--jobs=1", "/dir=" + FIn, "/output=" + FOut, "/onexists=2", "/start"});
        ASSERT_TRUE(WaitForFirstOutput());
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 3);
        EXPECT_LT(Outputs(), 63);
        EXPECT_EQ(Temporaries(), QStringList());
    }
}

// A second signal ends the process at once, still without temporary files.
TEST_F(CliSignalTest, SecondSignalExitsAtOnce)
{
    QProcess process;
    Start(process, {"--no-main-config", "--jobs=2", "/dir=" + FIn, "/output=" + FOut, "/onexists=2", "/start"});
    ASSERT_TRUE(WaitForFirstOutput());
    ::kill(pid_t(process.processId()), SIGINT);
    QThread::msleep(5);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // Either the second signal ended it, or the run had already stopped.
    if (process.exitStatus() == QProcess::NormalExit) {
        EXPECT_EQ(process.exitCode(), 3);
    }
    EXPECT_EQ(Temporaries(), QStringList());
}

// Ctrl+C typed at the overwrite question (on a terminal) answers Cancel.
TEST_F(CliSignalTest, InterruptAtTheQuestionCancels)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script (util-linux) is needed for a terminal";
    QDir().mkpath(FOut);
    ASSERT_TRUE(QFile::copy(QDir(FIn).filePath(QStringLiteral("wide.jpg")), QDir(FOut).filePath(QStringLiteral("wide.jpg"))));
    QProcess process;
    const QString command = QStringLiteral("'%1' --no-main-config '/file=%2' '/output=%3' /onexists=0 /start")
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
    for (int i = 0; i < 600 && !seen.contains("[y]es"); ++i) {
        process.waitForReadyRead(100);
        seen += process.readAll();
    }
    ASSERT_TRUE(seen.contains("[y]es")) << seen.toStdString();
    process.write("\x03");
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 3) << (seen + process.readAll()).toStdString();
}
