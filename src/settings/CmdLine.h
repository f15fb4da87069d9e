// SPDX-License-Identifier: GPL-3.0-or-later
// TCmdLineParser applies command lines to the program state: options that
// load a configuration, add files and folders, set the destination, the
// policies, the watermarks and the thumbnails, and start a run. One parser
// lives as long as the program, because its exclusion list carries over from
// one command line to the next (a second start's command line included).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TFrontEnd;
class TProgramState;

class TCmdLineParser {
public:
    // The parser keeps references; state and front end outlive it.
    TCmdLineParser(TProgramState &state, TFrontEnd &frontEnd);

    // The process's own arguments (ProgramArguments(), names that are not
    // UTF-8 kept); nothing happens when there are none after the program path.
    void ParseCommandLine();
    // Applies every argument of `ACommandLine` after the program path, in
    // order. The first error stops the rest and is shown as
    // msg_ErrorParseCmdLine; what earlier arguments did stays done.
    // Relative paths resolve against `baseFolder` (a second start's working
    // folder), or against this process's working folder when it is empty.
    // False when an error stopped it.
    bool ParseCommandLine(const QString &ACommandLine, const QString &baseFolder = QString());

    // Called after each "config" option has loaded its file; brimzel-cli
    // puts its own long options back on top of what the file set.
    void SetConfigLoadedHook(std::function<void()> hook) { FConfigLoaded = std::move(hook); }

    // Extensions (".gif", lower case) that "file" and "dir" leave out.
    const QStringList &ExcludesExt() const { return FExcludesExt; }

    // The text after the first "=" of `argument`; a value holding a double
    // quote must be a quoted string ("" stands for one quote). False when
    // the value is empty (an argument without "=" has none).
    static bool GetOptionValue(const QString &argument, QString &value);
    // Removes, last to first, the paths whose extension is excluded.
    void RemoveExcludedFiles(QStringList &paths) const;
    // Adds the image files directly inside `folder`, and those of every folder
    // below it when the job's Subfolders option is on. The destination's own
    // folder tree is left out, so a destination inside the source never
    // feeds a run its earlier outputs.
    void AddFolderFiles(const QString &folder);
    // The same with the folders below taken or not, whatever the option says.
    void AddFolderFiles(const QString &folder, bool subfolders);
    // Adds the ';'-separated paths of `list` as the "file" option does.
    void AddFileList(const QString &list);

private:
    void ApplyOption(const QString &name, const QString &argument);
    void AddFiles(const QStringList &paths, const QString &addedUnder = QString());
    // Bare file arguments in a row go to the list in one call (one change
    // signal, one merge), before the next option that touches the list.
    void FlushBareFiles();
    QString Resolve(const QString &path) const;

    TProgramState &FState;
    TFrontEnd &FFrontEnd;
    QStringList FExcludesExt;
    QString FBaseFolder; // of the command line being applied
    QStringList FBareFiles;
    std::function<void()> FConfigLoaded;
};

// `path` made absolute against `baseFolder`, or this process's working folder
// when `baseFolder` is empty.
QString ResolveCommandLinePath(const QString &path, const QString &baseFolder = QString());
