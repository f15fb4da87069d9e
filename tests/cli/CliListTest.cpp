// SPDX-License-Identifier: GPL-3.0-or-later
// Which files brimzel-cli lists and which shard takes them, as real processes
// on real files: names that differ only in case, names that are not UTF-8,
// shards cut on machines with different language settings, and the README's
// commands for GNU parallel, Slurm and Kubernetes run as written.

#include "CliProgramCopy.h"
#include "common/FileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Locales whose name orders differ from each other (and from C's): "Äpfel"
// sorts after "zebra" in Swedish, beside "apfel" in German.
const char *const kLocales[] = {"C", "sv_SE.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"};

struct TProcessRun {
    int ExitCode = -1;
    QString Output; // stdout and stderr
    QByteArray Bytes; // the same, as written
};

class CliList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FBin = FDir.filePath(QStringLiteral("bin"));
        FHome = FDir.filePath(QStringLiteral("home"));
        FPhotos = FDir.filePath(QStringLiteral("photos"));
        for (const QString &folder : {FBin, FHome, FPhotos})
            ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(CopyCliProgram(FBin + QStringLiteral("/brimzel-cli")));
    }

    // A JPEG under `relative` (raw name bytes below the photos folder); the
    // picture differs per file so outputs can be told apart.
    void WritePhoto(const QByteArray &relative, int width, int height) const
    {
        static int seed = 0;
        ++seed;
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x + seed * 37) % 256, (y * 3) % 256, (x + y + seed) % 256));
        }
        const QString path = DecodeFileName(EncodeFileName(FPhotos) + '/' + relative);
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        // Saved under a plain name, then renamed to the bytes wanted.
        const QString plain = FDir.filePath(QStringLiteral("plain.jpg"));
        ASSERT_TRUE(image.save(plain, "JPEG", 90));
        ASSERT_EQ(::rename(EncodeFileName(plain).constData(), EncodeFileName(path).constData()), 0) << relative.data();
    }

    // Names whose order changes with the locale, in two folders.
    void WriteTree() const
    {
        const char *const names[] = {"a", "B", "c", "Zebra", "zebra", "\xC3\x84pfel", "apfel", "_x",
                                     "10", "9", "\xC3\xA9t\xC3\xA9", "e", "f"};
        int i = 0;
        for (const char *name : names) {
            const bool large = i % 3 != 0;
            WritePhoto(QByteArray(name) + ".jpg", large ? 700 : 120, large ? 520 : 90);
            if (i % 2 == 0)
                WritePhoto(QByteArray("sub/") + name + ".jpg", large ? 660 : 100, large ? 500 : 80);
            ++i;
        }
    }

    QProcessEnvironment Environment(const char *locale) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), FBin + QStringLiteral(":") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("HOME"), FHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
        env.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
        env.insert(QStringLiteral("LANG"), QLatin1String(locale));
        // The login shell parallel runs its remote commands with; a job
        // runner may start the suite with none.
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        return env;
    }

    // Starts `sh -c script` (or `sh file`); the caller waits.
    std::unique_ptr<QProcess> Start(const QStringList &shArguments, const QProcessEnvironment &env) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(FDir.path());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral("/bin/sh"), shArguments);
        return process;
    }

    static TProcessRun Finish(QProcess &process)
    {
        TProcessRun run;
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
        } else if (process.exitStatus() == QProcess::NormalExit) {
            run.ExitCode = process.exitCode();
        }
        run.Bytes = process.readAll();
        run.Output = QString::fromUtf8(run.Bytes);
        return run;
    }

    TProcessRun Sh(const QString &script, const char *locale = "C") const
    {
        auto process = Start({QStringLiteral("-c"), script}, Environment(locale));
        return Finish(*process);
    }

    struct TFolderEntriesForTest {
        QStringList Files, Folders;
    };
    static TFolderEntriesForTest List(const QString &folder)
    {
        TFolderEntriesForTest entries;
        DIR *dir = ::opendir(EncodeFileName(folder).constData());
        if (!dir)
            return entries;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QString path = folder + QLatin1Char('/') + DecodeFileName(name);
            (entry->d_type == DT_DIR ? entries.Folders : entries.Files).append(path);
        }
        ::closedir(dir);
        return entries;
    }

    // Every file below `folder` by its raw relative name, with its bytes.
    static std::map<QByteArray, QByteArray> Tree(const QString &folder)
    {
        std::map<QByteArray, QByteArray> files;
        const QByteArray root = EncodeFileName(folder) + '/';
        QStringList pending{folder};
        while (!pending.isEmpty()) {
            const QString current = pending.takeLast();
            const TFolderEntriesForTest entries = List(current);
            pending += entries.Folders;
            for (const QString &file : entries.Files) {
                QFile in;
                const int fd = ::open(EncodeFileName(file).constData(), O_RDONLY);
                EXPECT_GE(fd, 0);
                in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
                files[EncodeFileName(file).mid(root.size())] = in.readAll();
            }
        }
        return files;
    }


    static QString Quoted(const QString &path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

    static int WrittenCount(const QString &output)
    {
        int total = 0;
        static const QRegularExpression written(QStringLiteral("(\\d+) written"));
        for (auto it = written.globalMatch(output); it.hasNext();)
            total += it.next().captured(1).toInt();
        return total;
    }

    // Qt's own removal cannot reach names that are not UTF-8.
    void TearDown() override { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), FDir.path()}); }

    QTemporaryDir FDir;
    QString FBin, FHome, FPhotos;
};

