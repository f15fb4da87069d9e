// SPDX-License-Identifier: GPL-3.0-or-later
// The one exception type of the core layers. It carries the text a user reads
// (already translated and formatted); module boundaries catch it and show it.
#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

class EBrimzel : public std::exception {
public:
    explicit EBrimzel(QString text) : FText(std::move(text)), FUtf8(FText.toUtf8()) {}
    const QString &text() const noexcept { return FText; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FText;
    QByteArray FUtf8;
};
