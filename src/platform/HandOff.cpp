// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HandOff.h"

#include "platform/InstanceLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Carries a later start's command line to the running instance over a Unix socket and brings back
// a one-byte answer. SendHandOff connects, writes one encoded frame and blocks until the answer or
// the end of the connection. On the other side Listen sets up the socket, its notifier runs
// Accept, and an accepted peer gets a QLocalSocket whose data goes through Read and the frame
// decoder to OnCommandLine. FOpen counts the live sockets, and the property "handled" marks one
// whose frame has been taken.
void AppendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Low byte first whatever the host's byte order: U+20AC becomes AC 20.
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

bool PeerIsThisUser(int fd)
{
    // The kernel records these credentials at connect, so they do not depend on anything the peer
    // sends.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

// The temporary TInstanceLock only resolves the folder; constructing it opens no file and takes no
// lock.
QString HandOffSocketPath(const QString &name, const QString &folder)
{
    // Never a path at the file system's root: no folder, no socket.
    const QString lockFolder = TInstanceLock(name, folder).Folder();
    if (lockFolder.isEmpty())
        return QString();
    return lockFolder + QLatin1Char('/') + name + QStringLiteral(".socket");
}

// Example: the folder "/a" is 4 bytes and the command line "x" with its NUL is 4, so the body is 4
// + 4 + 4 + 4 = 16 bytes and the frame 20.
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

THandOffFrameState DecodeHandOffFrame(const QByteArray &bytes, QString &commandLine, QString &workingFolder,
                                      qsizetype *frameBytes)
{
    if (bytes.size() < 4)
        return hfIncomplete;
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData());
    // Checked before waiting for the rest, so an out-of-range length is refused at once. The
    // minimum of 8 covers the tag and the folder length and keeps the unsigned `length - 8` below
    // from wrapping.
    if (length < 8 || length > kHandOffMaxBytes)
        return hfRefused;
    if (bytes.size() - 4 < qsizetype(length))
        return hfIncomplete;
    if (frameBytes)
        *frameBytes = qsizetype(length) + 4;
    const char *body = bytes.constData() + 4;
    const quint32 tag = qFromLittleEndian<quint32>(body);
    const quint32 folderBytes = qFromLittleEndian<quint32>(body + 4);
    // In a body of 16 the folder may take at most 8 bytes; if it takes 4, the command line gets 16
    // - 8 - 4 = 4. An odd count would split a UTF-16 unit.
    if (tag != kHandOffTag || folderBytes > length - 8 || folderBytes % 2 != 0)
        return hfRejected;
    workingFolder = FromUtf16Le(body + 8, folderBytes);
    commandLine = FromUtf16Le(body + 8 + folderBytes, qsizetype(length - 8 - folderBytes));
    return hfCommandLine;
}

THandOffServer::THandOffServer(QString socketPath, QObject *parent) : QObject(parent), FPath(std::move(socketPath)) {}

THandOffServer::~THandOffServer()
{
    // FListenFd is set only when Listen succeeds, so a server that never listened does not unlink
    // a socket file belonging to another.
    if (FListenFd >= 0) {
        ::close(FListenFd);
        ::unlink(QFile::encodeName(FPath).constData());
    }
}

// The listening socket is our own rather than QLocalServer's: QLocalServer
// stops listening for good when one accept() fails (as it does at the
// descriptor limit), and the instance could then never be reached again.
bool THandOffServer::Listen(QString *error)
{
    auto fail = [error](const QString &what) {
        if (error)
            *error = what;
        return false;
    };
    const QByteArray native = QFile::encodeName(FPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || std::size_t(native.size()) >= sizeof address.sun_path)
        return fail(QStringLiteral("%1: socket path too long").arg(FPath));
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    // Non-blocking, because Accept loops until accept4 reports EAGAIN and would otherwise hang the
    // event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    ::unlink(native.constData()); // left by an instance that crashed
    // Nobody can connect before listen, so the 0600 mode is in place when the first peer arrives.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::chmod(native.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return fail(QStringLiteral("%1: %2").arg(FPath, reason));
    }
    FListenFd = fd;
    FNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &THandOffServer::Accept);
    FRetry = new QTimer(this);
    FRetry->setSingleShot(true);
    FRetry->setInterval(200);
    connect(FRetry, &QTimer::timeout, this, [this] {
        FNotifier->setEnabled(true);
        Accept();
    });
    return true;
}

void THandOffServer::Accept()
{
    for (;;) {
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the pending peer stays in the
                // queue and is tried again in a moment; the server stays up.
                FNotifier->setEnabled(false);
                FRetry->start();
            }
            return;
        }
        if (!PeerIsThisUser(fd)) {
            ::close(fd);
            emit PeerRefused();
            continue;
        }
        if (FOpen >= kHandOffMaxConnections) {
            ::close(fd); // the peer sees the connection closed and may try again
            continue;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            delete socket;
            continue;
        }
        ++FOpen;
        // Counted down on destruction, not on disconnect, so a socket waiting for deleteLater
        // still takes one of the places.
        connect(socket, &QObject::destroyed, this, [this] { --FOpen; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context the timer dies with it. A handled one is spared, since its
        // command may run longer than the idle time.
        QTimer::singleShot(FIdleMs, socket, [this, socket] {
            if (!socket->property("handled").toBool())
                Close(socket);
        });
        // Sent before any frame is read: connecting alone is the request to come forward.
        emit ActivateRequested();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }
}

void THandOffServer::Close(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

void THandOffServer::Read(QLocalSocket *socket)
{
    if (socket->property("handled").toBool())
        return;
    QString line;
    QString folder;
    qsizetype frameBytes = 0;
    // Peeking leaves a partial frame in the socket's buffer for the next readyRead. The limit is
    // the largest body plus its 4-byte length.
    const THandOffFrameState frame = DecodeHandOffFrame(socket->peek(qint64(kHandOffMaxBytes) + 4), line, folder,
                                                        &frameBytes);
    if (frame == hfIncomplete)
        return;
    if (frame == hfRefused) {
        Close(socket);
        return;
    }
    socket->setProperty("handled", true);
    socket->read(frameBytes);
    // Stays false for a rejected frame or when no handler is set, and the peer is then answered 0.
    bool taken = false;
    if (frame == hfCommandLine && OnCommandLine)
        taken = OnCommandLine(line, folder);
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
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    // The running instance may still be starting: retry for a moment.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500))
            break;
        // Tested after an attempt, so even a timeout of 0 tries at least once.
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
        // The peer closes right after answering, so the byte may already be buffered when the
        // state has changed; hence the second look at bytesAvailable.
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() < 1)
            return false;
        socket.waitForReadyRead(1000);
    }
    char reply = 0;
    socket.getChar(&reply);
    return reply == 1;
}
