// SPDX-License-Identifier: GPL-3.0-or-later
// The language manager: finds the languages a program offers (files in its
// languages folder, and the files built into it as Qt resources), loads one,
// answers catalog lookups and keeps the window texts so windows created later
// can apply them (LangVCL). One instance per program, used on the
// user-interface thread; catalogs copy what they need when a language is applied.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class TLanguageManager : public QObject {
    Q_OBJECT
public:
    // programDir: the folder of the program file; its "Langs" sub-folder is
    // the languages folder when it exists, otherwise programDir itself.
    // resourcePrefix: the Qt resource folder holding the built-in language
    // files, each named by its code ("EN", "FR"); empty for none.
    TLanguageManager(const QString &programDir, const QString &resourcePrefix, QObject *parent = nullptr);

    void setProgramDir(const QString &programDir);
    void setResourcePrefix(const QString &resourcePrefix);
    QString languagesFolder() const;
    // An installed program's data folder: its "Langs" sub-folder is read
    // after the languages folder beside the program (whose files come first
    // for the same entries). Empty for none.
    void setDataFolder(const QString &dataFolder);

    // Loads the language of the code (case-insensitive). Afterwards LastError()
    // is empty on success, and languageChanged() has been emitted. An empty
    // code does nothing.
    void SetLanguageCode(const QString &code);

    // "code=name" pairs of every language offered: files of the languages
    // folder (.lng, then .lngu), then the built-in ones; first code wins.
    QStringList GetAvailableLanguages() const;

    // The applied language's text for a catalog key (msg_, lng_ or "@"), or
    // the fallback when it has none.
    QString LangText(const QString &key, const QString &fallback) const;
    bool HasLangText(const QString &key) const;
    // Drops the loaded catalog entries; window entries stay for later windows.
    void ClearConstants();

    // The applied language's entries of a window section, as (entry name,
    // value) in case-insensitive alphabetical order of the names.
    QList<QPair<QString, QString>> SectionEntries(const QString &section) const;
    // The "[messages]" pairs (pattern, translation).
    QList<QPair<QString, QString>> Messages() const { return FMessages; }

    QString LanguageCode() const { return FCode; }
    QString LanguageName() const { return FName; }
    bool IsRightToLeft() const { return FRightToLeft; }
    QString LastError() const { return FLastError; }
    // Window application reports its failures here, one per line.
    void ClearError() { FLastError.clear(); }
    void AddError(const QString &line);

signals:
    void languageChanged();

private:
    struct Source {
        enum Kind { Lng, Lngz, Lngu, Resource } kind;
        QString path;
        QString code;
    };
    QList<Source> diskSources() const;
    QList<Source> resourceSources() const;
    void readSource(const Source &source);
    void clearLoaded();

    QString FProgramDir;
    QString FDataFolder;
    QString FResourcePrefix;
    QString FCode;
    QString FName;
    bool FRightToLeft = false;
    QString FLastError;
    // Lower-case key -> text; "@" library texts are kept apart from msg_/lng_.
    QHash<QString, QString> FConstants;
    QHash<QString, QString> FLibraryConstants;
    // Lower-case section -> (lower-case entry -> (entry name, text)).
    QHash<QString, QMap<QString, QPair<QString, QString>>> FWindowEntries;
    QList<QPair<QString, QString>> FMessages;
};