// Files that differ only in case, and names in Latin-1 beside their UTF-8
// twins, are each a file of their own: all of them are written, under their
// own bytes.
TEST_F(CliList, EveryFileIsWrittenWhateverItsName)
{
    const QByteArray names[] = {"IMG_0001.jpg", "img_0001.jpg", "Img_0001.jpg", "caf\xE9.jpg", "caf\xC3\xA9.jpg"};
    for (const QByteArray &name : names)
        WritePhoto(name, 64, 48);
    const QString out = FDir.filePath(QStringLiteral("out"));
    const TProcessRun folder =
        Sh(QStringLiteral("brimzel-cli --no-main-config --verbose /output=%1 %2").arg(Quoted(out), Quoted(FPhotos)));
    ASSERT_EQ(folder.ExitCode, 0) << folder.Output.toStdString();
    // --verbose names the output by its own bytes, a name a script can open.
    EXPECT_TRUE(folder.Bytes.contains(EncodeFileName(out) + "/caf\xE9.jpg\n")) << folder.Output.toStdString();
    std::map<QByteArray, QByteArray> written = Tree(out);
    ASSERT_EQ(written.size(), std::size(names)) << folder.Output.toStdString();
    for (const QByteArray &name : names)
        EXPECT_EQ(written.count(name), 1u) << name.constData();

    // A dry run reads its size from the file, and names it by its bytes.
    const TProcessRun dry = Sh(QStringLiteral("brimzel-cli --no-main-config --dry-run /output=%1 %2")
                                   .arg(Quoted(FDir.filePath(QStringLiteral("dry"))), Quoted(FPhotos)));
    ASSERT_EQ(dry.ExitCode, 0) << dry.Output.toStdString();
    EXPECT_TRUE(dry.Bytes.contains("/caf\xE9.jpg (640 x 480): write\n")) << dry.Output.toStdString();

    // Named one by one on the command line, the Latin-1 one included.
    const QString one = FDir.filePath(QStringLiteral("one"));
    QByteArray script = "brimzel-cli --no-main-config /output=" + EncodeFileName(one);
    for (const QByteArray &name : names)
        script += " '" + EncodeFileName(FPhotos) + '/' + name + "'";
    // The script goes through a file: a process argument would carry the
    // Latin-1 byte through Qt's UTF-8 and lose it.
    const QString scriptFile = FDir.filePath(QStringLiteral("direct.sh"));
    {
        QFile file(scriptFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script + '\n');
    }
    auto process = Start({scriptFile}, Environment("C.UTF-8"));
    const TProcessRun direct = Finish(*process);
    ASSERT_EQ(direct.ExitCode, 0) << direct.Output.toStdString();
    EXPECT_EQ(Tree(one), written);
}

