// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG row reader that runs decode their photos with (the jpeg target
// covers the whole-image decoder): the header, the decoding scale chosen from
// the stored size as the fast mode does (the scale is a function of the size,
// so inputs reach every scale), and the rows in blocks as the resampler takes
// them. The reader reads files: the bytes are written to one in the working
// folder, which fuzz/run-campaign.sh makes a scratch one.
#include "FuzzTarget.h"

#include "imaging/Codecs.h"
#include "imaging/DecodeBudget.h"

#include <QFile>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool limited = [] {
        SetMaxImagePixels(1'000'000);
        return true;
    }();
    (void)limited;
    static const QString path = QStringLiteral("fuzz-rows.jpg");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    Refusable([&] {
        TJpegRowReader reader(path, [](int width, int height) { return 1 + (width + height) % 8; });
        if (reader.Width() <= 0 || reader.Height() <= 0)
            return;
        constexpr int kBlock = 16;
        const std::size_t rowBytes = RowBytes(reader.Width(), reader.Format());
        std::vector<std::uint8_t> buffer(rowBytes * kBlock);
        std::uint8_t *rows[kBlock];
        for (int r = 0; r < kBlock; ++r)
            rows[r] = buffer.data() + rowBytes * std::size_t(r);
        while (reader.RowsRead() < reader.Height()) {
            const int before = reader.RowsRead();
            reader.ReadRows(rows, std::min(kBlock, reader.Height() - before));
            if (reader.RowsRead() <= before) // a reader that stops giving rows must say why
                __builtin_trap();
        }
    });
    return 0;
}
