// SPDX-License-Identifier: GPL-3.0-or-later
// One message catalog: a fixed table of keys with built-in texts and the
// current texts that a language replaces. The catalogs of both programs
// (LangConsts, UpdaterConsts, DialogTexts) are instances of it.
//
// Reads are safe from worker threads while the user-interface thread reloads.
#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

class TLanguageManager;

namespace i18n_detail {

struct CatalogEntry {
    const char *key;
    const char *builtIn; // UTF-8, line breaks as CR LF
};

// What a reload keeps for a key that the applied language lacks.
enum class MissingKey {
    KeepCurrent, // the previous language's text stays
    UseBuiltIn,  // the compiled-in text comes back
};

class Catalog {
public:
    template <std::size_t N>
    Catalog(const CatalogEntry (&entries)[N], MissingKey missing) : Catalog(entries, N, missing) {}
    Catalog(const CatalogEntry *entries, std::size_t count, MissingKey missing);

    // Current text of a key (case-insensitive); an unknown key gives the key.
    QString text(const QString &key) const;
    QString builtIn(const QString &key) const;
    bool contains(const QString &key) const;
    // Keys as the table spells them, in table order.
    QStringList keys() const;
    void reload(const TLanguageManager &lm);
    void reset();

private:
    struct Item {
        QString key;
        QString builtIn;
    };
    QList<Item> FItems;
    QHash<QString, qsizetype> FIndex; // lower-case key -> position
    MissingKey FMissing;
    mutable QReadWriteLock FLock;
    QStringList FCurrent; // guarded by FLock
};

} // namespace i18n_detail
