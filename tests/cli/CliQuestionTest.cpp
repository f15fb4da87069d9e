// SPDX-License-Identifier: GPL-3.0-or-later
// The "file exists" question as a user answers it on a terminal: each answer
// differs from the others by more than case, words count as their letters,
// and the French question takes French letters.

#include "TerminalFrontEnd.h"

#include "i18n/LangConsts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Calls ReadExistsAnswer directly, with no process and no terminal. The rows settle that letter
// case and surrounding blanks don't count (" n " is eaNo), that a word has to match whole ("ou" is
// no answer although "oui" is one), and that the English "y" means nothing while the French
// catalog is in force.
TEST(CliQuestionTest, AnswersInTheBuiltInLanguage)
{
    // The built-in catalog is French; the answer words come from it.
    LangConsts::ResetMessages();
    struct Case {
        const char *typed;
        std::optional<TExistsAnswer> answer;
    };
    // "t" and "Tous" give yes to all, which leaves "a" free for cancel; in the English question
    // the same letter is yes to all.
    const Case cases[] = {
        {"o", eaYes},        {"OUI", eaYes},      {" n ", eaNo},         {"Non", eaNo}, {"t", eaYesToAll},
        {"Tous", eaYesToAll}, {"s", eaNoToAll},   {"sauter", eaNoToAll}, {"a", eaCancel}, {"A", eaCancel},
        {"annuler", eaCancel}, {"y", std::nullopt}, {"", std::nullopt},   {"oui non", std::nullopt},
        {"ou", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ReadExistsAnswer(QString::fromUtf8(c.typed)), c.answer);
    }
}

namespace {

// Two sources whose outputs exist already, and brimzel-cli run on a
// terminal (util-linux's script gives it one) with the policy "ask".
class CliQuestionRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // script reports a skip and not a failure.
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            GTEST_SKIP() << "script (util-linux) is needed for a terminal";
        ASSERT_TRUE(FDir.isValid());
        QDir().mkpath(FDir.filePath(QStringLiteral("out")));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        for (const char *name : {"a.png", "b.png"})
            ASSERT_TRUE(image.save(FDir.filePath(QLatin1String(name))));
    }

    void Keep(const char *name) const
    {
        // WriteOnly truncates, so a PNG that an earlier case left under this name is replaced
        // whole by the marker.
        QFile file(FDir.filePath(QStringLiteral("out/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    bool Kept(const char *name) const
    {
        QFile file(FDir.filePath(QStringLiteral("out/") + QLatin1String(name)));
        // A file that was overwritten, is missing or can't be opened gives false; only the exact
        // marker gives true.
        return file.open(QIODevice::ReadOnly) && file.readAll() == "keep";
    }

    struct TAnswered {
        int Questions = 0;
        // Stays -1 when script could not be started, which matches none of the expected codes.
        int ExitCode = -1;
        QByteArray Screen;
    };

    // Answers each question with the next of `answers` as it appears.
    TAnswered Run(const QString &language, const QByteArray &prompt, const QList<QByteArray> &answers) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG and the other LC_ variables, so the locale of the machine can't
        // change the language of the question.
        env.insert(QStringLiteral("LC_ALL"), language);
        env.insert(QStringLiteral("LANG"), language);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(FDir.path());
        process.setProgram(QStringLiteral("script"));
        // With -e script returns the status of the program it ran, which ExitCode relies on; -q
        // drops its own messages, and the typescript goes to /dev/null.
        process.setArguments({"-qec",
                              QStringLiteral("exec '%1' --no-main-config --jobs=1 --on-exists=ask /end=2 --format=png "
                                             "--no-resize --output=out a.png b.png")
                                  .arg(QStringLiteral(BRIMZEL_CLI)),
                              "/dev/null"});
        process.start();
        TAnswered result;
        if (!process.waitForStarted())
            return result;
        // Screen keeps the whole output and the same prompt returns for the second file, so the
        // search must start after the prompt already answered.
        qsizetype seen = 0; // where the next prompt is looked for
        // At most 600 rounds of up to 50 ms, about 30 seconds, so a program that keeps running
        // can't hold the loop for good.
        for (int i = 0; i < 600 && process.state() == QProcess::Running; ++i) {
            process.waitForReadyRead(50);
            result.Screen += process.readAll();
            const qsizetype at = result.Screen.indexOf(prompt, seen);
            if (at < 0)
                continue;
            seen = at + prompt.size();
            // Enter sends a carriage return. Past the end of the list "c" is sent, which cancels
            // an English run, so a question too many shows up in the count.
            process.write(answers.value(result.Questions, "c") + '\r');
            ++result.Questions;
        }
        process.waitForFinished(30000);
        result.Screen += process.readAll();
        result.ExitCode = process.exitCode();
        return result;
    }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(CliQuestionRun, AnswersOnTheTerminal)
{
    struct Case {
        const char *name;
        QString language;
        QList<QByteArray> answers;
        int questions;
        bool aKept, bKept;
        int exitCode;
    };
    const QString english = QStringLiteral("C");
    const QString french = QStringLiteral("fr_FR.UTF-8");
    // In the first row "y" lets a.png be overwritten (aKept false) and "n" leaves b.png alone
    // (bKept true): two questions, status 0. With "a" the first answer covers b.png too, hence one
    // question.
    const Case cases[] = {
        {"yes, then no", english, {"y", "n"}, 2, false, true, 0},
        {"a capital Y is yes for this file only", english, {"Y", "N"}, 2, false, true, 0},
        {"yes to all asks once", english, {"a"}, 1, false, false, 0},
        {"words count as their letters", english, {"All"}, 1, false, false, 0},
        {"skip all asks once", english, {"S"}, 1, true, true, 0},
        {"cancel", english, {"c"}, 1, true, true, 3},
        {"anything else asks again", english, {"x", "yes", "no"}, 3, false, true, 0},
        {"French letters", french, {"o", "T"}, 2, false, false, 0},
        {"French a is cancel (annuler), not all", french, {"a"}, 1, true, true, 3},
        {"French skip all", french, {"sauter"}, 1, true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both markers are put back for each case, since a yes in an earlier one has replaced them
        // with images.
        Keep("a.png");
        Keep("b.png");
        // Run finds the question by this exact text, so a changed wording shows up as a wrong
        // number of questions.
        const QByteArray prompt = c.language == english ? "[y]es, [n]o, yes to [a]ll, [s]kip all, [c]ancel:"
                                                        : "[o]ui, [n]on, oui pour [t]out, [s]auter tout, [a]nnuler :";
        const TAnswered answered = Run(c.language, prompt, c.answers);
        EXPECT_EQ(answered.Questions, c.questions) << answered.Screen.toStdString();
        EXPECT_EQ(answered.ExitCode, c.exitCode) << answered.Screen.toStdString();
        EXPECT_EQ(Kept("a.png"), c.aKept);
        EXPECT_EQ(Kept("b.png"), c.bKept);
    }
}
