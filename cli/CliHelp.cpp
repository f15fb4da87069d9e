// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliHelp.h"

#include "CliOptions.h"
#include "SlashOptions.h"

#include <QList>

#include <algorithm>
#include <QStringList>

namespace {

// What follows an option, for the completion scripts.
enum TValueKind {
    vkNone,   // the option takes no value
    vkText,   // a number or a text: nothing to offer
    vkChoice, // one of Choices
    vkChoiceList, // some of Choices, separated by commas ("STYLE,...")
    vkFile,   // a file name
    vkFolder, // a folder name
};

// One option as a completion script offers it.
struct TOptionWord {
    // Filled for brimzel-cli's long and slash options alike; the three completion scripts are
    // built from these fields and never read the option tables themselves. The leading dashes or
    // slash stay part of Name, because IsLong tells the two families apart by them.
    QString Name;        // "--format", "/onexists"
    QString Placeholder{}; // what the value is ("FORMAT"); empty without one
    TValueKind Kind = vkNone;
    // Filled only for vkChoice and vkChoiceList. The order counts: ValueGroups compares whole
    // lists, so the same choices in another order would form a second group.
    QStringList Choices{};
    QString Short{}; // "-o" for --output; empty without one
};

// One entry of a section. Term and Text are plain text without any escaping; PlainText, ManText
// and the completion writers each apply their own rules, so shell or roff syntax must not be put
// in here.
struct THelpItem {
    QString Term;
    QString Text;
    // CompletionOptions collects its options from here alone. An item with no words, such as an
    // exit status or a file path, is printed in the help but offered by no shell.
    QList<TOptionWord> Words{}; // the options the item describes, if any
};

// The renderers print Paragraphs first, then Items. Examples runs parallel to Items: entry i of
// one belongs to entry i of the other, so both lists must be changed together and kept in the same
// order.
struct THelpSection {
    QString Heading;
    QStringList Paragraphs;
    QList<THelpItem> Items;
    QStringList Examples; // command lines, each after its explanation in Items
};

// The text of one program's help, free of any output format. CliDocument feeds the plain help, the
// manual page and the completion scripts, and WindowDocument feeds a manual page, so a wording
// changed in a document changes in each output made from it.
struct THelpDocument {
    QString Name;     // program name
    QString Summary;  // one line for the manual's NAME
    QString Synopsis; // arguments after the program name
    QList<THelpSection> Sections;
};

// Each byte becomes one character, so the option tables must hold ASCII or Latin-1 text; UTF-8
// sequences would come out as several wrong characters. A null pointer gives an empty string,
// which LongOptionWord relies on for options without a value.
QString Latin(const char *text) { return QString::fromLatin1(text); }

// Builds the option as the help shows it. A row named width with the short letter w and the value
// N gives "-w, --width=N"; with OptionalValue set it gives "-w, --width[=N]", and without a value
// just "-w, --width".
QString LongOptionTerm(const TLongOption &row)
{
    QString term = QStringLiteral("--") + Latin(row.Name);
    // ShortOptionOf gives 0 for an option without a short form, which makes this condition false
    // and leaves the long name alone.
    if (const char letter = ShortOptionOf(row.Name))
        term = QStringLiteral("-%1, ").arg(QLatin1Char(letter)) + term;
    if (row.Value && row.OptionalValue)
        term += QStringLiteral("[=") + Latin(row.Value) + QLatin1Char(']');
    else if (row.Value)
        term += QLatin1Char('=') + Latin(row.Value);
    return term;
}

// What a value placeholder ("FILE", "FOLDER;...", "0|1", "N") asks for.
TValueKind KindOfValue(const QString &placeholder)
{
    // Only the part before the first semicolon decides, so "FOLDER;..." is looked up as "FOLDER"
    // and completes folder names. A placeholder with no semicolon is taken whole.
    const QString first = placeholder.section(QLatin1Char(';'), 0, 0);
    if (first == u"FILE" || first == u"PATH" || first == u"PICTURE")
        return vkFile;
    if (first == u"FOLDER")
        return vkFolder;
    // Any word not listed above falls back to vkText, for which the scripts offer nothing. A new
    // placeholder that stands for a file or folder has to be added to the tests above before its
    // option completes names.
    return vkText;
}

// Turns a table row into what the completion scripts need. Choices are tested before the optional
// value, so an option with choices keeps them even when its value may be left out; an optional
// value without choices stays vkNone, and the option is then offered without "=".
TOptionWord LongOptionWord(const TLongOption &row)
{
    TOptionWord word{QStringLiteral("--") + Latin(row.Name), Latin(row.Value)};
    if (row.Choices) {
        // The placeholder's ending, not the choices, tells one value from a list: "STYLE,..."
        // makes a comma-separated list, while "STYLE" with the same choices would accept a single
        // one.
        word.Kind = word.Placeholder.endsWith(QLatin1String(",...")) ? vkChoiceList : vkChoice;
        word.Choices = Latin(row.Choices).split(QLatin1Char('|'));
    } else if (row.Value && !row.OptionalValue) {
        word.Kind = KindOfValue(Latin(row.Value));
    }
    // "-?" would be a pattern to every shell; --help and -h... are enough.
    if (const char letter = ShortOptionOf(row.Name); letter != 0 && letter != '?')
        word.Short = QStringLiteral("-%1").arg(QLatin1Char(letter));
    return word;
}

// The options of a shared row ("/autoorient=0|1, /keepmetadata=0|1");
// none for the row about bare files and folders.
QList<TOptionWord> SlashOptionWords(const QString &term)
{
    QList<TOptionWord> words;
    // One help row may document several options. "/autoorient=0|1, /keepmetadata=0|1" is split at
    // the comma and space into two parts, and each becomes a word with the choices 0 and 1. The
    // separator needs its space: a comma alone does not split.
    for (const QString &part : term.split(QStringLiteral(", "))) {
        if (!part.startsWith(QLatin1Char('/')))
            continue;
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // Without an equals sign the index is -1, and left(-1) returns the whole string, so the
        // bare option name needs no branch of its own. The scripts lower-case the typed name
        // before comparing it, so the names in the table must be in lower case to match.
        TOptionWord word{part.left(equals)};
        if (equals >= 0) {
            const QString value = part.mid(equals + 1);
            word.Placeholder = value;
            // The bar has to be tested before KindOfValue, which would class "0|1" as plain text
            // and lose its choices.
            if (value.contains(QLatin1Char('|'))) {
                word.Kind = vkChoice;
                word.Choices = value.split(QLatin1Char('|'));
            } else {
                word.Kind = KindOfValue(value);
            }
        }
        words.append(word);
    }
    return words;
}

// Copied into the "Exit status" section by CliDocument. The entries carry no option words, so they
// never reach the completion scripts.
const THelpItem kExitCodes[] = {
    {QStringLiteral("0"), QStringLiteral("Everything asked was done.")},
    {QStringLiteral("1"),
     QStringLiteral("An error: a file, folder, list or configuration named on the command line is missing or "
                    "cannot be read, a folder holds no image, a file was refused, an image could not be read or "
                    "written, or the destination folder could not be created. Nothing runs when an input was "
                    "refused.")},
    {QStringLiteral("2"),
     QStringLiteral("The command line was wrong: an unknown option, a value an option cannot take (a shared "
                    "option's included), or nothing to work on.")},
    {QStringLiteral("3"), QStringLiteral("The run was cancelled: a Cancel answer, or /onexists=3.")},
    {QStringLiteral("4"),
     QStringLiteral("Files were skipped because they existed and nobody could be asked (no terminal, policy "
                    "\"ask\"); everything else was done.")},
    {QStringLiteral("130, 143, 129"),
     QStringLiteral("Ended by SIGINT (Ctrl+C), SIGTERM or SIGHUP: the run stopped within a moment, even in the "
                    "middle of an image, and left no temporary file; the shell reports 128 plus the signal's "
                    "number, and a shell loop around brimzel-cli stops.")},
};

// Builds the section for both programs from a shared start, then adjusts it. The lock and socket
// entry goes to the window program only, and the entry on output files to brimzel-cli only.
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
        // Replaces the text of the first entry by its position. The configuration file therefore
        // has to stay first in the list above; otherwise this text would land under another path.
        files.Items[0].Text = QStringLiteral(
            "Brimzel's main configuration (~/.config/Brimzel/ when XDG_CONFIG_HOME is not set), read at start "
            "only with --main-config; brimzel-cli never writes it. A copy run from a folder the user can write "
            "reads configuration.xml beside the program instead.");
        files.Items.append({QStringLiteral("Output files"),
                            QStringLiteral("Written into the destination folder as the base name, the suffix and "
                                           "the format's extension; each is written to a temporary file first and "
                                           "renamed into place when complete.")});
    } else {
        files.Items.append({QStringLiteral("$XDG_RUNTIME_DIR/Brimzel.lock, $XDG_RUNTIME_DIR/Brimzel.socket"),
                            QStringLiteral("Held by the running window: a later start finds it and hands its "
                                           "command line to that window through the socket.")});
    }
    return files;
}

