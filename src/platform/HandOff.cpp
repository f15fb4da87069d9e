#include "platform/HandOff.h"

#include "platform/InstanceLock.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QVariant>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

void AppendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray Utf16Le(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out.append(char(u & 0xFF));
        out.append(char(u >> 8));
    }
    return out;
}

QString FromUtf16Le(const char *data, qsizetype bytes)
{
    QString out;
    out.reserve(bytes / 2);
    for (qsizetype i = 0; i + 1 < bytes; i += 2) {
        const char16_t u = char16_t(quint8(data[i]) | (quint8(data[i + 1]) << 8));
        if (u == 0)
            break; // the command line ends at its NUL
        out.append(QChar(u));
    }
    return out;
}

bool PeerIsThisUser(const QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

QString HandOffSocketPath(const QString &name, const QString &folder)
{
    return TInstanceLock(name, folder).Folder() + QLatin1Char('/') + name + QStringLiteral(".socket");
}

QByteArray EncodeHandOffFrame(const QString &commandLine, const QString &workingFolder, quint32 tag)
{
    const QByteArray folder = Utf16Le(workingFolder);
    QByteArray line = Utf16Le(commandLine);
    line.append('\0').append('\0');
    QByteArray body;
    AppendU32(body, tag);
    AppendU32(body, quint32(folder.size()));
    body += folder;
    body += line;
    QByteArray frame;
    AppendU32(frame, quint32(body.size()));
    return frame + body;
}

THandOffServer::THandOffServer(QString socketPath, QObject *parent) : QObject(parent), FPath(std::move(socketPath)) {}

THandOffServer::~THandOffServer() = default;

bool THandOffServer::Listen(QString *error)
{
    QLocalServer::removeServer(FPath);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(FPath)) {
        if (error)
            *error = FServer->errorString();
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &THandOffServer::Accept);
    return true;
}

void THandOffServer::Accept()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket)) {
            socket->abort();
            emit PeerRefused();
            continue;
        }
        emit ActivateRequested();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }
}

void THandOffServer::Read(QLocalSocket *socket)
{
    if (socket->property("handled").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    const QByteArray head = socket->peek(4);
    const quint32 length = qFromLittleEndian<quint32>(head.constData());
    if (length < 8 || length > kHandOffMaxBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(length) + 4)
        return;
    socket->setProperty("handled", true);
    socket->read(4);
    const QByteArray body = socket->read(length);
    const quint32 tag = qFromLittleEndian<quint32>(body.constData());
    const quint32 folderBytes = qFromLittleEndian<quint32>(body.constData() + 4);
    bool taken = false;
    if (tag == kHandOffTag && folderBytes <= length - 8 && folderBytes % 2 == 0) {
        const QString folder = FromUtf16Le(body.constData() + 8, folderBytes);
        const QString line = FromUtf16Le(body.constData() + 8 + folderBytes, qsizetype(length - 8 - folderBytes));
        if (OnCommandLine)
            taken = OnCommandLine(line, folder);
    }
    // The handler may have run a nested event loop; the peer may be gone.
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(taken ? "\x01" : "\x00", 1);
        socket->flush();
        socket->disconnectFromServer();
    }
}

bool SendHandOff(const QString &socketPath, const QString &commandLine, const QString &workingFolder, quint32 tag,
                 int connectTimeoutMs)
{
    QLocalSocket socket;
    // The running instance may still be starting: retry for a moment.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500))
            break;
        if (timer.elapsed() > connectTimeoutMs)
            return false;
        QThread::msleep(100);
    }
    if (commandLine.isEmpty()) {
        socket.disconnectFromServer();
        return false;
    }
    socket.write(EncodeHandOffFrame(commandLine, workingFolder, tag));
    if (!socket.waitForBytesWritten(5000))
        return false;
    // The running instance answers when it has handled the command line,
    // which can include a whole run: wait as long as the connection lives.
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() < 1)
            return false;
        socket.waitForReadyRead(1000);
    }
    char reply = 0;
    socket.getChar(&reply);
    return reply == 1;
}
