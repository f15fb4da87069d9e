// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP server on 127.0.0.1 for the update tests: it answers GET
// requests from a table of routes (path and query), one connection at a time,
// on its own thread so that code under test may block on its requests.
// Bodies can be sent slowly, in pieces, to test progress and cancelling.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

// Serves prepared replies from a worker thread to code that blocks on its HTTP requests. The
// constructor returns once run() has published its port, so Base() and Port() work at once; the
// destructor raises FStop and waits for the thread. Tests set routes and read the records from
// their own thread while Serve uses them on the worker, so FMutex guards both hashes and the
// request list, and the port and stop flag are atomic.
struct TLoopbackRoute {
    QByteArray Body;
    int Status = 200;
    QByteArray ExtraHeaders; // "Name: value\r\n" lines
    int PieceBytes = 0;      // 0: the whole body at once
    // The pause follows each piece, the last included: 1000 bytes in pieces of 100 with 20 ms take
    // at least 200 ms.
    int PieceDelayMs = 0;
};

class TLoopbackHttpServer : public QThread {
public:
    TLoopbackHttpServer()
    {
        start();
        while (FPort.load() == 0)
            QThread::msleep(2);
    }
    ~TLoopbackHttpServer() override
    {
        // A QThread must not be destroyed while it runs. An idle server sees the flag within about
        // 50 ms, the accept timeout in run().
        FStop = true;
        wait();
    }

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort.load()); }
    quint16 Port() const { return quint16(FPort.load()); }

    void SetRoute(const QByteArray &target, const TLoopbackRoute &route)
    {
        QMutexLocker lock(&FMutex);
        FRoutes.insert(target, route);
    }
    void SetRoute(const QByteArray &target, const QByteArray &body)
    {
        TLoopbackRoute route;
        route.Body = body;
        SetRoute(target, route);
    }
    // Request targets in arrival order.
    QList<QByteArray> Requests() const
    {
        QMutexLocker lock(&FMutex);
        return FRequests;
    }
    int RequestCount(const QByteArray &target) const { return int(Requests().count(target)); }
    // Bodies sent to the end.
    int Completed(const QByteArray &target) const
    {
        QMutexLocker lock(&FMutex);
        return FCompleted.value(target);
    }

protected:
    void run() override
    {
        // Created here because Qt sockets belong to the thread that makes them.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        FPort = server.serverPort();
        while (!FStop) {
            if (!server.waitForNewConnection(50))
                continue;
            QTcpSocket *socket = server.nextPendingConnection();
            Serve(socket);
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(1000);
            delete socket;
        }
    }

private:
    void Serve(QTcpSocket *socket)
    {
        QByteArray request;
        while (!request.contains("\r\n\r\n")) {
            if (!socket->waitForReadyRead(5000))
                return;
            request += socket->readAll();
        }
        // "GET /a?b=1 HTTP/1.1" gives "/a?b=1"; value(1) yields an empty target when the line has
        // no second word.
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = first.value(1);
        TLoopbackRoute route;
        bool found = false;
        {
            // The route is copied and the lock released before sending, so a slow body does not
            // block the tests' own calls.
            QMutexLocker lock(&FMutex);
            FRequests.append(target);
            found = FRoutes.contains(target);
            route = FRoutes.value(target);
        }
        if (!found) {
            route.Status = 404;
            route.Body = "not found";
        }
        // Content-Length gives the full size even for a body sent in pieces, so a client can work
        // out its progress.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + " X\r\nContent-Length: "
            + QByteArray::number(route.Body.size()) + "\r\nConnection: close\r\n" + route.ExtraHeaders + "\r\n";
        socket->write(head);
        const int piece = route.PieceBytes > 0 ? route.PieceBytes : int(qMax<qsizetype>(1, route.Body.size()));
        for (qsizetype at = 0; at < route.Body.size(); at += piece) {
            // Returning here skips the count below, so a cancelled download never shows in
            // Completed().
            if (FStop || socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->write(route.Body.mid(at, piece));
            if (!socket->waitForBytesWritten(5000) && socket->bytesToWrite() > 0)
                return;
            if (route.PieceDelayMs > 0)
                QThread::msleep(route.PieceDelayMs);
        }
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
        }
        QMutexLocker lock(&FMutex);
        // Unknown targets count too, once their 404 body has gone out.
        FCompleted[target] += 1;
    }

    std::atomic<int> FPort{0};
    std::atomic<bool> FStop{false};
    mutable QMutex FMutex;
    QHash<QByteArray, TLoopbackRoute> FRoutes;
    QList<QByteArray> FRequests;
    QHash<QByteArray, int> FCompleted;
};
