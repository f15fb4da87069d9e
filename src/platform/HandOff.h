// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off channel between a later start and the running instance: a local
// socket in the user's runtime folder. A later start connects (which asks the
// running window to come forward) and, when it has arguments, sends one frame:
//
//   u32 length of the rest | u32 tag (666) | u32 byte length of the working
//   folder | working folder, UTF-16LE | command line, UTF-16LE, NUL-terminated
//
// all integers little-endian. The running instance answers one byte: 1 when it
// took the command line, 0 otherwise. Peers of another user, other tags and
// frames over 1 MiB are refused.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

constexpr quint32 kHandOffTag = 666;
constexpr quint32 kHandOffMaxBytes = 1u << 20;
// A connection that has not sent a whole frame by then is dropped, and no more
// than this many are open at once, so idle peers cannot use up the process's
// file descriptors.
constexpr int kHandOffIdleMs = 5000;
constexpr int kHandOffMaxConnections = 32;

// The socket path beside the instance lock.
QString HandOffSocketPath(const QString &name, const QString &folder = QString());

class THandOffServer : public QObject {
    Q_OBJECT
public:
    explicit THandOffServer(QString socketPath, QObject *parent = nullptr);
    ~THandOffServer() override;

    // Starts listening; a socket file left by a crashed instance is removed
    // first, so call this only while holding the instance lock.
    bool Listen(QString *error = nullptr);

    // Called with each accepted command line and the sender's working folder;
    // its result is the reply. May run a nested event loop.
    std::function<bool(const QString &commandLine, const QString &workingFolder)> OnCommandLine;

    // How long a connection may stay without sending a whole frame.
    void SetIdleTimeout(int milliseconds) { FIdleMs = milliseconds; }
    // Connections open right now (for tests).
    int OpenConnections() const { return FOpen; }
    bool IsListening() const { return FListenFd >= 0; }

signals:
    // A start of this user connected: bring the window forward.
    void ActivateRequested();
    // A peer of another user connected and was dropped.
    void PeerRefused();

private:
    void Accept();
    void Read(QLocalSocket *socket);
    void Close(QLocalSocket *socket);

    QString FPath;
    int FListenFd = -1;
    QSocketNotifier *FNotifier = nullptr;
    QTimer *FRetry = nullptr; // accept paused after a failure (descriptor limit)
    int FOpen = 0;
    int FIdleMs = kHandOffIdleMs;
};

// Sends `commandLine` to the running instance and waits for its reply. An
// empty command line sends no frame and only brings the window forward.
// Returns true when the running instance answered 1.
bool SendHandOff(const QString &socketPath, const QString &commandLine, const QString &workingFolder,
                 quint32 tag = kHandOffTag, int connectTimeoutMs = 3000);

// The frame for `commandLine`, as SendHandOff writes it.
QByteArray EncodeHandOffFrame(const QString &commandLine, const QString &workingFolder, quint32 tag = kHandOffTag);

enum THandOffFrameState {
    hfIncomplete, // fewer bytes than the length field promises: wait for more
    hfRefused,    // a length out of range: drop the connection
    hfRejected,   // a whole frame that is not ours (tag, folder length): answer 0
    hfCommandLine // a whole frame of ours
};
// Reads one frame from the start of `bytes` (the bytes received so far). On
// hfCommandLine fills `commandLine` and `workingFolder`; `frameBytes` is the
// whole frame's size for hfRejected and hfCommandLine.
THandOffFrameState DecodeHandOffFrame(const QByteArray &bytes, QString &commandLine, QString &workingFolder,
                                      qsizetype *frameBytes = nullptr);