THelpSection EnvironmentSection(THelpProgram program)
{
    THelpSection environment;
    environment.Heading = QStringLiteral("Environment");
    environment.Items = {
        {QStringLiteral("XDG_CONFIG_HOME"),
         QStringLiteral("The folder of the main configuration, Brimzel/configuration.xml (~/.config when not "
                        "set).")},
        {QStringLiteral("LANG, LC_ALL, LC_MESSAGES"),
         program == hpCli
             ? QStringLiteral("The language of the messages, from the first of them that is set: French or "
                              "English, English for any other language; never the configuration's.")
             : QStringLiteral("The language of the window at its first start (English or French; English for "
                              "any other), until one is chosen in its Language menu.")},
    };
    if (program == hpCli) {
        environment.Items.append(
            {QStringLiteral("QT_QPA_PLATFORM"),
             QStringLiteral("Left unset, brimzel-cli draws text watermarks with the offscreen platform and needs "
                            "no display.")});
        // The entries below concern the window program only, so brimzel-cli's list ends here with
        // three entries. A variable that both programs read belongs in the list above this branch.
        return environment;
    }
    environment.Items.append(
        {QStringLiteral("XDG_RUNTIME_DIR"),
         QStringLiteral("The folder of the lock and the socket of the running window (see FILES). When it is not "
                        "set, or not the user's own, a folder only the user can enter, brimzel-UID, in the "
                        "system's temporary folder.")});
    environment.Items.append(
        {QStringLiteral("TEMP"),
         QStringLiteral("The folder of the temporary files: the help being shown (the program carries it and "
                        "unpacks it there), the watermark editor's preview and the updater. When it is not set or "
                        "names no folder, a folder only the user can enter, brimzel-UID, in the system's temporary "
                        "folder ($TMPDIR, else /tmp).")});
    environment.Items.append(
        {QStringLiteral("BRIMZEL_WEBSITE"),
         QStringLiteral("The web site asked for new versions and opened by the Help menu: a scheme, a host and "
                        "an optional port, without a trailing slash (https://www.brimzel.org when not set); plain "
                        "http only for a loopback host. An installed copy asks it at start only when Options > "
                        "Update > \"Automatically check at startup\" is on.")});
    return environment;
}

