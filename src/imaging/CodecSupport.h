// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers the file codecs share: reading and writing whole files with the
// system's error text, the imaging layer's own error texts, and bounds-checked
// little-endian field access for the decoders of outside bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// The whole file at `path`. Throws EBrimzel "<path>: <system reason>" when the
// file cannot be opened or read.
QByteArray ReadCodecFile(const QString &path);
// At most `count` bytes from the start of the file at `path`, with the same
// checks and errors as ReadCodecFile.
QByteArray ReadCodecFileHead(const QString &path, std::size_t count);
// Creates or truncates `path` and writes `size` bytes. Same error form.
void WriteCodecFile(const QString &path, const void *data, std::size_t size);

// The current (possibly translated) text of an imaging message, "@EnMsg.<name>".
QString CodecText(const char *name);
[[noreturn]] void ThrowCodecError(const char *name);

// Read-only view of outside bytes. Every accessor checks the range first and
// throws the decoder's message (`FErrorName`) when it runs off the end, so a
// truncated file always gives the same error.
class TByteView {
public:
    TByteView(const std::uint8_t *data, std::size_t size, const char *errorName)
        : FData(data), FSize(size), FErrorName(errorName) {}
    explicit TByteView(const QByteArray &bytes, const char *errorName)
        : TByteView(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                    std::size_t(bytes.size()), errorName) {}

    std::size_t Size() const { return FSize; }
    const std::uint8_t *Data() const { return FData; }
    bool Has(std::size_t offset, std::size_t count) const
    {
        return offset <= FSize && count <= FSize - offset;
    }
    // Throws unless [offset, offset + count) lies inside the view.
    void Need(std::size_t offset, std::size_t count) const
    {
        if (!Has(offset, count))
            Fail();
    }
    const std::uint8_t *At(std::size_t offset, std::size_t count) const
    {
        Need(offset, count);
        return FData + offset;
    }
    std::uint8_t U8(std::size_t offset) const { return *At(offset, 1); }
    std::uint16_t U16(std::size_t offset) const
    {
        const std::uint8_t *p = At(offset, 2);
        return std::uint16_t(p[0] | (p[1] << 8));
    }
    std::uint32_t U32(std::size_t offset) const
    {
        const std::uint8_t *p = At(offset, 4);
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
            | (std::uint32_t(p[3]) << 24);
    }
    std::int32_t I32(std::size_t offset) const { return std::int32_t(U32(offset)); }
    // A sub-view of [offset, offset + count), failing with the same message.
    TByteView Sub(std::size_t offset, std::size_t count) const
    {
        return TByteView(At(offset, count), count, FErrorName);
    }
    [[noreturn]] void Fail() const { ThrowCodecError(FErrorName); }

private:
    const std::uint8_t *FData;
    std::size_t FSize;
    const char *FErrorName;
};
