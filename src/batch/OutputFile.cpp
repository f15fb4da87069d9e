// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/OutputFile.h"

#include "common/Error.h"
#include "common/FileNames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

// Same form as the codecs' file errors: the path, then the system's reason.
[[noreturn]] void ThrowFileError(const QString &path, int error)
{
    throw EBrimzel(QStringLiteral("%1: %2").arg(path, qt_error_string(error)));
}

QString RandomSuffix()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    QString suffix;
    for (int i = 0; i < 8; ++i)
        suffix += QLatin1Char(kChars[rng() % (sizeof kChars - 1)]);
    return suffix;
}

// The temporary files this process owns, in a fixed table a signal handler
// can walk: a slot is claimed by swapping its state from free to writing,
// filled, then published; the handler only reads published slots.
constexpr int kSlots = 256;
enum TSlotState { ssFree, ssWriting, ssPublished };
struct TTemporarySlot {
    std::atomic<int> State{ssFree};
    char Path[PATH_MAX] = {};
};
// All zeros, so the table needs no start-up code: its megabyte of pages is
// only touched by the slots a run uses.
constinit TTemporarySlot gSlots[kSlots];

// Threads between listing a temporary file and having filled it: a writer
// opens the file again by name, so one that ran on after the clean-up could
// bring a removed file back. Once the process is going down, none enters.
std::atomic<int> gWritersInside{0};
std::atomic<bool> gGoingDown{false};

class TWriterGate {
public:
    explicit TWriterGate(const QString &targetPath)
    {
        gWritersInside.fetch_add(1);
        if (gGoingDown.load()) {
            gWritersInside.fetch_sub(1);
            ThrowFileError(targetPath, EINTR);
        }
    }
    ~TWriterGate() { gWritersInside.fetch_sub(1); }
    TWriterGate(const TWriterGate &) = delete;
    TWriterGate &operator=(const TWriterGate &) = delete;
};

// Lists a temporary file; returns its slot for Untrack, or -1 when the path
// is too long or every slot is taken (the file is then not removed on a
// signal). Only the claiming thread writes a slot's path, and nothing but
// the clean-up reads it, so listing needs no lock.
int Track(const QString &path) noexcept
{
    const QByteArray native = EncodeFileName(path);
    if (std::size_t(native.size()) >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        TTemporarySlot &slot = gSlots[i];
        int expected = ssFree;
        if (slot.State.compare_exchange_strong(expected, ssWriting)) {
            std::memcpy(slot.Path, native.constData(), std::size_t(native.size()) + 1);
            slot.State.store(ssPublished);
            return i;
        }
    }
    return -1;
}

void Untrack(int slot) noexcept
{
    if (slot >= 0 && slot < kSlots)
        gSlots[slot].State.store(ssFree);
}

// ".<name>.<pid>-<8 of [A-Za-z0-9]>.tmp"
const QRegularExpression &TemporaryPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.([0-9]+)-[A-Za-z0-9]{8}\\.tmp$"));
    return pattern;
}

} // namespace

void RemoveOwnTemporaries() noexcept
{
    gGoingDown.store(true);
    // Writers still filling a file finish first, for a moment at most (the
    // thread running this may itself be one of them).
    for (int i = 0; i < 200 && gWritersInside.load() > 0; ++i) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    for (TTemporarySlot &slot : gSlots) {
        if (slot.State.load() == ssPublished)
            ::unlink(slot.Path);
    }
}

