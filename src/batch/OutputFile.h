// SPDX-License-Identifier: GPL-3.0-or-later
// An output file written beside its final name and moved into place only when
// complete: a failed or abandoned write never leaves a partial file, and a
// file already at the target is untouched until the new one replaces it.
//
// Temporary files are named ".<target name>.<pid>-<8 random>.tmp". The process
// keeps a table of the ones it owns so that a fatal signal can remove them
// (RemoveOwnTemporaries), and a later run removes the ones whose process is
// gone (RemoveStaleTemporaries).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

enum TCommitMode {
    cmReplace,     // a file at the target is replaced
    cmKeepExisting // a file that appeared at the target in the meantime stays
};

// A finished temporary file waiting to be renamed onto its target. Owns the
// temporary file: destroying an uncommitted output removes it. Move-only.
class TPendingOutput {
public:
    TPendingOutput() = default; // nothing to commit
    TPendingOutput(QString temporaryPath, QString targetPath);
    TPendingOutput(TPendingOutput &&other) noexcept;
    TPendingOutput &operator=(TPendingOutput &&other) noexcept;
    TPendingOutput(const TPendingOutput &) = delete;
    TPendingOutput &operator=(const TPendingOutput &) = delete;
    ~TPendingOutput();

    // Flushes the temporary file to the disk (fdatasync) and renames it onto
    // the target in one step. With cmKeepExisting a file already at the
    // target is never replaced: the output is dropped and Commit returns
    // false. Throws EBrimzel "<target>: <system reason>" on failure (a failed
    // flush included). Does nothing for an empty output or a second call.
    bool Commit(TCommitMode mode = cmReplace);

    bool IsEmpty() const { return FTemporaryPath.isEmpty(); }
    const QString &TemporaryPath() const { return FTemporaryPath; }
    const QString &TargetPath() const { return FTargetPath; }

private:
    void Discard() noexcept;

    QString FTemporaryPath;
    QString FTargetPath;
    int FSlot = -1; // where the temporary file is listed for the clean-up on a signal
};

// Creates a fresh, uniquely named temporary file in the folder of
// `targetPath` and lets `write` fill it by path. An error from `write` (its
// texts naming the temporary path are rewritten to name the target) or from
// creating the file removes the temporary file and propagates. A file that
// already exists at the target must be writable, as if it were overwritten
// in place, and its permissions carry over to the new file.
TPendingOutput WriteToTemporary(const QString &targetPath, const std::function<void(const QString &)> &write);

// Creates the temporary file as WriteToTemporary does and writes `size`
// bytes into it. Every write is checked, the file must then hold exactly what
// was written, and the data reaches the disk before this returns; a failure
// (a full disk: "<target>: No space left on device") removes the temporary
// file and throws EBrimzel "<target>: <system reason>".
TPendingOutput WriteBytesToTemporary(const QString &targetPath, const std::uint8_t *data, std::size_t size);

// fdatasync of the file at `path`; throws EBrimzel "<reportAs>: <reason>".
void SyncFileData(const QString &path, const QString &reportAs);

// Removes, in `folder`, the temporary files of our naming pattern that belong
// to this user and whose process no longer runs. Returns how many went.
int RemoveStaleTemporaries(const QString &folder);

// Removes every temporary file this process owns, for a process about to end:
// from then on no temporary file is made (WriteToTemporary fails), and writes
// in progress get up to 0.2 s to finish first so that none brings its file
// back. Safe to call from a signal handler (no allocation, no locks).
void RemoveOwnTemporaries() noexcept;
