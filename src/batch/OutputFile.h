// An output file written beside its final name and moved into place only when
// complete: a failed or abandoned write never leaves a partial file, and a
// file already at the target is untouched until the new one replaces it.
#pragma once

#include <QString>
#include <functional>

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

    // Renames the temporary file onto the target in one step, replacing a
    // file of that name. Throws EBrimzel "<target>: <system reason>" on
    // failure. Does nothing for an empty output or a second call.
    void Commit();

    bool IsEmpty() const { return FTemporaryPath.isEmpty(); }
    const QString &TemporaryPath() const { return FTemporaryPath; }
    const QString &TargetPath() const { return FTargetPath; }

private:
    void Discard() noexcept;

    QString FTemporaryPath;
    QString FTargetPath;
};

// Creates a fresh, uniquely named temporary file in the folder of
// `targetPath` and lets `write` fill it by path. An error from `write` (its
// texts naming the temporary path are rewritten to name the target) or from
// creating the file removes the temporary file and propagates. A file that
// already exists at the target must be writable, as if it were overwritten
// in place, and its permissions carry over to the new file.
TPendingOutput WriteToTemporary(const QString &targetPath, const std::function<void(const QString &)> &write);