// Puts brimzel-cli's sections in the order in which they are printed: description, the groups of
// long options, the slash options, exit status, environment, files and examples. The long and
// slash options come straight from their tables, so a new table row shows up in the help, the
// manual page and the completion scripts without a change here.
THelpDocument CliDocument()
{
    THelpDocument doc;
    doc.Name = QStringLiteral("brimzel-cli");
    doc.Summary = QStringLiteral("resize many photographs at once, from a terminal or a script");
    doc.Synopsis = QStringLiteral("[-OPTION|--OPTION[=VALUE]]... [/OPTION[=VALUE]|FILE|FOLDER|-]...");

    THelpSection description;
    // PlainText recognises this exact heading and leaves it out, so that the text follows the
    // usage line directly. If the heading is renamed, the test there has to be renamed with it.
    description.Heading = QStringLiteral("Description");
    description.Paragraphs = {
        QStringLiteral("brimzel-cli runs Brimzel's batch job without a window: it reads image files (JPEG, PNG, "
                       "WebP, HEIC, AVIF, JPEG XL, TIFF, BMP), "
                       "resizes them, optionally puts a watermark on them, writes them in the chosen format into "
                       "the destination folder, and can make thumbnails in a second pass."),
        QStringLiteral("Camera raw files (.cr2, .cr3, .nef, .arw, .dng, .orf, .rw2, .raf, .pef, .srw, in any case) "
                       "are read too: developed from the sensor data with the camera's white balance into sRGB and "
                       "turned upright once by their orientation, or taken from the JPEG preview the camera "
                       "embedded when --raw-preview (or /rawpreview) asks for it and the preview is at least as large as the output "
                       "picture. Written in the original format, they give JPEG files."),
        QStringLiteral("The settings start from the initial settings, the same on every machine; --main-config "
                       "starts from Brimzel's main configuration instead, and /config or --config loads a prepared "
                       "one."),
        QStringLiteral("Slash options (the same as Brimzel's own command line) act in the order they are written. "
                       "The long options that change the job act as if they stood before the first slash option "
                       "and again right after every /config (and --config): they win over the starting settings "
                       "and over the settings of every /config file, wherever they stand, but a slash option for "
                       "the same setting wins over them, before or after them, unless a /config follows that slash "
                       "option. So --output=a /output=b and /output=b --output=a both write into b, and /output=b "
                       "/config=job.xml --output=a writes into a. Among long options, and among slash options, "
                       "the last one wins."),
        QStringLiteral("An argument is an option only when it begins with \"-\" (a long option, or a short one: "
                       "-w 800, -w800, -qv) or with \"/\" and the name of a shared option (/output=web, in any "
                       "case). Every other argument is a file or folder, even a word such as start or "
                       "output=web, and so is an absolute path that names an existing file; after \"--\" every "
                       "argument is a file or folder. \"-\" alone reads a list of files and folders from the "
                       "standard input, one per line (NUL-separated with -0), as --files-from=- does."),
        QStringLiteral("Files and folders named on the command line (alone, with /file and /dir, or in a list) "
                       "make up the list, and the run starts after the last argument, unless --no-run is given or "
                       "the command line holds /start, which runs the job where it stands. A long option's value "
                       "may also be the next argument (--width 1600). A file or folder that is missing or cannot "
                       "be read, a folder with no image, an unknown option or a value an option cannot take is an "
                       "error named on the standard error, and nothing runs."),
        QStringLiteral("The standard output carries data only: the paths written with --verbose, the report of "
                       "--json, the listing of --dry-run. Everything else goes to the standard error: a progress "
                       "bar when it is a terminal, errors, and at the end of a run one line that sums up the files "
                       "written, skipped (existing, missing) and failed. When an output file exists and the policy "
                       "is \"ask\", the question is asked on the terminal (answers: y yes, n no, a yes to all, s "
                       "skip all, c cancel; in French o, n, t, s, a); without a terminal the file is skipped and "
                       "the exit status is 4. Messages are in the language of the locale (LC_ALL, LC_MESSAGES, "
                       "LANG) when Brimzel has it, else in English."),
    };
    doc.Sections.append(description);

    for (const TOptionGroup &group : OptionGroups()) {
        THelpSection section;
        section.Heading = Latin(group.Heading);
        for (const TLongOption &row : group.Rows) {
            // A hidden row gets no item and hence no option word, so the option is absent from the
            // help, the manual page and all three completion scripts alike.
            if (!row.Hidden)
                section.Items.append({LongOptionTerm(row), Latin(row.Help), {LongOptionWord(row)}});
        }
        // A group whose rows are all hidden is dropped, since it would otherwise leave a heading
        // with nothing below it.
        if (!section.Items.isEmpty())
            doc.Sections.append(section);
    }

    THelpSection slash;
    slash.Heading = QStringLiteral("Options shared with Brimzel");
    slash.Paragraphs = {QStringLiteral("Option names are not case-sensitive; brimzel-cli needs the leading slash. "
                                       "Where Brimzel passes over what it cannot use, brimzel-cli refuses it: a "
                                       "missing /config file or /file and /dir item is an error, and so is a value "
                                       "outside an option's choices.")};
    // A row that names several options stays one help item but yields one word per option. In the
    // completion scripts these words share the description made from the row's single help text.
    for (const TSlashOptionDoc &row : SlashOptionDocs())
        slash.Items.append({Latin(row.Name), Latin(row.Help), SlashOptionWords(Latin(row.Name))});
    doc.Sections.append(slash);

    THelpSection exit;
    exit.Heading = QStringLiteral("Exit status");
    for (const THelpItem &item : kExitCodes)
        exit.Items.append(item);
    doc.Sections.append(exit);

    doc.Sections.append(EnvironmentSection(hpCli));
    doc.Sections.append(FilesSection(hpCli));

    THelpSection examples;
    examples.Heading = QStringLiteral("Examples");
    // Here Term holds the explanation and Text stays empty, because the renderers print the
    // command at the same index of Examples instead. An item added without its command would shift
    // every later pair, or be printed as an ordinary term with no text.
    examples.Items = {
        {QStringLiteral("Fit the photos into 1600 x 1200, as JPEG files named *_web.jpg in the folder web:"), {}},
        {QStringLiteral("Use a prepared configuration, overwrite what exists, print only errors:"), {}},
        {QStringLiteral("Square 200-pixel thumbnails and a text watermark at the bottom right, every file written "
                        "listed:"),
         {}},
        {QStringLiteral("The JPEG files changed in the last day, from find, as 800-pixel copies in web:"), {}},
        {QStringLiteral("A JSON report of what was written, for another program:"), {}},
    };
    examples.Examples = {
        QStringLiteral("brimzel-cli --width=1600 --height=1200 --fit --format=jpg --suffix=_web --output=web "
                       "photos/*.jpg"),
        QStringLiteral("brimzel-cli /config=web.xml --on-exists=overwrite --quiet photos"),
        QStringLiteral("brimzel-cli --output=out --thumbnails --thumb-width=200 --thumb-height=200 --thumb-crop "
                       "--watermark-text=\"(c) Ann\" --watermark-position=bottom-right --verbose *.jpg"),
        QStringLiteral("find photos -name '*.jpg' -mtime -1 -print0 | brimzel-cli -0 -w 800 -h 800 -o web -"),
        QStringLiteral("brimzel-cli --json -o web photos > report.json"),
    };
    doc.Sections.append(examples);
    return doc;
}