int RemoveStaleTemporaries(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = TemporaryPattern().match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const long pid = match.captured(1).toLong(&ok);
        if (!ok || pid <= 0 || pid > INT_MAX)
            continue;
        // A process that still runs (or that we may not signal) may own it.
        if (pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray native = EncodeFileName(dir.filePath(name));
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

void SyncFileData(const QString &path, const QString &reportAs)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ThrowFileError(reportAs, errno);
    const int result = ::fdatasync(fd);
    const int error = errno;
    ::close(fd);
    // File systems that cannot sync (EINVAL) have nothing more to write.
    if (result != 0 && error != EINVAL)
        ThrowFileError(reportAs, error);
}

TPendingOutput::TPendingOutput(QString temporaryPath, QString targetPath)
    : FTemporaryPath(std::move(temporaryPath)), FTargetPath(std::move(targetPath))
{
    if (!FTemporaryPath.isEmpty())
        FSlot = Track(FTemporaryPath);
}

TPendingOutput::TPendingOutput(TPendingOutput &&other) noexcept
    : FTemporaryPath(std::move(other.FTemporaryPath)), FTargetPath(std::move(other.FTargetPath)), FSlot(other.FSlot)
{
    other.FTemporaryPath.clear();
    other.FSlot = -1;
}

TPendingOutput &TPendingOutput::operator=(TPendingOutput &&other) noexcept
{
    if (this != &other) {
        Discard();
        FTemporaryPath = std::move(other.FTemporaryPath);
        FTargetPath = std::move(other.FTargetPath);
        FSlot = other.FSlot;
        other.FTemporaryPath.clear();
        other.FSlot = -1;
    }
    return *this;
}

TPendingOutput::~TPendingOutput() { Discard(); }

void TPendingOutput::Discard() noexcept
{
    if (FTemporaryPath.isEmpty())
        return;
    ::unlink(EncodeFileName(FTemporaryPath).constData());
    Untrack(FSlot);
    FSlot = -1;
    FTemporaryPath.clear();
}

bool TPendingOutput::Commit(TCommitMode mode)
{
    if (FTemporaryPath.isEmpty())
        return false;
    // The data reaches the disk before the name does: after a crash the
    // target holds the old file or the whole new one, never an empty one.
    SyncFileData(FTemporaryPath, FTargetPath);
    const QByteArray from = EncodeFileName(FTemporaryPath);
    const QByteArray to = EncodeFileName(FTargetPath);
    if (mode == cmKeepExisting) {
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link fails just the same
            // when the name is taken.
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
        if (result != 0) {
            if (errno == EEXIST) {
                Discard();
                return false;
            }
            ThrowFileError(FTargetPath, errno);
        }
    } else if (std::rename(from.constData(), to.constData()) != 0) {
        ThrowFileError(FTargetPath, errno);
    }
    Untrack(FSlot);
    FSlot = -1;
    FTemporaryPath.clear();
    return true;
}

namespace {

// Makes a fresh, uniquely named temporary file beside `targetPath` (see
// WriteToTemporary) and hands it back listed in its output, with the open
// descriptor for the caller to fill and close.
TPendingOutput CreateTemporary(const QString &targetPath, int &fd)
{
    const QByteArray target = EncodeFileName(targetPath);
    // Writing in place would fail on a file we may not write; so does this.
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    if (replacing && ::access(target.constData(), W_OK) != 0)
        ThrowFileError(targetPath, errno);

    // A hidden name beside the target, so the rename stays on one file system.
    const QFileInfo info(targetPath);
    const QString prefix = info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1Char('.');
    QString temporary;
    fd = -1;
    int listed = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = prefix + QString::number(::getpid()) + QLatin1Char('-') + RandomSuffix() + QLatin1String(".tmp");
        // Listed before it exists: a fatal signal arriving the moment after
        // the file is made still finds it.
        listed = Track(temporary);
        fd = ::open(EncodeFileName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            Untrack(listed);
            if (error != EEXIST || attempt == 100)
                ThrowFileError(targetPath, error);
        }
    }
    if (replacing)
        ::fchmod(fd, existing.st_mode & 0777);

    // The output lists the file in a slot of its own before this listing
    // goes, so the file is never off the list.
    TPendingOutput output(temporary, targetPath);
    Untrack(listed);
    return output;
}

} // namespace

TPendingOutput WriteToTemporary(const QString &targetPath, const std::function<void(const QString &)> &write)
{
    const TWriterGate gate(targetPath);
    int fd = -1;
    TPendingOutput output = CreateTemporary(targetPath, fd);
    ::close(fd);
    const QString temporary = output.TemporaryPath();
    try {
        write(temporary);
    } catch (const EBrimzel &e) {
        QString text = e.text();
        text.replace(temporary, targetPath);
        throw EBrimzel(text);
    }
    return output;
}

TPendingOutput WriteBytesToTemporary(const QString &targetPath, const std::uint8_t *data, std::size_t size)
{
    const TWriterGate gate(targetPath);
    int fd = -1;
    TPendingOutput output = CreateTemporary(targetPath, fd);
    const auto fail = [&](int error) {
        ::close(fd);
        ThrowFileError(targetPath, error);
    };
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, std::min<std::size_t>(size - done, std::size_t(1) << 30));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (written == 0)
            fail(EIO);
        done += std::size_t(written);
    }
    // What the file holds now is what was produced, all of it on the disk.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno);
    if (std::uint64_t(st.st_size) != std::uint64_t(size))
        fail(EIO);
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        fail(errno);
    if (::close(fd) != 0)
        ThrowFileError(targetPath, errno);
    return output;
}
