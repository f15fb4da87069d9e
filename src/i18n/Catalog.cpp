// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/Catalog.h"

#include "i18n/LanguageManager.h"

namespace i18n_detail {

// Keeps a fixed table of keys with their built-in texts beside a second list of current texts, the
// two matched by position. The constructor fills the table and its lower-case index, and nothing
// here changes them afterwards, so looking up a key or a built-in text takes no lock. reload() and
// reset() each prepare a complete new list and swap it in under the write lock, so text() finds
// either the old list or the new one, not a mix.
Catalog::Catalog(const CatalogEntry *entries, std::size_t count, MissingKey missing) : FMissing(missing)
{
    FItems.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        FItems.append({QString::fromLatin1(entries[i].key), QString::fromUtf8(entries[i].builtIn)});
        FIndex.insert(FItems.last().key.toLower(), FItems.size() - 1);
    }
    reset();
}

QString Catalog::text(const QString &key) const
{
    const auto it = FIndex.constFind(key.toLower());
    if (it == FIndex.constEnd())
        return key;
    QReadLocker lock(&FLock);
    return FCurrent.at(*it);
}

QString Catalog::builtIn(const QString &key) const
{
    const auto it = FIndex.constFind(key.toLower());
    return it == FIndex.constEnd() ? QString() : FItems.at(*it).builtIn;
}

bool Catalog::contains(const QString &key) const
{
    return FIndex.contains(key.toLower());
}

QStringList Catalog::keys() const
{
    QStringList result;
    result.reserve(FItems.size());
    for (const Item &item : FItems)
        result.append(item.key);
    return result;
}

void Catalog::reload(const TLanguageManager &lm)
{
    // Look everything up first, then swap under the lock, so readers never
    // wait for the language manager.
    QStringList next;
    {
        QReadLocker lock(&FLock);
        next = FCurrent;
    }
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        // Under KeepCurrent, next still holds the old text at this position, so a key the language
        // lacks gets its own previous text as the fallback.
        const QString &fallback = FMissing == MissingKey::UseBuiltIn ? FItems.at(i).builtIn : next.at(i);
        next[i] = lm.LangText(FItems.at(i).key, fallback);
    }
    QWriteLocker lock(&FLock);
    FCurrent = std::move(next);
}

void Catalog::reset()
{
    QStringList next;
    next.reserve(FItems.size());
    for (const Item &item : FItems)
        next.append(item.builtIn);
    QWriteLocker lock(&FLock);
    FCurrent = std::move(next);
}

} // namespace i18n_detail