// The same structure for the window program, used only for its manual page. Its environment and
// files sections come from the same builders as brimzel-cli's, called with hpWindow.
THelpDocument WindowDocument()
{
    THelpDocument doc;
    doc.Name = QStringLiteral("brimzel");
    doc.Summary = QStringLiteral("resize many photographs at once");
    doc.Synopsis = QStringLiteral("[/OPTION[=VALUE]|FILE|FOLDER]...");

    THelpSection description;
    description.Heading = QStringLiteral("Description");
    description.Paragraphs = {
        QStringLiteral("Brimzel keeps a list of image files (JPEG, PNG, WebP, HEIC, AVIF, JPEG XL, TIFF, BMP) and, on Start, writes each of them resized "
                       "(stretched, fitted inside a box, or cropped to fill it), optionally with a text or picture "
                       "watermark, in the chosen format into a destination folder, with an optional second pass "
                       "that makes thumbnails. The interface is in English or French."),
        QStringLiteral("Camera raw files (.cr2, .cr3, .nef, .arw, .dng, .orf, .rw2, .raf, .pef, .srw, in any case) "
                       "are read too: developed from the sensor data with the camera's white balance into sRGB and "
                       "turned upright once by their orientation, or taken from the JPEG preview the camera "
                       "embedded when /rawpreview (or the check box of the processing options) asks for it and the preview is at least as large as the output "
                       "picture. Written in the original format, they give JPEG files."),
        QStringLiteral("The options act in the order they are written, as the matching control of the window "
                       "would, after the main configuration has been loaded; what they change is saved with the "
                       "other settings when the window closes. Only one Brimzel runs per user: a second start hands "
                       "its command line to the running window (so choosing several files and \"Open with "
                       "Brimzel\" in a file manager adds them all to one window) and exits."),
        QStringLiteral("The program is also installed as Brimzel, the name earlier launchers and scripts use. "
                       "brimzel-cli(1) runs the same job without a window."),
    };
    doc.Sections.append(description);

    THelpSection options;
    options.Heading = QStringLiteral("Options");
    options.Paragraphs = {QStringLiteral("Option names are not case-sensitive and the leading slash may be left out.")};
    // No option words are given here, unlike in CliDocument: completion scripts are made from
    // brimzel-cli's document only.
    for (const TSlashOptionDoc &row : SlashOptionDocs())
        options.Items.append({Latin(row.Name), Latin(row.Help)});
    doc.Sections.append(options);

    doc.Sections.append(EnvironmentSection(hpWindow));
    doc.Sections.append(FilesSection(hpWindow));

    THelpSection examples;
    examples.Heading = QStringLiteral("Examples");
    examples.Items = {
        {QStringLiteral("Open the window with every photo of a folder listed:"), {}},
        {QStringLiteral("Resize a folder into another, overwriting what exists, and close when done:"), {}},
    };
    examples.Examples = {
        QStringLiteral("brimzel ~/Pictures/holiday"),
        QStringLiteral("brimzel /dir=photos /output=web /onexists=2 /end=3 /start"),
    };
    doc.Sections.append(examples);
    return doc;
}

// --- plain text ---------------------------------------------------------

constexpr int kLineWidth = 79;
// The column where an item's text begins, counted from 0. The text gets the remaining 79 - 30 = 49
// characters, so a full line ends at kLineWidth.
constexpr int kTermColumn = 30;