// Shards cut on machines with different language settings still cover the
// list once: the key is the path's bytes, not the locale's name order.
TEST_F(CliList, ShardsAreTheSameInEveryLocale)
{
    WriteTree();
    // The locales really order the list differently here, or the test would
    // prove nothing.
    const QString list = QStringLiteral("brimzel-cli --no-main-config --recursive --dry-run /output=%1 %2")
                             .arg(Quoted(FDir.filePath(QStringLiteral("dry"))), Quoted(FPhotos));
    const TProcessRun swedish = Sh(list, "sv_SE.UTF-8");
    const TProcessRun german = Sh(list, "de_DE.UTF-8");
    ASSERT_EQ(swedish.ExitCode, 0) << swedish.Output.toStdString();
    ASSERT_NE(swedish.Output, german.Output) << "the locales are missing: scripts/install-deps.sh installs them";

    const QString reference = FDir.filePath(QStringLiteral("reference"));
    ASSERT_EQ(Sh(QStringLiteral("brimzel-cli --no-main-config --recursive /output=%1 %2").arg(Quoted(reference), Quoted(FPhotos)))
                  .ExitCode,
              0);
    const std::map<QByteArray, QByteArray> expected = Tree(reference);
    ASSERT_EQ(expected.size(), 13u + 7u);

    const QString sharded = FDir.filePath(QStringLiteral("sharded"));
    int written = 0;
    for (int k = 0; k < 3; ++k) {
        const char *locale = kLocales[k + 1];
        SCOPED_TRACE(locale);
        const TProcessRun run = Sh(QStringLiteral("brimzel-cli --no-main-config --recursive --shard=%1/3 /output=%2 %3")
                                       .arg(k)
                                       .arg(Quoted(sharded), Quoted(FPhotos)),
                                   locale);
        ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
        written += WrittenCount(run.Output);
    }
    EXPECT_EQ(written, int(expected.size())); // nothing written twice
    EXPECT_EQ(Tree(sharded), expected);
}

// ---------------------------------------------------------------------------
// The README's commands. They run as written, but for the folders, which
// point into this test's own folder, and the hosts, which a stand-in ssh
// runs here, each with a language of its own.

