// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/HttpClient.h"

#include "common/Cp1252.h"

#include <QUrl>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <mutex>

namespace {

// Fetches web addresses over libcurl and reports the outcome as a status. Fetch puts the URL
// through UrlRefusal, then runs a blocking transfer whose callbacks, OnWrite and OnProgress, share
// one TTransfer on Fetch's stack. A callback that ends the transfer records its reason there, and
// Fetch reads it once curl_easy_perform has returned. FetchText builds on Fetch to gather a body
// in memory. The global setup of libcurl goes through call_once, so fetches on several threads run
// it a single time.
void InitCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer {
    const TFetchRequest *request = nullptr;
    qint64 received = 0;
    // The reason a callback ended the transfer; fsComplete means that no callback did.
    TFetchStatus stopped = TFetchStatus::fsComplete;
    bool stop = false;
};

// libcurl aborts the transfer when the returned count differs from the bytes it offered, so each
// return of 0 first stores its reason in `stopped`.
size_t OnWrite(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<TTransfer *>(user);
    const size_t bytes = size * count;
    if (t->request->Cancelled && t->request->Cancelled()) {
        t->stopped = TFetchStatus::fsCancelled;
        return 0;
    }
    // Tested before the data is handed on, so OnData gets no byte beyond MaxBytes. With a limit of
    // 65536 and 60000 received, a piece of 6000 is refused whole. The size option set in Fetch is
    // not enough alone, as a server need not announce a length.
    if (t->received + qint64(bytes) > t->request->MaxBytes) {
        t->stopped = TFetchStatus::fsTooLarge;
        return 0;
    }
    t->received += qint64(bytes);
    if (t->request->OnData && !t->request->OnData(data, qsizetype(bytes))) {
        t->stopped = TFetchStatus::fsFailed;
        return 0;
    }
    return bytes;
}

// libcurl calls this while no data arrives too, so a cancel is noticed during the wait for a
// server. A result other than 0 aborts the transfer.
int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<TTransfer *>(user);
    if (t->request->Cancelled && t->request->Cancelled()) {
        t->stopped = TFetchStatus::fsCancelled;
        return 1;
    }
    return 0;
}

} // namespace

bool IsLoopbackUrl(const QString &url)
{
    const QString host = QUrl(url).host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // QUrl gives an IPv6 host without its brackets, which is the form inet_pton reads.
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    // After ntohl the first octet is the top byte: 0x7F000001 >> 24 is 127, so the whole 127 block
    // counts as loopback.
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

QString UrlRefusal(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("not a web address: ") + url;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return QString();
    if (scheme == QLatin1String("http") && IsLoopbackUrl(url))
        return QString();
    return QStringLiteral("only https addresses are fetched: ") + url;
}

bool IsConnected(const QString &url)
{
    if (IsLoopbackUrl(url))
        return true;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return true; // cannot tell: let the transfer find out
    bool connected = false;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr. Up means it is enabled, running
        // that it is operational; both are required.
        if (a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK))
            connected = true;
    }
    ::freeifaddrs(list);
    return connected;
}

TFetchStatus Fetch(const TFetchRequest &request)
{
    if (!UrlRefusal(request.Url).isEmpty())
        return TFetchStatus::fsRefused;
    InitCurl();
    CURL *curl = curl_easy_init();
    if (!curl)
        return TFetchStatus::fsFailed;

    const QByteArray url = QUrl(request.Url).toEncoded();
    const QByteArray agent = request.UserAgent.toUtf8();
    // libcurl keeps the pointers to this list and to `transfer` instead of copying them, so both
    // must outlive curl_easy_perform.
    curl_slist *headers = nullptr;
    if (request.Reload) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    TTransfer transfer;
    transfer.request = &request;

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Proxies come from the environment (http_proxy, https_proxy, no_proxy);
    // a loopback address is this machine and never goes through one.
    if (IsLoopbackUrl(request.Url))
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Plain http is allowed for the first request only, where UrlRefusal has already limited it to
    // loopback hosts. A redirect must lead to https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A status of 400 or above fails the transfer, so an error page is not delivered as the body.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which is needed when transfers run on
    // worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending for a minute ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.MaxBytes));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(request.ChunkBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Despite its name this switches progress calls on; without it OnProgress would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    if (code == CURLE_OK)
        return TFetchStatus::fsComplete;
    // Covers a length announced beyond the limit, where OnWrite may not have run and `stopped` is
    // still fsComplete.
    if (code == CURLE_FILESIZE_EXCEEDED)
        return TFetchStatus::fsTooLarge;
    // A stop by a callback reaches libcurl's result only as a general write or abort error, so the
    // recorded reason is used before falling back to fsFailed.
    if (transfer.stopped != TFetchStatus::fsComplete)
        return transfer.stopped;
    return TFetchStatus::fsFailed;
}

QString FetchText(const QString &url, const std::function<bool()> &cancelled)
{
    if (cancelled && cancelled())
        return QString();
    QByteArray body;
    TFetchRequest request;
    request.Url = url;
    request.UserAgent = QStringLiteral("Check for update");
    request.MaxBytes = kFetchTextMaxBytes;
    request.ChunkBytes = 64 * 1024;
    request.Cancelled = cancelled;
    // Capturing `body` by reference works because Fetch returns only after the transfer has ended.
    request.OnData = [&body](const char *data, qsizetype size) {
        body.append(data, size);
        return true;
    };
    // A transfer cancelled midway gives its partial text just like a finished one, so callers must
    // check their own stop flag before they use it.
    switch (Fetch(request)) {
    case TFetchStatus::fsComplete:
    case TFetchStatus::fsCancelled:
        return Cp1252::ToUnicode(body);
    default:
        return QString();
    }
}