// Words of `text` in lines of at most `width` characters (a longer word
// stands alone), each after `indent` spaces.
QString Wrap(const QString &text, int indent, int width)
{
    // Every line, the last included, ends with a line break, and a text without words gives an
    // empty string. The width does not include the indent, so callers subtract it themselves. Runs
    // of spaces shrink to one, as empty parts are skipped.
    QString out;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. At width 49, a line of 44 characters still takes a
        // word of 4 (44 + 1 + 4 = 49), while a line of 45 is written out first. The test for an
        // empty line lets an overlong word through alone and avoids writing a blank line before
        // it.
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

// Renders the document as the text of --help, section by section, each after one blank line.
// Nothing is escaped, as the output goes to a reader and not to a formatter.
QString PlainText(const THelpDocument &doc)
{
    QString out = QStringLiteral("Usage: %1 %2\n").arg(doc.Name, doc.Synopsis);
    for (const THelpSection &section : doc.Sections) {
        out += QLatin1Char('\n');
        if (section.Heading != u"Description")
            out += section.Heading + QStringLiteral(":\n");
        for (const QString &paragraph : section.Paragraphs)
            out += Wrap(paragraph, 0, kLineWidth) + (section.Items.isEmpty() ? QStringLiteral("\n") : QString());
        // Without items, each paragraph is followed by a blank line, so two paragraphs give "A",
        // blank, "B", blank. The last blank line is taken off again because the next section
        // brings its own. With items no blank line was added, and chopping would remove the line
        // break that ends the paragraph.
        if (!section.Paragraphs.isEmpty() && section.Items.isEmpty())
            out.chop(1);
        for (qsizetype i = 0; i < section.Items.size(); ++i) {
            const THelpItem &item = section.Items.at(i);
            if (i < section.Examples.size()) {
                out += Wrap(item.Term, 2, kLineWidth - 2);
                // The command is added as it stands, not passed through Wrap: a line break or a
                // joined run of spaces inside it would change what the reader copies into a shell.
                out += QStringLiteral("    ") + section.Examples.at(i) + QLatin1Char('\n');
                continue;
            }
            const QString term = QStringLiteral("  ") + item.Term;
            // Wrapped with the full indent on each line, the first included. Those leading spaces
            // are the room into which the term is written next.
            QString text = Wrap(item.Text, kTermColumn, kLineWidth - kTermColumn);
            // A term of up to 28 characters, its two leading spaces counted, overwrites as many
            // spaces of the first line, so the text still starts at column 30 with at least two
            // spaces between. A longer term gets a line of its own above. This relies on the
            // item's text not being empty, since there would be no indent to overwrite and no line
            // break at the end.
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
    // Backslashes must go first. The next step adds backslashes of its own, and in the reverse
    // order "-" would become "\-" and then "\e-", which prints a visible backslash. The escaped
    // hyphen prints as a plain minus, so options copied from the manual page still work.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // A line that begins with a dot or quote would be taken as a request.
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    // Only the start of the text was checked for a dot or quote, so the text must be a single
    // line; after a line break inside it, roff could again take the next line for a request.
    return text;
}

// Renders the document as a manual page in roff. Texts that could hold a backslash, a hyphen or a
// leading dot pass through Roff before they are inserted. The values of one template go into a
// single arg call, which does not look for placeholders in what it has just inserted, so a percent
// sign in a help text stays as it is.
QString ManText(const THelpDocument &doc, const QString &version, const QString &date)
{
    QString out;
    out += QStringLiteral(".\\\" Made by brimzel-cli --man-page from the text of --help.\n");
    // The placeholders follow the order that .TH expects, with the date before the version, which
    // is the reverse of this function's own parameters. Name, date and version are not escaped
    // here, so a double quote in the date or version would end its argument early.
    out += QStringLiteral(".TH %1 1 \"%2\" \"Brimzel %3\" \"User Commands\"\n").arg(doc.Name.toUpper(), date, version);
    out += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(Roff(doc.Name), Roff(doc.Summary));
    out += QStringLiteral(".SH SYNOPSIS\n.B %1\n%2\n").arg(Roff(doc.Name), Roff(doc.Synopsis));
    for (const THelpSection &section : doc.Sections) {
        out += QStringLiteral(".SH \"%1\"\n").arg(Roff(section.Heading.toUpper()));
        for (const QString &paragraph : section.Paragraphs)
            out += QStringLiteral(".PP\n") + Roff(paragraph) + QLatin1Char('\n');
        for (qsizetype i = 0; i < section.Items.size(); ++i) {
            const THelpItem &item = section.Items.at(i);
            if (i < section.Examples.size()) {
                // .nf turns off filling, which keeps the command on its own line instead of
                // letting roff join and rewrap it; .fi turns filling on again for the text that
                // follows, and .RS and .RE limit the indent to the command.
                out += QStringLiteral(".PP\n%1\n.PP\n.RS\n.nf\n%2\n.fi\n.RE\n")
                           .arg(Roff(item.Term), Roff(section.Examples.at(i)));
                continue;
            }
            // .TP takes the next line as the tag and what follows as the indented text. The term
            // and the text must therefore each be exactly one line of the source.
            out += QStringLiteral(".TP\n.B %1\n%2\n").arg(Roff(item.Term), Roff(item.Text));
        }
    }
    // Each page points to the other program. The hyphen in the name is escaped by hand here, as
    // these fixed names do not pass through Roff.
    out += QStringLiteral(".SH \"SEE ALSO\"\n.BR %1 (1)\n")
               .arg(doc.Name == u"brimzel" ? QStringLiteral("brimzel\\-cli") : QStringLiteral("brimzel"));
    return out;
}

// --- completion scripts -----------------------------------------------------

// Every option of brimzel-cli's document with its short description: the
// first sentence of its help, cut to a line.
struct TCompletionOption {
    TOptionWord Word;
    QString Description;
};

// Cuts a help text to one short phrase. "Set the size (in pixels; at least 1). More text." becomes
// "Set the size (in pixels; at least 1)": the semicolon lies at depth 1 and is passed over, and
// the dot after the bracket ends the phrase. An abbreviation followed by a space outside brackets,
// such as "e.g. ", ends it as well.
QString ShortDescription(const QString &help)
{
    // Up to the first ". ", "; " or ": " outside parentheses.
    QString text = help;
    int depth = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar ch = text.at(i);
        // The depth is updated before the test, so the character right after a closing bracket
        // already counts as outside. Brackets have to be balanced: one left open would keep the
        // depth above 0 and hide all later ends of sentences.
        depth += ch == u'(' ? 1 : ch == u')' ? -1 : 0;
        if (depth == 0 && (ch == u'.' || ch == u';' || ch == u':') && text.at(i + 1) == u' ') {
            text.truncate(i);
            break;
        }
    }
    // The loop stops one character short of the end, because it looks at the following character.
    // A dot that ends the whole text is therefore still there and is removed here.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    constexpr int kMaxDescription = 70;
    // Cuts at the last space at or before index 70, so words stay whole and the result has at most
    // 70 characters plus the three dots. With no space there, lastIndexOf gives -1 and left(-1)
    // keeps the full text.
    if (text.size() > kMaxDescription)
        text = text.left(text.lastIndexOf(QLatin1Char(' '), kMaxDescription)) + QStringLiteral("...");
    return text;
}

QList<TCompletionOption> CompletionOptions()
{
    QList<TCompletionOption> options;
    // The loop refers to a member of the temporary document, which keeps the whole document alive
    // until the loop ends. If Sections were reached through a function that returns a reference,
    // the document would be destroyed before the first pass.
    for (const THelpSection &section : CliDocument().Sections) {
        for (const THelpItem &item : section.Items) {
            for (const TOptionWord &word : item.Words)
                options.append({word, ShortDescription(item.Text)});
        }
    }
    return options;
}

bool IsLong(const TOptionWord &word) { return word.Name.startsWith(QLatin1String("--")); }

// The word a shell offers for an option: "=" after one that takes a value.
QString Offered(const TOptionWord &word) { return word.Kind == vkNone ? word.Name : word.Name + QLatin1Char('='); }

// The options that take a value, grouped by what their values are (options
// with choices by the same choice list), short forms beside their long ones:
// one branch of a script's case statement each.
struct TValueGroup {
    TValueKind Kind;
    QStringList Choices;
    QStringList Names;
};

// Groups come out in the order in which their first option appears, so the scripts are the same on
// each run for the same tables. Options for files all share one group, as their choice lists are
// empty, and so do those for folders and for plain text.
QList<TValueGroup> ValueGroups(const QList<TCompletionOption> &options)
{
    QList<TValueGroup> groups;
    for (const TCompletionOption &option : options) {
        const TOptionWord &word = option.Word;
        if (word.Kind == vkNone)
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const TValueGroup &g) {
            return g.Kind == word.Kind && g.Choices == word.Choices;
        });
        // A first option of its kind opens a new group. The iterator has to be taken from insert,
        // because inserting may move the list's elements and leave the old one invalid.
        if (it == groups.end())
            it = groups.insert(groups.end(), {word.Kind, word.Choices, {}});
        it->Names.append(word.Name);
        // The short form joins the same group, so "-o" and "--output" lead to the same branch.
        // Slash options have no short form.
        if (!word.Short.isEmpty())
            it->Names.append(word.Short);
    }
    return groups;
}

