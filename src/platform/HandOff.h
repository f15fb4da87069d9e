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

class QLocalServer;
class QLocalSocket;

constexpr quint32 kHandOffTag = 666;
constexpr quint32 kHandOffMaxBytes = 1u << 20;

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

signals:
    // A start of this user connected: bring the window forward.
    void ActivateRequested();
    // A peer of another user connected and was dropped.
    void PeerRefused();

private:
    void Accept();
    void Read(QLocalSocket *socket);

    QString FPath;
    QLocalServer *FServer = nullptr;
};

// Sends `commandLine` to the running instance and waits for its reply. An
// empty command line sends no frame and only brings the window forward.
// Returns true when the running instance answered 1.
bool SendHandOff(const QString &socketPath, const QString &commandLine, const QString &workingFolder,
                 quint32 tag = kHandOffTag, int connectTimeoutMs = 3000);

// The frame for `commandLine`, as SendHandOff writes it.
QByteArray EncodeHandOffFrame(const QString &commandLine, const QString &workingFolder, quint32 tag = kHandOffTag);
