// SPDX-License-Identifier: GPL-3.0-or-later
// The help file of one run. The help travels inside the program as one Qt Help
// file per language (resources ":/help/HELPEN", ":/help/HELPFR"); the first
// help request writes the file of the language current at that moment into the
// folder it is given (the running instance's own temporary folder,
// InstanceTempFolder(), so two running copies never share it), where it stays
// for the rest of the run, and the program removes it when it ends. A file
// left there by an earlier run is removed at start.
#pragma once

#include <QString>

class THelpFile {
public:
    // `folder` with its trailing '/' (InstanceTempFolder() in the program).
    explicit THelpFile(QString folder);

    // "brimzel_help.qch" in the temporary folder.
    QString Path() const;
    // The help collection the viewer keeps beside it ("brimzel_help.qhc"), and
    // the folder of its full-text search index (".brimzel_help").
    QString CollectionPath() const;
    QString IndexFolder() const;

    // Removes the help file, collection and index that an earlier run left
    // behind; failures are ignored.
    void RemoveStale();

    // The help file exists for this run: writes the help of `languageCode`
    // (compared without regard to case) on the first call. A language without
    // help of its own gets the English help. Later calls keep the language of
    // the first one, even after the interface language changed. Returns false
    // when the file cannot be written (something undeletable at the path).
    bool EnsureHelpFile(const QString &languageCode);

    // Whether this run has written the help, and in which language ("en").
    bool Written() const { return FWritten; }
    QString LanguageCode() const { return FLanguageCode; }

    // At program end: removes the file, collection and index when this run
    // wrote them; a run without help touches nothing.
    void RemoveAtExit();

    // The resource holding the help of a language; empty when there is none.
    static QString HelpResource(const QString &languageCode);

private:
    void RemoveFiles() const;

    QString FFolder;
    QString FLanguageCode;
    bool FWritten = false;
};