// Writes the bash script from three word lists and one case branch per value group. Long and slash
// words stay apart because the script offers them under different conditions: the first after "-",
// the second after "/", where absolute paths are offered too.
QString Bash(const QList<TCompletionOption> &options)
{
    QStringList longWords, slashWords, longWithValue;
    for (const TCompletionOption &option : options) {
        (IsLong(option.Word) ? longWords : slashWords).append(Offered(option.Word));
        // Only long options and their short forms may take the next word as their value. A slash
        // option carries its value in the same word, so listing it here would make the script
        // complete the following file name as its value.
        if (IsLong(option.Word) && option.Word.Kind != vkNone) {
            longWithValue.append(option.Word.Name);
            if (!option.Word.Short.isEmpty())
                longWithValue.append(option.Word.Short);
        }
    }
    QStringList cases;
    for (const TValueGroup &group : ValueGroups(options)) {
        QString action;
        switch (group.Kind) {
        case vkChoice:
            action = QStringLiteral("mapfile -t COMPREPLY < <(compgen -W \"%1\" -- \"$val\")").arg(group.Choices.join(u' '));
            break;
        // With "a,b,c" typed, the inner expansion gives the last item "c", and removing that from
        // the end leaves "a,b,". compgen then matches the choices against "c" and puts "a,b,"
        // before each match, so the reply replaces the whole word without losing the earlier
        // items.
        case vkChoiceList:
            // The items before the last comma stay as typed.
            action = QStringLiteral("mapfile -t COMPREPLY < <(compgen -P \"${val%%\"${val##*,}\"}\" -W \"%1\" -- "
                                    "\"${val##*,}\")")
                         .arg(group.Choices.join(u' '));
            break;
        case vkFile:
        case vkFolder:
            action = QStringLiteral("_brimzel_cli_files %1 \"$val\"").arg(group.Kind == vkFolder ? QStringLiteral("d") : QStringLiteral("f"));
            break;
        case vkText:
        // The colon does nothing, but the branch has to exist. An option that matches no branch
        // has opt cleared and the script goes on to offer file names; with this branch opt stays
        // set and the script returns with no offers.
        case vkNone: action = QStringLiteral(":"); break; // a number or a text: nothing to offer
        }
        cases.append(QStringLiteral("        %1) %2 ;;").arg(group.Names.join(u'|'), action));
    }

    // The function first settles which option a value belongs to (opt), what is typed of it (val),
    // and whether both sit in one word (prefix). If bash does not break at "=", "--format=j" gives
    // opt "--format", val "j" and prefix "--format=", and the prefix is put back before each
    // reply. Only when no known option is found does it complete option names or files. A percent
    // sign followed by a digit is a placeholder, so the shell code itself must not contain one.
    QString script = QStringLiteral(
        "# bash completion for brimzel-cli; made by brimzel-cli --completion=bash.\n"
        "\n"
        "# File (-f) or folder (-d) names; the filenames option quotes them and\n"
        "# puts \"/\" after folders. Not when the reply carries \"--option=\" itself.\n"
        "_brimzel_cli_files()\n"
        "{\n"
        "    [[ -z $prefix ]] && compopt -o filenames 2>/dev/null\n"
        "    mapfile -t COMPREPLY < <(compgen -$1 -- \"$2\")\n"
        "}\n"
        "\n"
        "_brimzel_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev= opt= val= prefix= i\n"
        "    # The options whose value may be the next word.\n"
        "    local valued=\" %3 \"\n"
        "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    # After \"--\" (not an option's value) every word is a file or folder.\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        if [[ ${COMP_WORDS[i]} == -- && ${COMP_WORDS[i-1]} != = && $valued != *\" ${COMP_WORDS[i-1]} \"* ]]; then\n"
        "            _brimzel_cli_files f \"$cur\"\n"
        "            return 0\n"
        "        fi\n"
        "    done\n"
        "    # \"=\" usually breaks words: \"--format=j\" arrives as --format, =, j.\n"
        "    if [[ $cur == = ]]; then\n"
        "        opt=$prev\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then\n"
        "        opt=${COMP_WORDS[COMP_CWORD-2]} val=$cur\n"
        "    elif [[ $cur == [-/]*=* ]]; then\n"
        "        opt=${cur%%=*} val=${cur#*=} prefix=${cur%%=*}=\n"
        "    elif [[ $valued == *\" $prev \"* ]]; then\n"
        "        opt=$prev val=$cur\n"
        "    fi\n"
        "    if [[ -n $opt ]]; then\n"
        "        # Brimzel's own options are not case-sensitive.\n"
        "        case ${opt,,} in\n"
        "%4\n"
        "        *) opt= ;;\n"
        "        esac\n"
        "    fi\n"
        "    if [[ -n $opt ]]; then\n"
        "        [[ -n $prefix ]] && COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
        "        return 0\n"
        "    fi\n"
        "    case $cur in\n"
        "    -*)\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"%1\" -- \"$cur\")\n"
        "        # \"--format=\" waits for its value: no space after it.\n"
        "        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null\n"
        "        ;;\n"
        "    /*)\n"
        "        # Brimzel's own options, or an absolute path.\n"
        "        local files\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"%2\" -- \"${cur,,}\")\n"
        "        mapfile -t files < <(compgen -f -- \"$cur\")\n"
        "        if ((${#files[@]})); then\n"
        "            compopt -o filenames 2>/dev/null\n"
        "            COMPREPLY+=(\"${files[@]}\")\n"
        "        elif [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]]; then\n"
        "            compopt -o nospace 2>/dev/null\n"
        "        fi\n"
        "        ;;\n"
        "    *)\n"
        "        _brimzel_cli_files f \"$cur\"\n"
        "        ;;\n"
        "    esac\n"
        "    return 0\n"
        "}\n"
        "complete -F _brimzel_cli brimzel-cli\n");
    // The arguments are matched by number, not by place in the text: %1 long words, %2 slash
    // words, %3 options that take a value, %4 the case branches. One call fills them together;
    // chained calls would also search the text already inserted.
    return script.arg(longWords.join(u' '), slashWords.join(u' '), longWithValue.join(u' '), cases.join(u'\n'));
}

