// SPDX-License-Identifier: GPL-3.0-or-later
// The completion scripts run in their shells: bash's function with the words
// a command line gives it (and once through readline on a terminal), fish's
// own completer, zsh's syntax check. Option values are offered, file names
// only where a file or folder goes.

#include "CliHelp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes each shell's generated completion script into a temporary folder, has the real shell
// complete a set of command lines there and compares the candidates, joined by "|", with expected
// text. The folder is also the shells' working directory, so the names made in SetUp are what file
// completion finds. Script has to run first, because the shell commands name the path it returns.
// The script files land beside the sample files, so a case that completes an empty file name would
// list them too.
class CliCompletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Two folders sharing a first letter: "w" has to offer both, while "we" leaves just web.
        for (const char *folder : {"web", "wide"})
            QDir().mkpath(FDir.filePath(QLatin1String(folder)));
        // The space in "my photo.jpg" shows whether a name survives as one candidate. "--fun.jpg"
        // looks like an option, so completing "--f" may offer it only once "--" has ended the
        // options.
        for (const char *file : {"photo.jpg", "my photo.jpg", "--fun.jpg"}) {
            QFile f(FDir.filePath(QLatin1String(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    // The name may hold a subfolder, which the caller has to create first, since QFile makes no
    // folders.
    QString Script(TShell shell, const char *name) const
    {
        const QString path = FDir.filePath(QLatin1String(name));
        QFile file(path);
        // EXPECT rather than ASSERT, as gtest's ASSERT macros return without a value and don't
        // compile in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(CompletionScript(shell).toUtf8());
        // The file is closed, and so flushed, when it goes out of scope here, before a shell reads
        // it.
        return path;
    }

    // Runs a shell in the fixture folder; stdout, or "<failed: stderr>".
    QString Shell(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(FDir.path());
        process.start(program, arguments);
        // Also taken when the program can't be started or runs past 20 seconds. The text matches
        // no expected reply, so the comparison in the caller fails and shows the shell's own
        // error.
        if (!process.waitForFinished(20000) || process.exitCode() != 0)
            return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
        // What a successful run wrote to stderr is dropped.
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Used for programs a machine may lack, so their tests skip. Bash isn't looked up this way:
    // without it the bash test fails.
    static bool Have(const char *program) { return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(); }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(CliCompletionTest, BashOffersValuesAndFilesWhereTheyGo)
{
    const QString script = Script(shBash, "completion.bash");
    struct Case {
        const char *name;
        const char *words; // bash array items; the last is the word completed
        const char *reply; // COMPREPLY joined by "|"
        const char *options; // what compopt was asked
    };
    // Readline splits words at "=", so "--format=" followed by Tab arrives as the three words
    // --format, = and an empty one, and the reply is the bare value. Where "=" doesn't split, the
    // word is "--thumb-from=o" and each reply has to repeat the option, as in
    // "--thumb-from=original". A list value is replaced whole: "bold,i" becomes "bold,italic".
    const Case cases[] = {
        {"a name waiting for its value", "brimzel-cli --form", "--format=", " -o nospace"},
        {"several names", "brimzel-cli --thumb-f", "--thumb-fit|--thumb-from=|--thumb-format=", ""},
        {"values after = as its own word", "brimzel-cli --format = ''", "original|jpg|bmp|png|webp|jxl|avif|heic|tiff", ""},
        {"the policies", "brimzel-cli --on-exists = o", "overwrite", ""},
        {"style flags", "brimzel-cli --thumb-watermark-style = ''", "bold|italic|underline|strikeout|none", ""},
        {"the next style flag", "brimzel-cli --watermark-style = bold,i", "bold,italic", ""},
        {"value in the next word", "brimzel-cli --watermark-position bottom", "bottom-left|bottom|bottom-right", ""},
        {"folders for --output", "brimzel-cli --output = w", "web|wide", " -o filenames"},
        {"folders in the next word", "brimzel-cli --output ''", "web|wide", " -o filenames"},
        {"folders after the short form", "brimzel-cli -o w", "web|wide", " -o filenames"},
        {"values after the short form", "brimzel-cli -f p", "png", ""},
        {"files for a picture", "brimzel-cli --watermark-picture = p", "photo.jpg", " -o filenames"},
        {"nothing for a number", "brimzel-cli --width = ''", "", ""},
        {"nothing for a number in the next word", "brimzel-cli --jobs ''", "", ""},
        {"nothing for a colour", "brimzel-cli --watermark-color = ''", "", ""},
        {"operands are files", "brimzel-cli --fit m", "my photo.jpg", " -o filenames"},
        {"after -- only files", "brimzel-cli -- --f", "--fun.jpg", " -o filenames"},
        {"-- as a value ends nothing", "brimzel-cli --suffix -- --fo", "--format=", " -o nospace"},
        {"shared option names", "brimzel-cli /onex", "/onexists=", " -o nospace"},
        {"shared option values, any case", "brimzel-cli /OUTPUT = w", "web|wide", " -o filenames"},
        {"shared option choices", "brimzel-cli /pnginterlace = ''", "0|1", ""},
        {"no = in the word breaks", "brimzel-cli --thumb-from=o", "--thumb-from=original|--thumb-from=output", ""},
        {"folders with the option in the word: left unquoted", "brimzel-cli --output=w",
         "--output=web|--output=wide", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // compopt only works inside readline's completion; this one records.
        const QString code = QStringLiteral(
                                 "source '%1'; compopt() { OPTIONS+=\" $*\"; }; COMP_WORDS=(%2); "
                                 "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _brimzel_cli; "
                                 "(IFS='|'; echo \"${COMPREPLY[*]}\"); echo \"$OPTIONS\"")
                                 .arg(script, QLatin1String(c.words));
        // Two lines come back: the reply, joined in a subshell so the changed IFS stays there,
        // then the recorded compopt calls, each with a leading space. No candidates and no calls
        // give two empty lines. For "brimzel-cli --format = ''" the array has four words, so
        // COMP_CWORD is 3, the empty one.
        EXPECT_EQ(Shell(QStringLiteral("bash"), {QStringLiteral("-c"), code}),
                  QStringLiteral("%1\n%2\n").arg(QLatin1String(c.reply), QLatin1String(c.options)));
    }
    // Registered without -o filenames, which would write "--format\=".
    EXPECT_EQ(Shell(QStringLiteral("bash"), {QStringLiteral("-c"), "source '" + script + "'; complete -p brimzel-cli"}),
              QStringLiteral("complete -F _brimzel_cli brimzel-cli\n"));
}

// The same through readline: Tab on a terminal (util-linux's script).
TEST_F(CliCompletionTest, BashOnATerminal)
{
    if (!Have("script"))
        GTEST_SKIP() << "script (util-linux) is needed for a terminal";
    const QString script = Script(shBash, "completion.bash");
    QProcess process;
    process.setWorkingDirectory(FDir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    // An empty inputrc keeps the user's key bindings and completion settings from changing what
    // Tab does.
    env.insert(QStringLiteral("INPUTRC"), QStringLiteral("/dev/null"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("script"), {"-qec", "bash --norc --noprofile -i", "/dev/null"});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray screen;
    // Waits at most 200 rounds of 50 ms, about ten seconds. Output piles up in screen because
    // readline prints just the characters it adds: "--format=", then "jp", then "g " make up
    // "--format=jpg " across several reads. Text already on the screen ends the wait at once, so
    // each step has to wait for something new.
    const auto typeAndWait = [&](const QByteArray &keys, const QByteArray &until) {
        process.write(keys);
        for (int i = 0; i < 200 && !screen.contains(until); ++i) {
            process.waitForReadyRead(50);
            screen += process.readAll();
        }
        return screen.contains(until);
    };
    ASSERT_TRUE(typeAndWait("PS1='ready> '; source '" + script.toUtf8() + "'; echo sourced\n", "ready> "));
    screen.clear();
    // These four steps build one command line and depend on their order. No space follows
    // "--format=", so the next keys continue the value; a finished value gets its space, and a
    // folder gets a slash instead.
    EXPECT_TRUE(typeAndWait("brimzel-cli --form\t", "--format=")) << screen.toStdString();
    EXPECT_TRUE(typeAndWait("jp\t", "--format=jpg ")) << screen.toStdString();
    EXPECT_TRUE(typeAndWait("--output=we\t", "--output=web/")) << screen.toStdString();
    EXPECT_TRUE(typeAndWait(" my\t", "my\\ photo.jpg")) << screen.toStdString();
    // The buffer hasn't been cleared since the first completion, so this covers all four steps.
    EXPECT_FALSE(screen.contains("\\=")) << screen.toStdString();
    // Ctrl+U discards the half-built command, so that exit is run instead. The literal is split
    // because "\x15e" would read the e as another hex digit.
    process.write("\x15" "exit\n");
    EXPECT_TRUE(process.waitForFinished(10000));
}

TEST_F(CliCompletionTest, FishOffersTheSameValues)
{
    if (!Have("fish"))
        GTEST_SKIP() << "fish is not installed";
    const QString script = Script(shFish, "brimzel-cli.fish");
    // Parses without running. An empty result means success, as Shell returns text on failure.
    EXPECT_EQ(Shell(QStringLiteral("fish"), {"--no-config", "--no-execute", script}), QString());
    struct Case {
        const char *name;
        const char *line;
        const char *candidates; // sorted, "|"-joined, descriptions dropped
    };
    // Fish returns the whole word, so values after "=" keep their option in front, and folders end
    // in a slash.
    const Case cases[] = {
        {"option names with descriptions", "brimzel-cli --on-e", "--on-exists"},
        {"values in the same word", "brimzel-cli --format=", "--format=avif|--format=bmp|--format=heic|--format=jpg|--format=jxl|--format=original|--format=png|--format=tiff|--format=webp"},
        {"values in the next word", "brimzel-cli --thumb-from ", "original|output"},
        {"the next style flag", "brimzel-cli --watermark-style=bold,u", "--watermark-style=bold,underline"},
        {"folders", "brimzel-cli --output=w", "--output=web/|--output=wide/"},
        {"folders after the short form", "brimzel-cli -o w", "web/|wide/"},
        {"files", "brimzel-cli --watermark-picture=p", "--watermark-picture=photo.jpg"},
        {"nothing for a number", "brimzel-cli --width=", ""},
        {"operands are files", "brimzel-cli my", "my photo.jpg"},
        {"shared options", "brimzel-cli /onex", "/onexists="},
        {"shared option values", "brimzel-cli /thumbnailsfrom=", "/thumbnailsfrom=0|/thumbnailsfrom=1"},
        {"shared option folders", "brimzel-cli /OUTPUT=we", "/OUTPUT=web/"},
        {"after -- only files", "brimzel-cli -- /onex", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = Shell(QStringLiteral("fish"),
                                  {"--no-config", "-c", QStringLiteral("source '%1'; complete -C '%2'").arg(script, QLatin1String(c.line))});
        QStringList candidates;
        // Each line is a candidate, then a tab and its description if it has one.
        for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            candidates.append(line.section(QLatin1Char('\t'), 0, 0));
        // The order fish lists them in isn't tested, so the expected strings have to be sorted.
        candidates.sort();
        EXPECT_EQ(candidates.join(QLatin1Char('|')), QLatin1String(c.candidates)) << out.toStdString();
    }
}

// zsh's completion system on a pseudo-terminal (its zpty module), with
// compadd wrapped to print every candidate a completion adds.
const char kZshCapture[] = R"(zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PROMPT= ; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  typeset -a __hits; builtin compadd -A __hits "$@"; local ret=$?
  (( $#__hits )) && print -lr -- "H""IT:"${^__hits}
  builtin compadd "$@"; return ret
}'
# Ctrl+T, not a prefix key: zle runs it without waiting for a second key.
zpty -w z '_done () { print -r -- "DO""NE"; }; zle -N _done; bindkey "^T" _done'
zpty -w z "cd ${(q)2}"
zpty -n -w z "$3"$'\t'
zpty -n -w z $'\C-t'
local line
while zpty -r z line; do
  [[ $line == *DONE* ]] && break
  [[ $line == *HIT:?* ]] && print -r -- "${line#*HIT:}"
done
zpty -d z
)";

TEST_F(CliCompletionTest, ZshOffersTheSameValues)
{
    if (!Have("zsh"))
        GTEST_SKIP() << "zsh is not installed";
    // Has to exist before Script writes into it. It becomes part of fpath, where compinit looks
    // for files whose names start with an underscore.
    QDir().mkpath(FDir.filePath(QStringLiteral("functions")));
    const QString script = Script(shZsh, "functions/_brimzel-cli");
    EXPECT_EQ(Shell(QStringLiteral("zsh"), {"-n", script}), QString());
    const QString capture = FDir.filePath(QStringLiteral("capture.zsh"));
    {
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The inner braces close the file before zsh reads it. The captured terminal also echoes
        // what is typed, so the script writes its markers in two pieces, "H""IT:" and "DO""NE",
        // and only printed results contain them whole. Ctrl+T is queued behind Tab, so DONE
        // appears after the completion has run and ends the reading loop.
        file.write(kZshCapture);
    }
    struct Case {
        const char *name;
        const char *line;
        const char *candidates; // sorted, "|"-joined
    };
    // These are the matches as given to compadd, without the part already typed: "bold,s" yields
    // "strikeout", not "bold,strikeout". Folders have no slash, and a space in a file name comes
    // with its backslash.
    const Case cases[] = {
        {"option names", "brimzel-cli --on-e", "--on-exists"},
        {"values in the same word", "brimzel-cli --format=", "avif|bmp|heic|jpg|jxl|original|png|tiff|webp"},
        {"values in the next word", "brimzel-cli --thumb-from ", "original|output"},
        {"the next style flag", "brimzel-cli --watermark-style=bold,s", "strikeout"},
        {"folders", "brimzel-cli --output=w", "web|wide"},
        {"values after the short form", "brimzel-cli -f ", "avif|bmp|heic|jpg|jxl|original|png|tiff|webp"},
        {"files", "brimzel-cli --watermark-picture=p", "photo.jpg"},
        {"nothing for a number", "brimzel-cli --width=", ""},
        {"operands are files", "brimzel-cli my", "my\\ photo.jpg"},
        {"shared options", "brimzel-cli /onex", "/onexists="},
        {"shared option values, any case", "brimzel-cli /PNGINTERLACE=", "0|1"},
        {"shared option folders", "brimzel-cli /output=we", "web"},
        {"after -- only files", "brimzel-cli -- /onex", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The capture script takes the function folder as $1, the folder to change to as $2 and
        // the line to complete as $3. With -f the user's startup files are left out.
        const QString out = Shell(QStringLiteral("zsh"), {"-f", capture, FDir.filePath(QStringLiteral("functions")),
                                                           FDir.path(), QLatin1String(c.line)});
        QStringList candidates;
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty()) // a terminal's lines end in CR LF
                candidates.append(line.trimmed());
        }
        // One completion may add the same match through several compadd calls, each of which
        // prints it.
        candidates.removeDuplicates();
        candidates.sort();
        EXPECT_EQ(candidates.join(QLatin1Char('|')), QLatin1String(c.candidates)) << out.toStdString();
    }
}
