// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the settings tests: files written from byte literals and a
// front end that records what it is asked to show or run.
#pragma once

#include "settings/FrontEnd.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>
#include <stdexcept>

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write test file");
    file.write(bytes);
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class TRecordingFrontEnd : public TFrontEnd {
public:
    struct TRun {
        TJobSettings Settings;
        QStringList Files;
    };

    void ShowError(const QString &text) override { Errors.append(text); }
    TRunResult RunBatch(const TJobSettings &settings, const QStringList &files) override
    {
        Runs.append({settings, files});
        return NextResult;
    }
    void RunFinished(TFinishAction action, const QString &) override { Finished.append(action); }

    QStringList Errors;
    QList<TRun> Runs;
    QList<TFinishAction> Finished;
    TRunResult NextResult;
};

// Readable failure output for QString comparisons.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (const QString &text : list) {
        PrintTo(text, os);
        *os << ' ';
    }
    *os << '}';
}