// zsh: inside single quotes, a quote is written '\''.
QString ZshQuoted(QString text)
{
    // Closes the quoted string, adds an escaped quote and opens the string again, so "it's"
    // becomes 'it'\''s'. It has to run after ZshEscaped, on the finished text.
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// An _arguments description or message: brackets and colons are syntax.
QString ZshEscaped(QString text)
{
    // The backslash has to be first in the list. Later passes put a backslash before brackets and
    // colons, and a backslash pass after them would double those and undo the escaping. "a:b"
    // becomes "a\:b".
    for (const char *special : {"\\", "[", "]", ":"})
        text.replace(QLatin1String(special), QLatin1Char('\\') + QLatin1String(special));
    return text;
}

// Gives the last part of an _arguments entry, the action that completes the value. Only long
// options come through here; slash options get their actions in Zsh, where the part before "="
// must be skipped first.
QString ZshAction(const TOptionWord &word)
{
    switch (word.Kind) {
    case vkChoice: return QStringLiteral("(%1)").arg(word.Choices.join(u' '));
    case vkChoiceList: return QStringLiteral("_sequence compadd - %1").arg(word.Choices.join(u' '));
    case vkFile: return QStringLiteral("_files");
    case vkFolder: return QStringLiteral("_files -/");
    case vkText:
    case vkNone: break;
    }
    return QStringLiteral(" "); // a message and nothing to offer
}

// Long options become entries of _arguments, which parses the command line itself. Slash options
// are not options to _arguments, so they are completed as operands by the script's second
// function, together with files and folders.
QString Zsh(const QList<TCompletionOption> &options)
{
    QStringList optionLines, slashValued, slashPlain, slashCases;
    for (const TCompletionOption &option : options) {
        const TOptionWord &word = option.Word;
        // Slash words are split by whether they take a value, because the script adds the valued
        // ones with an empty suffix: the cursor then stays right after "=", while plain ones are
        // followed by a space.
        if (!IsLong(word)) {
            (word.Kind == vkNone ? slashPlain : slashValued).append(Offered(word));
            continue;
        }
        // "--output=": the value after "=" or as the next word; "-o+": in
        // the same word or the next; {-o+,--output=}'...' expands to both.
        QString names = word.Name + (word.Kind == vkNone ? QString() : QStringLiteral("="));
        // The braces stay outside the quotes that are added below, since zsh expands them only
        // when unquoted. The quoted description is then repeated for the short and the long form.
        if (!word.Short.isEmpty())
            names = QStringLiteral("{%1%2,%3}").arg(word.Short, word.Kind == vkNone ? QString() : QStringLiteral("+"), names);
        QString described = QLatin1Char('[') + ZshEscaped(option.Description) + QLatin1Char(']');
        if (word.Kind != vkNone)
            described += QStringLiteral(":%1:%2").arg(ZshEscaped(word.Placeholder), ZshAction(word));
        // Each entry ends with a backslash, so all of them and the operand line after them in the
        // script form one _arguments command. An entry without it would end the command there and
        // cut off the rest.
        optionLines.append(QStringLiteral("    ") + names + ZshQuoted(described) + QStringLiteral(" \\"));
    }
    // The long options are left out of these groups, as _arguments already completes their values.
    QList<TCompletionOption> slash;
    for (const TCompletionOption &option : options) {
        if (!IsLong(option.Word))
            slash.append(option);
    }
    for (const TValueGroup &group : ValueGroups(slash)) {
        QStringList patterns;
        for (const QString &name : group.Names)
            patterns.append(name + QStringLiteral("=*"));
        QString action;
        switch (group.Kind) {
        case vkChoice:
        // SlashOptionWords never makes a vkChoiceList, so here the label only keeps the switch
        // complete. A slash option with a list of values would need an action that handles the
        // commas.
        case vkChoiceList: action = QStringLiteral("compadd -- %1").arg(group.Choices.join(u' ')); break;
        case vkFile: action = QStringLiteral("_files"); break;
        case vkFolder: action = QStringLiteral("_files -/"); break;
        case vkText:
        case vkNone: action = QStringLiteral("_message value"); break;
        }
        // For "/output=ph" the pattern "/output=*" matches, and compset moves everything up to "="
        // out of the word being completed, so the action compares its offers with "ph" alone. The
        // return keeps the option names further down from being offered as well.
        slashCases.append(QStringLiteral("    (%1) compset -P '*='; %2; return ;;").arg(patterns.join(u'|'), action));
    }

    QString script = QStringLiteral(
        "#compdef brimzel-cli\n"
        "# zsh completion for brimzel-cli; made by brimzel-cli --completion=zsh.\n"
        "\n"
        "# A file or folder, or one of Brimzel's own options (they begin with a\n"
        "# slash and are not case-sensitive); after \"--\" only files and folders.\n"
        "_brimzel_cli_operand()\n"
        "{\n"
        "    if (( ${words[(I)--]} && ${words[(I)--]} < CURRENT )) || [[ $PREFIX != /* ]]; then\n"
        "        _files\n"
        "        return\n"
        "    fi\n"
        "    case ${(L)PREFIX} in\n"
        "%3\n"
        "    esac\n"
        "    local -a valued=(%1) plain=(%2)\n"
        "    local ret=1\n"
        "    compadd -S '' -a valued && ret=0\n"
        "    compadd -a plain && ret=0\n"
        "    _files && ret=0\n"
        "    return ret\n"
        "}\n"
        "\n"
        "_brimzel_cli()\n"
        "{\n"
        "    _arguments -S -s \\\n"
        "%4\n"
        "    '*:file or folder:_brimzel_cli_operand'\n"
        "}\n"
        "\n"
        "_brimzel_cli \"$@\"\n");
    return script.arg(slashValued.join(u' '), slashPlain.join(u' '), slashCases.join(u'\n'), optionLines.join(u'\n'));
}

// fish: inside single quotes only the quote and the backslash are escaped.
QString FishQuoted(QString text)
{
    // The backslash has to be escaped before the quote; otherwise the backslash added for a quote
    // would be doubled, and the quote would end the string.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Writes one complete command per long option, whose values fish then handles by its flags. Slash
// options are not options to fish, so a function in the script offers them as whole words, and a
// second condition turns off ordinary file names while one of their values is typed.
QString Fish(const QList<TCompletionOption> &options)
{
    QStringList lines, slashWords;
    QList<TCompletionOption> slash;
    for (const TCompletionOption &option : options) {
        const TOptionWord &word = option.Word;
        if (!IsLong(word)) {
            slashWords.append(Offered(word));
            slash.append(option);
            continue;
        }
        QString line = QStringLiteral("complete -c brimzel-cli");
        // fish wants the bare names: mid(1) drops the single dash here and mid(2) the double dash
        // below, so "-o" and "--output" give "-s o -l output".
        if (!word.Short.isEmpty())
            line += QStringLiteral(" -s ") + word.Short.mid(1);
        line += QStringLiteral(" -l ") + word.Name.mid(2);
        switch (word.Kind) {
        case vkNone: break;
        // -x means that a value is required and file names are not offered. For files the flags
        // are -r -F instead, which require a value but do offer file names.
        case vkText: line += QStringLiteral(" -x"); break;
        case vkChoice: line += QStringLiteral(" -x -a ") + FishQuoted(word.Choices.join(u' ')); break;
        // fish runs the quoted command only when completing, and __fish_complete_list splits the
        // typed text at commas. The inner single quotes around the printf format are escaped by
        // FishQuoted, so the text must not be quoted by hand beforehand.
        case vkChoiceList:
            line += QStringLiteral(" -x -a ")
                    + FishQuoted(QStringLiteral("(__fish_complete_list , \"printf '%s\\n' %1\")").arg(word.Choices.join(u' ')));
            break;
        case vkFile: line += QStringLiteral(" -r -F"); break;
        case vkFolder: line += QStringLiteral(" -x -a '(__fish_complete_directories)'"); break;
        }
        lines.append(line + QStringLiteral(" -d ") + FishQuoted(option.Description));
    }
    QStringList slashCases;
    for (const TValueGroup &group : ValueGroups(slash)) {
        QString action;
        switch (group.Kind) {
        case vkChoice:
        // An offer has to be the whole word, option name included, because fish compares it with
        // all that was typed. The choices 0 and 1 are joined to "$name=0 $name=1", and $name keeps
        // the letter case the user typed.
        case vkChoiceList: action = QStringLiteral("printf '%s\\n' $name=%1").arg(group.Choices.join(QStringLiteral(" $name="))); break;
        case vkFile: action = QStringLiteral("printf '%s\\n' $name=(__fish_complete_path $value)"); break;
        case vkFolder: action = QStringLiteral("printf '%s\\n' $name=(__fish_complete_directories $value)"); break;
        case vkText:
        // Returns without printing, so a number or free text gets no offers.
        case vkNone: action = QStringLiteral("return"); break;
        }
        slashCases.append(QStringLiteral("        case %1\n            %2").arg(group.Names.join(u' '), action));
    }
    QString script = QStringLiteral(
        "# fish completion for brimzel-cli; made by brimzel-cli --completion=fish.\n"
        "\n"
        "%1\n"
        "\n"
        "# Brimzel's own options begin with a slash and are not case-sensitive;\n"
        "# after \"--\" every word is a file or folder.\n"
        "function __brimzel_cli_slash\n"
        "    set -l token (commandline -ct)\n"
        "    if not string match -q -- '*=*' $token\n"
        "        printf '%s\\n' %2\n"
        "        return\n"
        "    end\n"
        "    set -l name (string split -m 1 = -- $token)[1]\n"
        "    set -l value (string split -m 1 = -- $token)[2]\n"
        "    switch (string lower -- $name)\n"
        "%3\n"
        "    end\n"
        "end\n"
        "# A value of theirs: only what the function offers, not every file.\n"
        "function __brimzel_cli_slash_value\n"
        "    set -l token (commandline -ct)\n"
        "    string match -q -- '/*=*' $token\n"
        "    and contains -- (string lower -- (string split -m 1 = -- $token)[1]) %4\n"
        "end\n"
        "complete -c brimzel-cli -n 'string match -q -- \"/*\" (commandline -ct); and not contains -- -- (commandline -opc)' "
        "-a '(__brimzel_cli_slash)'\n"
        "complete -c brimzel-cli -n '__brimzel_cli_slash_value; and not contains -- -- (commandline -opc)' -f\n");
    // Names only, without the "=" that slashWords carries: the script compares them with the part
    // of the typed word before "=". Options without a value are left out, as there is no value for
    // which file names would have to be turned off.
    QStringList slashValued;
    for (const TCompletionOption &option : slash) {
        if (option.Word.Kind != vkNone)
            slashValued.append(option.Word.Name);
    }
    return script.arg(lines.join(u'\n'), slashWords.join(u' '), slashCases.join(u'\n'), slashValued.join(u' '));
}

} // namespace

QString CliHelpText() { return PlainText(CliDocument()); }

// The caller passes in the version and date, and nothing is read from the clock here, so the same
// arguments give the same page.
QString ManPage(THelpProgram program, const QString &version, const QString &date)
{
    return ManText(program == hpCli ? CliDocument() : WindowDocument(), version, date);
}

QString CompletionScript(TShell shell)
{
    // The options are collected once and passed to whichever writer is chosen, so the three shells
    // offer the same options with the same kinds of value.
    const QList<TCompletionOption> options = CompletionOptions();
    switch (shell) {
    case shZsh: return Zsh(options);
    case shFish: return Fish(options);
    // Bash is produced after the switch, which gives the function a return on every path. The
    // switch has no default, so a compiler that checks enums can point out a shell added to TShell
    // but not handled here.
    case shBash: break;
    }
    return Bash(options);
}
