/*
 * Builds the help as data first and lays it out afterwards. CliDocument() and WindowDocument()
 * fill a THelpDocument from fixed prose and the shared option tables, then PlainText() or
 * ManText() walks its sections in order. BashCompletionScript() bypasses the document and reads
 * the same tables directly, so a visible option added to a table reaches the help, the manual and
 * the completion together. Nothing is cached: each call rebuilds its text from the options
 * registered at that moment.
 */
#include "CliHelp.h"

#include "CliOptions.h"
#include "SlashOptions.h"

#include <QList>
#include <QStringList>

namespace {

// One entry of a list: the term stands at the left or on its own line, the text beside or below
// it. In an example entry Term holds the explanation and Text is not printed.
struct THelpItem {
    QString Term;
    QString Text;
};

// Both writers print the paragraphs first, then the items. Items and Examples are paired by index:
// item i is an example when i is below Examples.size(), so a section with examples needs an
// explaining item for each, and any ordinary items must come after them.
struct THelpSection {
    QString Heading;
    QStringList Paragraphs;
    QList<THelpItem> Items;
    QStringList Examples; // command lines, each after its explanation in Items
};

struct THelpDocument {
    QString Name;     // program name
    QString Summary;  // one line for the manual's NAME
    QString Synopsis; // arguments after the program name
    QList<THelpSection> Sections;
};

// The option tables hold plain char text that is read as Latin-1, one byte per character, so a
// UTF-8 accent in a table would come out as two wrong characters.
QString Latin(const char *text) { return QString::fromLatin1(text); }

// A null Value marks an option without a value. A row named width with the value label N would
// give --width=N, while one without a label gives just the dashed name.
QString LongOptionTerm(const TLongOption &row)
{
    QString term = QStringLiteral("--") + Latin(row.Name);
    if (row.Value)
        term += QLatin1Char('=') + Latin(row.Value);
    return term;
}

// Statuses of the command-line program; WindowDocument() has no such section. The text is written
// by hand, so a change to what the program returns must be repeated here.
const THelpItem kExitCodes[] = {
    {QStringLiteral("0"), QStringLiteral("Everything asked was done.")},
    {QStringLiteral("1"),
     QStringLiteral("An error: an image could not be read or written, a configuration file could not be read, "
                    "the destination folder could not be created, or a file was refused.")},
    {QStringLiteral("2"), QStringLiteral("The command line was wrong (an unknown long option or a refused value).")},
    {QStringLiteral("3"), QStringLiteral("The run was cancelled: Ctrl+C, a Cancel answer, or /onexists=3.")},
    {QStringLiteral("4"),
     QStringLiteral("Files were skipped because they existed and nobody could be asked (no terminal, policy "
                    "\"ask\"); everything else was done.")},
};

// Both programs share the file list, but they treat the configuration file differently, so the
// command-line version replaces that text and adds an entry.
THelpSection FilesSection(THelpProgram program)
{
    THelpSection files;
    files.Heading = QStringLiteral("Files");
    files.Items = {
        {QStringLiteral("$XDG_CONFIG_HOME/Brimzel/configuration.xml"),
         QStringLiteral("The main configuration (~/.config/Brimzel/ when XDG_CONFIG_HOME is not set). Brimzel "
                        "reads it at start and writes it when its window closes. A copy of Brimzel run from a "
                        "folder the user can write keeps configuration.xml beside the program instead.")},
        {QStringLiteral("/usr/share/brimzel/Langs/"),
         QStringLiteral("Language files (Brimzel.en.lng, Brimzel.fr.lng); a Brimzel.<code>.lng file placed there, "
                        "or in a Langs folder beside the program, adds a language.")},
    };
    if (program == hpCli) {
        // This overwrites the first item by position, so the configuration file must stay first in
        // the list above.
        files.Items[0].Text = QStringLiteral(
            "Brimzel's main configuration (~/.config/Brimzel/ when XDG_CONFIG_HOME is not set), read at start "
            "unless --no-main-config; brimzel-cli never writes it. A copy run from a folder the user can write "
            "reads configuration.xml beside the program instead.");
        files.Items.append({QStringLiteral("Output files"),
                            QStringLiteral("Written into the destination folder as the base name, the suffix and "
                                           "the format's extension; each is written to a temporary file first and "
                                           "renamed into place when complete.")});
    }
    return files;
}

THelpDocument CliDocument()
{
    THelpDocument doc;
    doc.Name = QStringLiteral("brimzel-cli");
    doc.Summary = QStringLiteral("resize many photographs at once, from a terminal or a script");
    doc.Synopsis = QStringLiteral("[--OPTION[=VALUE]]... [/OPTION[=VALUE]|FILE|FOLDER]...");

    THelpSection description;
    description.Heading = QStringLiteral("Description");
    description.Paragraphs = {
        QStringLiteral("brimzel-cli runs Brimzel's batch job without a window: it reads JPEG, BMP and PNG files, "
                       "resizes them, optionally puts a watermark on them, writes them in the chosen format into "
                       "the destination folder, and can make thumbnails in a second pass."),
        QStringLiteral("The settings start from Brimzel's main configuration. Slash options (the same as Brimzel's "
                       "own command line) act in the order they are written; the long options are applied after "
                       "the main configuration and again after every /config, so they win wherever they stand."),
        QStringLiteral("Files and folders named on the command line (alone, or with /file and /dir) make up the "
                       "list, without the list saved in the main configuration, and the run starts after the last "
                       "argument, unless --no-run is given or the command line holds /start, which runs the job "
                       "where it stands. A long option's value may also be the next argument (--width 1600); "
                       "\"--\" ends the long options: a later argument that begins with \"--\" is a file or folder "
                       "name."),
        QStringLiteral("A progress bar is shown when the standard error is a terminal. At the end of a run one line "
                       "sums up the files written, skipped (existing, missing) and failed. When an output file "
                       "exists and the policy is \"ask\", the question is asked on the terminal; without a "
                       "terminal the file is skipped and the exit status is 4."),
    };
    doc.Sections.append(description);

    // The groups come already sorted by their Order, and that order becomes the order of the
    // sections.
    for (const TOptionGroup &group : OptionGroups()) {
        THelpSection section;
        section.Heading = Latin(group.Heading);
        for (const TLongOption &row : group.Rows) {
            // Hidden rows still work on the command line, since the lookup does not test the flag;
            // they are just not listed here or in the completion.
            if (!row.Hidden)
                section.Items.append({LongOptionTerm(row), Latin(row.Help)});
        }
        // A group whose rows are all hidden would otherwise leave a heading with nothing under it.
        if (!section.Items.isEmpty())
            doc.Sections.append(section);
    }

    THelpSection slash;
    slash.Heading = QStringLiteral("Options shared with Brimzel");
    slash.Paragraphs = {QStringLiteral("Option names are not case-sensitive and the leading slash may be left out.")};
    for (const TSlashOptionDoc &row : SlashOptionDocs())
        slash.Items.append({Latin(row.Name), Latin(row.Help)});
    doc.Sections.append(slash);

    THelpSection exit;
    exit.Heading = QStringLiteral("Exit status");
    for (const THelpItem &item : kExitCodes)
        exit.Items.append(item);
    doc.Sections.append(exit);

    doc.Sections.append(FilesSection(hpCli));

    THelpSection examples;
    examples.Heading = QStringLiteral("Examples");
    // Each explanation belongs to the command at the same position in Examples below, so the two
    // lists must be edited together.
    examples.Items = {
        {QStringLiteral("Fit the photos into 1600 x 1200, as JPEG files named *_web.jpg in the folder web:"), {}},
        {QStringLiteral("Use a prepared configuration, overwrite what exists, print only errors:"), {}},
        {QStringLiteral("Square 200-pixel thumbnails and a text watermark at the bottom right, every file written "
                        "listed:"),
         {}},
    };
    examples.Examples = {
        QStringLiteral("brimzel-cli --width=1600 --height=1200 --fit --format=jpg --suffix=_web --output=web "
                       "photos/*.jpg"),
        QStringLiteral("brimzel-cli /config=web.xml --on-exists=overwrite --quiet photos"),
        QStringLiteral("brimzel-cli --output=out --thumbnails --thumb-width=200 --thumb-height=200 --thumb-crop "
                       "--watermark-text=\"(c) Ann\" --watermark-position=bottom-right --verbose *.jpg"),
    };
    doc.Sections.append(examples);
    return doc;
}

// Has no long options and no exit statuses. The slash options come from the same table as in
// CliDocument(), so their wording cannot drift apart between the two manuals.
THelpDocument WindowDocument()
{
    THelpDocument doc;
    doc.Name = QStringLiteral("Brimzel");
    doc.Summary = QStringLiteral("resize many photographs at once");
    doc.Synopsis = QStringLiteral("[/OPTION[=VALUE]|FILE|FOLDER]...");

    THelpSection description;
    description.Heading = QStringLiteral("Description");
    description.Paragraphs = {
        QStringLiteral("Brimzel keeps a list of JPEG, BMP and PNG files and, on Start, writes each of them resized "
                       "(stretched, fitted inside a box, or cropped to fill it), optionally with a text or picture "
                       "watermark, in the chosen format into a destination folder, with an optional second pass "
                       "that makes thumbnails. The interface is in English or French."),
        QStringLiteral("The options act in the order they are written, as the matching control of the window "
                       "would, after the main configuration has been loaded; what they change is saved with the "
                       "other settings when the window closes. Only one Brimzel runs per user: a second start hands "
                       "its command line to the running window (so choosing several files and \"Open with "
                       "Brimzel\" in a file manager adds them all to one window) and exits."),
        QStringLiteral("brimzel-cli(1) runs the same job without a window."),
    };
    doc.Sections.append(description);

    THelpSection options;
    options.Heading = QStringLiteral("Options");
    options.Paragraphs = {QStringLiteral("Option names are not case-sensitive and the leading slash may be left out.")};
    for (const TSlashOptionDoc &row : SlashOptionDocs())
        options.Items.append({Latin(row.Name), Latin(row.Help)});
    doc.Sections.append(options);

    doc.Sections.append(FilesSection(hpWindow));

    THelpSection examples;
    examples.Heading = QStringLiteral("Examples");
    examples.Items = {
        {QStringLiteral("Open the window with every photo of a folder listed:"), {}},
        {QStringLiteral("Resize a folder into another, overwriting what exists, and close when done:"), {}},
    };
    examples.Examples = {
        QStringLiteral("Brimzel ~/Pictures/holiday"),
        QStringLiteral("Brimzel /dir=photos /output=web /onexists=2 /end=3 /start"),
    };
    doc.Sections.append(examples);
    return doc;
}

// --- plain text ---------------------------------------------------------

constexpr int kLineWidth = 79;
// Item texts start at this column, which leaves them 79 - 30 = 49 characters per line.
constexpr int kTermColumn = 30;

// Words of `text` in lines of at most `width` characters (a longer word
// stands alone), each after `indent` spaces.
QString Wrap(const QString &text, int indent, int width)
{
    QString out;
    QString line;
    // Runs of spaces collapse, because empty parts are skipped, and a text without words gives an
    // empty string with no line end.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. At width 49 a line of 40 characters still takes a
        // word of 8, since 40 + 1 + 8 = 49, but a word of 9 starts a new line. The test for an
        // empty line stops an overlong word from putting out a blank line first.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            out += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        out += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
    return out;
}

QString PlainText(const THelpDocument &doc)
{
    QString out = QStringLiteral("Usage: %1 %2\n").arg(doc.Name, doc.Synopsis);
    for (const THelpSection &section : doc.Sections) {
        out += QLatin1Char('\n');
        // The description follows the usage line without a heading; the manual page does print
        // one.
        if (section.Heading != u"Description")
            out += section.Heading + QStringLiteral(":\n");
        // Paragraphs are separated by blank lines only when no items follow. Before a list the
        // paragraph runs straight into the first item.
        for (const QString &paragraph : section.Paragraphs)
            out += Wrap(paragraph, 0, kLineWidth) + (section.Items.isEmpty() ? QStringLiteral("\n") : QString());
        // The loop put a blank line after the last paragraph too. Dropping one character removes
        // it, so the next section is set off by one blank line and not two.
        if (!section.Paragraphs.isEmpty() && section.Items.isEmpty())
            out.chop(1);
        for (qsizetype i = 0; i < section.Items.size(); ++i) {
            const THelpItem &item = section.Items.at(i);
            if (i < section.Examples.size()) {
                out += Wrap(item.Term, 2, kLineWidth - 2);
                // The command is not wrapped, however long it is, because a line break inside it
                // would split it in two when pasted into a shell.
                out += QStringLiteral("    ") + section.Examples.at(i) + QLatin1Char('\n');
                continue;
            }
            const QString term = QStringLiteral("  ") + item.Term;
            QString text = Wrap(item.Text, kTermColumn, kLineWidth - kTermColumn);
            // Wrap() has already indented the first line by 30 spaces, so a short term overwrites
            // the start of that indent and the text stays in its column. A term of 28 characters,
            // its two leading spaces included, leaves a gap of two; from 29 on it gets its own
            // line.
            if (term.size() < kTermColumn - 1)
                text.replace(0, term.size(), term);
            else
                text.prepend(term + QLatin1Char('\n'));
            out += text;
        }
    }
    return out;
}

// --- roff ------------------------------------------------------------------

QString Roff(QString text)
{
    // Backslashes must be escaped before hyphens, since the hyphen step adds backslashes of its
    // own that would be escaped again. For example, a\b-c becomes a\eb\-c. An escaped hyphen
    // prints as a real minus sign, so options can be copied from the page.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // A line that begins with a dot or quote would be taken as a request.
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    return text;
}

QString ManText(const THelpDocument &doc, const QString &version)
{
    QString out;
    out += QStringLiteral(".\\\" Made by brimzel-cli --man-page from the text of --help.\n");
    // The date field is left empty, so the same options and version give the same page on any day.
    out += QStringLiteral(".TH %1 1 \"\" \"Brimzel %2\" \"User Commands\"\n").arg(doc.Name.toUpper(), version);
    out += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(Roff(doc.Name), Roff(doc.Summary));
    out += QStringLiteral(".SH SYNOPSIS\n.B %1\n%2\n").arg(Roff(doc.Name), Roff(doc.Synopsis));
    for (const THelpSection &section : doc.Sections) {
        // The heading is quoted because a macro takes words separated by spaces as separate
        // arguments.
        out += QStringLiteral(".SH \"%1\"\n").arg(Roff(section.Heading.toUpper()));
        for (const QString &paragraph : section.Paragraphs)
            out += QStringLiteral(".PP\n") + Roff(paragraph) + QLatin1Char('\n');
        for (qsizetype i = 0; i < section.Items.size(); ++i) {
            const THelpItem &item = section.Items.at(i);
            if (i < section.Examples.size()) {
                // The no-fill requests keep the command on its own line as written. Passing both
                // texts in one arg() call also matters: they are put in together, so a percent
                // sign with a digit in the first is not taken as a place for the second.
                out += QStringLiteral(".PP\n%1\n.PP\n.RS\n.nf\n%2\n.fi\n.RE\n")
                           .arg(Roff(item.Term), Roff(section.Examples.at(i)));
                continue;
            }
            // The tagged paragraph takes the next line, the bold term, as its tag and indents the
            // text after it.
            out += QStringLiteral(".TP\n.B %1\n%2\n").arg(Roff(item.Term), Roff(item.Text));
        }
    }
    // Each manual points to the other one. The hyphen is escaped by hand because this name does
    // not pass through Roff().
    out += QStringLiteral(".SH \"SEE ALSO\"\n.BR %1 (1)\n")
               .arg(doc.Name == u"Brimzel" ? QStringLiteral("brimzel\\-cli") : QStringLiteral("Brimzel"));
    return out;
}

} // namespace

