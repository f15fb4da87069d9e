// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client of both programs, over libcurl, used on worker threads.
//
// Only https with certificate and host verification is used, except that
// plain http is accepted for a loopback host (tests and local mirrors).
// Redirects are followed only to https. The system's proxy settings come from
// the environment (http_proxy, https_proxy, no_proxy), as libcurl reads them;
// no cookies are sent or kept and caches are told not to answer.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Empty when `url` may be fetched, otherwise the reason it may not.
QString UrlRefusal(const QString &url);
// Is the URL's host a loopback address (127.0.0.0/8, ::1, localhost)?
bool IsLoopbackUrl(const QString &url);

// Whether the machine has a network connection to reach `url`: always for a
// loopback host, otherwise some interface besides loopback is up.
bool IsConnected(const QString &url);

enum class TFetchStatus {
    fsComplete,  // the whole body was read
    fsRefused,   // the URL is not allowed
    fsFailed,    // no connection, an HTTP error or a broken transfer
    fsTooLarge,  // the body went beyond the limit
    fsCancelled, // `Cancelled` asked to stop
};

struct TFetchRequest {
    QString Url;
    QString UserAgent;
    // The most bytes accepted; a longer body stops the transfer (fsTooLarge).
    qint64 MaxBytes = 64 * 1024;
    // The largest piece handed to OnData at once.
    int ChunkBytes = 64 * 1024;
    // Ask every server and cache on the way for a fresh copy.
    bool Reload = true;
    // Polled between pieces and while waiting for the server.
    std::function<bool()> Cancelled;
    // Each piece of the body as it arrives; false stops the transfer (fsFailed).
    std::function<bool(const char *data, qsizetype size)> OnData;
};

TFetchStatus Fetch(const TFetchRequest &request);

// The longest reply FetchText reads: the update description carries the
// release notes, which may be long.
inline constexpr qint64 kFetchTextMaxBytes = qint64(1) << 20;

// The whole body of a GET as text in Windows-1252, in pieces of 64 KiB, user
// agent "Check for update". Empty text on any failure, on a body over
// kFetchTextMaxBytes (1 MiB),
// and when `cancelled` asked to stop before the transfer began; a request to
// stop during the transfer returns what was read so far.
QString FetchText(const QString &url, const std::function<bool()> &cancelled = {});