QString ReadmeBlock(const QString &marker)
{
    QFile file(QStringLiteral(BRIMZEL_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression block(QStringLiteral("```sh\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const QString code = it.next().captured(1);
        if (code.contains(marker))
            return code;
    }
    return {};
}

class CliReadme : public CliList {
protected:
    // The README's folders, mapped to this test's.
    QString Localised(QString code, const QString &web) const
    {
        static const QRegularExpression photos(QStringLiteral("(?<=[= ])/(?:shared/|data/)?photos\\b"));
        static const QRegularExpression output(QStringLiteral("(?<=[= ])/(?:shared/|data/)?web\\b"));
        code.replace(photos, FPhotos);
        code.replace(output, web);
        return code;
    }

    // The same brimzel-cli command without its shard, as one run.
    std::map<QByteArray, QByteArray> OneRun(const QString &code) const
    {
        QString command = code;
        command.replace(QStringLiteral("\\\n"), QStringLiteral(" "));
        static const QRegularExpression cli(QStringLiteral("brimzel-cli[^\\n']*?(?=\\s*(:::|'|\\n|$))"));
        const QRegularExpressionMatch match = cli.match(command);
        EXPECT_TRUE(match.hasMatch()) << code.toStdString();
        QString single = match.captured(0);
        static const QRegularExpression shard(QStringLiteral("--shard=\\S+"));
        single.remove(shard);
        const QString reference = FDir.filePath(QStringLiteral("reference"));
        single = Localised(single, reference).replace(FDir.filePath(QStringLiteral("web")), reference);
        const TProcessRun run = Sh(single);
        EXPECT_EQ(run.ExitCode, 0) << single.toStdString() << "\n" << run.Output.toStdString();
        return Tree(reference);
    }

    // Runs `count` tasks of `shArguments`, each with `variable` set to its
    // index and a locale of its own, all at once; returns their output.
    QString RunTasks(const QStringList &shArguments, const QString &variable, int count) const
    {
        std::vector<std::unique_ptr<QProcess>> tasks;
        for (int i = 0; i < count; ++i) {
            QProcessEnvironment env = Environment(kLocales[i % std::size(kLocales)]);
            env.insert(variable, QString::number(i));
            tasks.push_back(Start(shArguments, env));
        }
        QString output;
        for (auto &task : tasks) {
            const TProcessRun run = Finish(*task);
            EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
            output += run.Output;
        }
        return output;
    }

    QString Web() const { return FDir.filePath(QStringLiteral("web")); }
};

TEST_F(CliReadme, GnuParallelOverSshHosts)
{
    WriteTree();
    const QString code = ReadmeBlock(QStringLiteral("parallel"));
    ASSERT_FALSE(code.isEmpty());
    // ssh as parallel calls it: "ssh [options] host -- command"; here every
    // host is this machine with its own language.
    const QString fakeSsh = FBin + QStringLiteral("/ssh");
    {
        QFile ssh(fakeSsh);
        ASSERT_TRUE(ssh.open(QIODevice::WriteOnly));
        ssh.write("#!/bin/sh\n"
                  "while [ $# -gt 0 ]; do case \"$1\" in -o|-p|-l|-S) shift 2;; -*) shift;; *) break;; esac; done\n"
                  "case \"$1\" in host1) l=C;; host2) l=sv_SE.UTF-8;; *) l=de_DE.UTF-8;; esac\n"
                  "shift; [ \"$1\" = -- ] && shift\n"
                  "LC_ALL=$l LANG=$l exec sh -c \"$*\"\n");
    }
    QFile::setPermissions(fakeSsh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const TProcessRun run = Sh(Localised(code, Web()));
    ASSERT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    const std::map<QByteArray, QByteArray> expected = OneRun(code);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(WrittenCount(run.Output), int(expected.size())) << run.Output.toStdString();
    EXPECT_EQ(Tree(Web()), expected);
}

TEST_F(CliReadme, SlurmJobArray)
{
    WriteTree();
    const QString code = ReadmeBlock(QStringLiteral("SLURM_ARRAY_TASK_ID"));
    ASSERT_FALSE(code.isEmpty());
    // "sbatch --array=0-7 resize.sh": the script eight times, each task with
    // its SLURM_ARRAY_TASK_ID.
    static const QRegularExpression array(QStringLiteral("--array=0-(\\d+)"));
    const int tasks = array.match(code).captured(1).toInt() + 1;
    ASSERT_EQ(tasks, 8);
    const QString script = FDir.filePath(QStringLiteral("resize.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Localised(code, Web()).toUtf8());
    }
    const QString output = RunTasks({script}, QStringLiteral("SLURM_ARRAY_TASK_ID"), tasks);
    const std::map<QByteArray, QByteArray> expected = OneRun(code);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(WrittenCount(output), int(expected.size())) << output.toStdString();
    EXPECT_EQ(Tree(Web()), expected);
}

TEST_F(CliReadme, KubernetesIndexedJob)
{
    WriteTree();
    const QString code = ReadmeBlock(QStringLiteral("JOB_COMPLETION_INDEX"));
    ASSERT_FALSE(code.isEmpty());
    // The container's command, once per pod with its JOB_COMPLETION_INDEX
    // (completions: 8).
    const QString output = RunTasks({QStringLiteral("-c"), Localised(code, Web())},
                                    QStringLiteral("JOB_COMPLETION_INDEX"), 8);
    const std::map<QByteArray, QByteArray> expected = OneRun(code);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(WrittenCount(output), int(expected.size())) << output.toStdString();
    EXPECT_EQ(Tree(Web()), expected);
}

} // namespace
