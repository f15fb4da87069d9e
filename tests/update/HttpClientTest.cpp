// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client's address rules and limits, against a server on loopback.
#include "update/HttpClient.h"

#include "../support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// UrlRefusal returns the reason as text, so an empty string means the address may be fetched; the
// table compares that emptiness with `allowed`.
TEST(HttpClient, OnlyHttpsOrLoopbackHttp)
{
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://www.brimzel.org/update/getinfo.php?infosver=brimzel", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.1.2.3/x", true},
        {"http://localhost:1/x", true},
        {"http://[::1]:8080/x", true},
        {"http://www.brimzel.org/update/getinfo.php", false},
        {"http://127.0.0.1.example.com/x", false},
        {"http://10.0.0.1/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"nothing", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UrlRefusal(QString::fromLatin1(c.url)).isEmpty(), c.allowed);
    }
    TFetchRequest request;
    request.Url = QStringLiteral("http://www.brimzel.org/update/getinfo.php?infosver=brimzel");
    // Fetch applies the rule itself, so a caller that has not asked UrlRefusal first is still
    // refused.
    EXPECT_EQ(Fetch(request), TFetchStatus::fsRefused);
}

TEST(HttpClient, FetchTextAndItsLimits)
{
    TLoopbackHttpServer server;
    server.SetRoute("/ok", "1.0.4.281\r\n");
    // Replies up to 1 MiB are read whole (long release notes); one byte more is refused.
    server.SetRoute("/big", QByteArray(kFetchTextMaxBytes + 1, 'x'));
    server.SetRoute("/limit", QByteArray(kFetchTextMaxBytes, 'y'));
    // A lone E9 byte is not valid UTF-8; in Windows-1252 it is the accented e expected below.
    server.SetRoute("/cp1252", "caf\xE9");
    TLoopbackRoute redirect;
    redirect.Status = 302;
    // The redirect leads to a route that would answer normally, so an empty result can come only
    // from refusing to follow it.
    redirect.ExtraHeaders = "Location: " + server.Base().toLatin1() + "/ok\r\n";
    server.SetRoute("/redirect", redirect);
    TLoopbackRoute missing;
    missing.Status = 404;
    // The 404 carries a well-formed version, so a client that ignored the status would return it
    // and fail the test.
    missing.Body = "1.0.4.281";
    server.SetRoute("/missing", missing);

    const QString base = server.Base();
    EXPECT_EQ(FetchText(base + QStringLiteral("/ok")), QStringLiteral("1.0.4.281\r\n"));
    EXPECT_EQ(kFetchTextMaxBytes, 1024 * 1024);
    EXPECT_EQ(FetchText(base + QStringLiteral("/limit")), QString(kFetchTextMaxBytes, QLatin1Char('y')));
    EXPECT_EQ(FetchText(base + QStringLiteral("/big")), QString());
    EXPECT_EQ(FetchText(base + QStringLiteral("/cp1252")), QStringLiteral("caf\u00E9"));
    // Redirects go to https only, never to plain http.
    EXPECT_EQ(FetchText(base + QStringLiteral("/redirect")), QString());
    // The one request is the direct fetch above. A followed redirect would make it 2.
    EXPECT_EQ(server.RequestCount("/ok"), 1);
    EXPECT_EQ(FetchText(base + QStringLiteral("/missing")), QString());
    // A stop requested before the transfer returns nothing.
    EXPECT_EQ(FetchText(base + QStringLiteral("/ok"), [] { return true; }), QString());
}

// FetchText blocks until the reply is in, so it runs on a second thread while this one plays the
// server with blocking socket calls.
TEST(HttpClient, UserAgentAndFreshCopies)
{
    // The server echoes nothing; check what curl sends with a raw listener.
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which serverPort() then gives for the URL.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/update/getinfo.php?infosver=brimzel").arg(listener.serverPort());
    QByteArray request;
    std::thread client([&] { FetchText(url); });
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QTcpSocket *socket = listener.nextPendingConnection();
    // The header can arrive in pieces, so reading goes on until the blank line that ends it, or
    // until 5 s pass without data.
    while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
        request += socket->readAll();
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->waitForBytesWritten(1000);
    socket->disconnectFromHost();
    // The thread uses `url` by reference, so it has to end before this function does.
    client.join();
    EXPECT_TRUE(request.startsWith("GET /update/getinfo.php?infosver=brimzel HTTP/1.1\r\n"));
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Check for update\r\n"));
    EXPECT_TRUE(request.contains("\r\nCache-Control: no-cache\r\n"));
    EXPECT_FALSE(request.contains("Cookie"));
}

} // namespace
