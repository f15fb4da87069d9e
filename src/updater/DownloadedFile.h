// SPDX-License-Identifier: GPL-3.0-or-later
// The new program file from the moment it is downloaded (or taken over from
// an earlier attempt) until it is installed, held open under a name only this
// process knows. The bytes whose digest is checked are then the bytes that are
// installed, whatever another updater does meanwhile with the download's
// public name (TConf::NewApp).
//
// The object owns its descriptor and its private file: whatever is not
// installed or kept is removed when it goes. It holds a lock on the file for
// as long as it has it open, so a file whose updater ended without removing
// it can be told from one in use.
#pragma once

#include <QString>

class TDownloadedFile {
public:
    TDownloadedFile() = default;
    ~TDownloadedFile();
    TDownloadedFile(TDownloadedFile &&other) noexcept;
    TDownloadedFile &operator=(TDownloadedFile &&other) noexcept;
    TDownloadedFile(const TDownloadedFile &) = delete;
    TDownloadedFile &operator=(const TDownloadedFile &) = delete;

    // A new, empty private file beside `publicPath` ("<publicPath>-XXXXXX",
    // mode 0600), open for writing. On failure the result is closed and
    // `error` holds the system's reason.
    static TDownloadedFile Create(const QString &publicPath, QString *error = nullptr);
    // Takes over a regular file at `publicPath` (a download an earlier attempt
    // kept): it is moved to a private name before anything reads it. Closed
    // when there is none.
    static TDownloadedFile TakeOver(const QString &publicPath);

    // Removes the private files beside `publicPath` that no updater holds
    // any more (one ended in the middle of a download) and that are older
    // than a minute; returns how many went.
    static int RemoveAbandoned(const QString &publicPath);

    bool IsOpen() const { return FFd >= 0; }
    int Descriptor() const { return FFd; }
    QString PrivatePath() const { return FPrivate; }

    // Appends; false with errno set when the bytes cannot all be written.
    bool Write(const char *data, qsizetype size);
    // MD5 of the held bytes as 32 upper-case hexadecimal digits; empty when
    // they cannot be read.
    QString Md5Hex() const;

    // Replaces `target` by exactly the held file (ReplaceFileAtomically).
    // On success the object is closed; on failure it still holds the file.
    bool InstallOnto(const QString &target, QString *error = nullptr);
    // Back under the public name, for a later attempt; then closed.
    void Keep();
    // Removes the private file; then closed.
    void Discard();

private:
    void Close();

    int FFd = -1;
    QString FPrivate;
    QString FPublic;
};
