// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunResults.h"

#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>

namespace {

// Dry-run items and run reports are both turned into the same kind of row, and the summary and the
// exported text are then built from those rows alone. Each row carries a kind, whose number also
// picks its catalog key and its counter, so the enum's order decides the order of the counts. The
// texts for a stopped or cancelled run bypass the rows and count straight from the reports.
QString Msg(const char *key)
{
    return LangConsts::Text(QString::fromLatin1(key));
}

TResultKind KindOf(TDryRunAction action)
{
    switch (action) {
    case daWrite: return rkWrite;
    case daOverwrite: return rkOverwrite;
    case daSkip: return rkSkip;
    case daSkipUpToDate: return rkSkipUpToDate;
    case daAsk: return rkAsk;
    case daAbandon: return rkAbandon;
    case daMissingSource: return rkNothingToRead;
    case daUnreadable: return rkUnreadable;
    }
    return rkWrite;
}

TResultKind KindOf(const TItemReport &report)
{
    switch (report.Status) {
    // Warnings do not make an item fail; they only move it to a kind of its own, so the summary
    // counts it apart from clean writes.
    case isWritten: return report.Warnings.isEmpty() ? rkWritten : rkWrittenWarned;
    case isSkippedExisting: return rkSkipped;
    case isSkippedUpToDate: return rkSkippedUpToDate;
    case isSkippedMissing: return rkSourceMissing;
    case isFailed: return rkFailed;
    }
    return rkFailed;
}

// The error's text without the path of `file` in front of it: the codecs
// name the file they read, and the run's report names it again.
QString WithoutFilePrefix(const QString &text, const QString &file)
{
    // Both spellings of the path are tried, since the text may use native separators or '/'. Only
    // one prefix is removed: "a.jpg: a.jpg: bad" becomes "a.jpg: bad". An empty path is passed
    // over, as its prefix would be a bare ": ".
    for (const QString &path : {QDir::toNativeSeparators(file), file}) {
        const QString prefix = path + QStringLiteral(": ");
        if (!path.isEmpty() && text.startsWith(prefix))
            return text.mid(prefix.size());
    }
    return text;
}

QString Field(const QString &text, TTextForm form)
{
    // Tab-separated text has no quoting here, so a tab or line break inside a field would split
    // the row; each becomes a space, and "\r\n" becomes two.
    if (form == tfTabSeparated) {
        QString plain = text;
        plain.replace(QLatin1Char('\t'), QLatin1Char(' '));
        plain.replace(QLatin1Char('\r'), QLatin1Char(' '));
        plain.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return plain;
    }
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    // Inner quotes are doubled before the outer ones are added: 5" wide, red becomes "5"" wide,
    // red". Fields without a comma, quote or line break were already returned unquoted.
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

TResults DryRunResults(const QList<TDryRunItem> &items, const QString &folder)
{
    TResults results;
    results.DryRun = true;
    results.Folder = folder;
    // A thumbnail's source is the listed file's output when made from it;
    // the row names the listed file, which the outputs' rows share.
    QList<QString> listed;
    for (const TDryRunItem &item : items) {
        if (!item.Thumbnail && item.SizeSet < 0)
            listed.append(item.Source);
    }
    qsizetype thumbnail = 0;
    for (const TDryRunItem &item : items) {
        TResultRow row;
        // Pairing is by position: the first thumbnail item takes the first listed file, the second
        // the next, so both must come in the same order. For main a, main b, thumbnail, thumbnail,
        // the last two rows are named a and b. A thumbnail beyond the end of the list keeps its
        // own source.
        row.File = item.Thumbnail && thumbnail < listed.size() ? listed.at(thumbnail++) : item.Source;
        row.Output = item.Target;
        row.Width = item.Width;
        row.Height = item.Height;
        row.Kind = KindOf(item.Action);
        // The prefix to strip is that of the item's own source, which for a thumbnail can differ
        // from the file named in the row.
        row.Reason = ReasonShown(item.Reason, item.Source);
        results.Rows.append(row);
    }
    return results;
}

TResults RunReportResults(const QList<TItemReport> &reports, const QString &folder)
{
    TResults results;
    results.DryRun = false;
    results.Folder = folder;
    for (const TItemReport &report : reports) {
        TResultRow row;
        row.File = report.Listed;
        row.Output = report.Target;
        row.Width = report.Width;
        row.Height = report.Height;
        row.Kind = KindOf(report);
        // Any status but failure shows its warnings here, which leaves the reason empty when there
        // are none.
        row.Reason = report.Status == isFailed ? ReasonShown(report.Reason, report.Listed)
                                               : report.Warnings.join(QStringLiteral("; "));
        results.Rows.append(row);
    }
    return results;
}

QString ResultKindText(TResultKind kind)
{
    // The keys stand in the order of TResultKind and are looked up by its value, so a new kind
    // needs its key at the same position.
    static const char *const kKeys[rkKindCount] = {
        "msg_ResultWrite",   "msg_ResultOverwrite",       "msg_ResultSkip",          "msg_ResultSkipUpToDate",
        "msg_ResultAsk",     "msg_ResultAbandon",         "msg_ResultNothingToRead", "msg_ResultUnreadable",
        "msg_ResultWritten", "msg_ResultWrittenWarned",   "msg_ResultSkipped",       "msg_ResultSkippedUpToDate",
        "msg_ResultSourceMissing", "msg_ResultFailed",
    };
    return kind >= 0 && kind < rkKindCount ? Msg(kKeys[kind]) : QString();
}

QStringList ResultColumns(bool dryRun)
{
    // The catalog holds all captions in one text, split at '|'; a translation must keep the
    // separators so that captions line up with the five fields of a row.
    return Msg(dryRun ? "msg_ResultColumnsDryRun" : "msg_ResultColumnsRun").split(QLatin1Char('|'));
}

QString ResultSummary(const TResults &results)
{
    std::array<int, rkKindCount> counts{};
    QSet<QString> files;
    for (const TResultRow &row : results.Rows) {
        ++counts[std::size_t(row.Kind)];
        // The set counts a file once however many outputs it has: a.jpg with an image and a
        // thumbnail adds one file but two to the kind counts.
        files.insert(row.File);
    }
    QStringList parts;
    for (int kind = 0; kind < rkKindCount; ++kind) {
        if (counts[std::size_t(kind)] > 0)
            parts.append(FormatText(Msg("msg_ResultCount"),
                                    {ResultKindText(TResultKind(kind)), counts[std::size_t(kind)]}));
    }
    return FormatText(Msg("msg_ResultSummary"), {int(files.size()), parts.join(QStringLiteral(", "))});
}

QString OutputShown(const QString &output, const QString &folder)
{
    // This is a plain prefix test, so the trailing '/' of the folder matters: with "/out/",
    // "/out/2024/a.jpg" shows as "2024/a.jpg", while "/out2/a.jpg" keeps its full path.
    if (!folder.isEmpty() && output.startsWith(folder))
        return QDir::toNativeSeparators(output.mid(folder.size()));
    return QDir::toNativeSeparators(output);
}

QString PixelSizeText(const TResultRow &row)
{
    if (row.Width <= 0 || row.Height <= 0)
        return QString();
    return QStringLiteral("%1 x %2").arg(row.Width).arg(row.Height);
}

QString ReasonShown(const QString &reason, const QString &file)
{
    QString text = WithoutFilePrefix(reason, file);
    // The pair goes first; replacing '\n' alone beforehand would leave a stray '\r' in the text.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("; "));
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    return text;
}

QString ResultsText(const TResults &results, const QList<int> &indexes, TTextForm form, bool withCaptions)
{
    const QLatin1Char separator(form == tfTabSeparated ? '\t' : ',');
    QString text;
    auto addLine = [&](const QStringList &fields) {
        QStringList out;
        for (const QString &field : fields)
            out.append(Field(field, form));
        text += out.join(separator) + QLatin1Char('\n');
    };
    if (withCaptions)
        addLine(ResultColumns(results.DryRun));
    auto addRow = [&](const TResultRow &row) {
        addLine({QDir::toNativeSeparators(row.File), QDir::toNativeSeparators(row.Output), PixelSizeText(row),
                 ResultKindText(row.Kind), row.Reason});
    };
    // An empty index list means the whole table, so a caller with nothing selected gets every row.
    if (indexes.isEmpty()) {
        for (const TResultRow &row : results.Rows)
            addRow(row);
    } else {
        // Rows follow the order of the indexes, repeats included; an index outside the table is
        // skipped.
        for (int index : indexes) {
            if (index >= 0 && index < results.Rows.size())
                addRow(results.Rows.at(index));
        }
    }
    return text;
}

QString RunStoppedText(const TRunResult &result, const QList<TItemReport> &reports, int files)
{
    int written = 0;
    for (const TItemReport &report : reports) {
        if (report.Status == isWritten)
            ++written;
    }
    // The item that failed is the last one reported; the items of its pass
    // after it were never reached.
    const bool thumbnailPass = !reports.isEmpty() && reports.last().Thumbnail;
    // Only reports of the pass that stopped count as reached. With 10 files, 10 image reports and
    // 3 thumbnail reports, the last one failed, 3 were reached and 7 are given as not processed.
    // Without reports, all files are.
    int reached = 0;
    for (const TItemReport &report : reports) {
        if (report.Thumbnail == thumbnailPass)
            ++reached;
    }
    const QFileInfo file(result.ErrorFile);
    QString text = WithoutFilePrefix(result.ErrorText, result.ErrorFile);
    if (!result.ErrorFile.isEmpty())
        text += QStringLiteral("\r\n")
            + FormatText(Msg("msg_RunStoppedFile"),
                         {file.fileName(), QDir::toNativeSeparators(file.absolutePath())});
    text += QStringLiteral("\r\n\r\n")
        + FormatText(Msg("msg_RunStoppedCounts"), {written, std::max(0, files - reached)});
    return text;
}

QString RunCancelledText(const QList<TItemReport> &reports)
{
    // This counts outputs, so an image and its thumbnail make two.
    int written = 0;
    for (const TItemReport &report : reports) {
        if (report.Status == isWritten)
            ++written;
    }
    return FormatText(Msg("msg_RunCancelled"), {written});
}