QString CliHelpText() { return PlainText(CliDocument()); }

QString ManPage(THelpProgram program, const QString &version)
{
    return ManText(program == hpCli ? CliDocument() : WindowDocument(), version);
}

QString BashCompletionScript()
{
    // The trailing "=" does two jobs in the script: it is what gets completed, and it tells the
    // options that need a value from those that do not.
    QStringList words;      // every long option, "=" after those with a value
    QStringList valueCases; // case branches: option) values;;
    QStringList fileOptions, folderOptions;
    for (const TOptionGroup &group : OptionGroups()) {
        for (const TLongOption &row : group.Rows) {
            if (row.Hidden)
                continue;
            const QString name = QStringLiteral("--") + Latin(row.Name);
            words.append(row.Value ? name + QLatin1Char('=') : name);
            if (!row.Value)
                continue;
            const QString value = Latin(row.Value);
            // Choices come before the value label. An option with neither choices nor a FILE or
            // FOLDER label gets no case branch, so nothing is offered for its value. The choices
            // are separated by "|" in the table, but compgen wants spaces.
            if (row.Choices) {
                valueCases.append(QStringLiteral("        %1) COMPREPLY=($(compgen -W \"%2\" -- \"$val\")) ;;")
                                      .arg(name, Latin(row.Choices).replace(QLatin1Char('|'), QLatin1Char(' '))));
            } else if (value == u"FOLDER") {
                folderOptions.append(name);
            } else if (value == u"FILE") {
                fileOptions.append(name);
            }
        }
    }
    QStringList slashWords;
    for (const TSlashOptionDoc &row : SlashOptionDocs()) {
        const QString name = Latin(row.Name);
        // Rows that do not begin with a slash describe something other than an option and cannot
        // be completed.
        if (!name.startsWith(QLatin1Char('/')))
            continue;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        // The name is cut just after the "=", so a row such as /output=FOLDER would offer /output=
        // and leave out the label.
        slashWords.append(equals < 0 ? name : name.left(equals + 1));
    }
    // All folder options share one branch, joined by "|" as alternatives of a shell case pattern.
    // The test avoids a branch with an empty pattern, which would be a syntax error in the script.
    if (!folderOptions.isEmpty())
        valueCases.append(QStringLiteral("        %1) COMPREPLY=($(compgen -d -- \"$val\")) ;;").arg(folderOptions.join(u'|')));
    if (!fileOptions.isEmpty())
        valueCases.append(QStringLiteral("        %1) COMPREPLY=($(compgen -f -- \"$val\")) ;;").arg(fileOptions.join(u'|')));

    // The first tests find which option is being given a value, whether "=" split the words or
    // not. When the whole --format=j is one word, the replies must repeat the --format= prefix,
    // since they replace the entire word. The spaces around the word list make the match whole, so
    // --width= is not found inside a longer name. %1 is used twice: for that test and for
    // completing option names.
    QString script = QStringLiteral(
        "# bash completion for brimzel-cli; made by brimzel-cli --bash-completion.\n"
        "_brimzel_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} opt= val= prefix=\n"
        "    COMPREPLY=()\n"
        "    # \"=\" usually breaks words: \"--format=j\" arrives as --format, =, j.\n"
        "    if [[ $cur == = ]]; then\n"
        "        opt=$prev\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then\n"
        "        opt=${COMP_WORDS[COMP_CWORD-2]} val=$cur\n"
        "    elif [[ $cur == --*=* ]]; then\n"
        "        opt=${cur%%=*} val=${cur#*=} prefix=$opt=\n"
        "    elif [[ \" %1 \" == *\" $prev= \"* ]]; then\n"
        "        opt=$prev val=$cur\n"
        "    fi\n"
        "    if [[ -n $opt ]]; then\n"
        "        case $opt in\n"
        "%2\n"
        "        esac\n"
        "        if [[ -n $prefix ]]; then\n"
        "            COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
        "        fi\n"
        "        return 0\n"
        "    fi\n"
        "    case $cur in\n"
        "    --*)\n"
        "        COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))\n"
        "        if [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]]; then\n"
        "            compopt -o nospace 2>/dev/null\n"
        "        fi\n"
        "        ;;\n"
        "    /*)\n"
        "        COMPREPLY=($(compgen -W \"%3\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
        "        ;;\n"
        "    *)\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "        ;;\n"
        "    esac\n"
        "    return 0\n"
        "}\n"
        "complete -o filenames -F _brimzel_cli brimzel-cli\n");
    // All three lists go in with one call, so a percent sign inside an inserted list is not
    // replaced by the next one.
    return script.arg(words.join(u' '), valueCases.join(u'\n'), slashWords.join(u' '));
}
