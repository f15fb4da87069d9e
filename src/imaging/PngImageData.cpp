// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/PngImageData.h"

#include "imaging/CancelCheck.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// One pass of the image: every DX-th pixel from X0 on, on every DY-th row from Y0 on.
struct TPass {
    int X0, Y0, DX, DY;
};
constexpr TPass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr TPass kWhole = {0, 0, 1, 1};

// IDAT chunks are cut at this size, as libpng cuts them.
constexpr std::size_t kIdatSize = 8192;

void PutU32(std::uint8_t *at, std::uint32_t v)
{
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

// How far a filtered byte is from zero, the byte read as signed.
inline unsigned Distance(std::uint8_t v)
{
    return v < 128 ? v : 256u - v;
}

// The five filters of one row, and the choice libpng makes among them: the
// least sum of distances, the earlier filter on a tie. `prev` is the row
// above in the same pass (zeros on its first row). Writes the filter byte
// and the filtered row to `out`.
void FilterAdaptive(const std::uint8_t *__restrict row, const std::uint8_t *__restrict prev, std::size_t n,
                    std::size_t bpp, std::uint8_t *__restrict out, std::uint8_t *__restrict scratch)
{
    std::uint8_t *__restrict sub = scratch;
    std::uint8_t *__restrict up = scratch + n;
    std::uint8_t *__restrict avg = scratch + 2 * n;
    std::uint8_t *__restrict paeth = scratch + 3 * n;
    unsigned sums[5] = {};
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) {
        sub[i] = row[i];
        up[i] = std::uint8_t(row[i] - prev[i]);
        avg[i] = std::uint8_t(row[i] - (prev[i] >> 1));
        paeth[i] = std::uint8_t(row[i] - prev[i]);
    }
    for (std::size_t i = head; i < n; ++i) {
        const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
        sub[i] = std::uint8_t(row[i] - a);
        up[i] = std::uint8_t(row[i] - b);
        avg[i] = std::uint8_t(row[i] - ((a + b) >> 1));
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
        paeth[i] = std::uint8_t(row[i] - predicted);
    }
    for (std::size_t i = 0; i < n; ++i) {
        sums[0] += Distance(row[i]);
        sums[1] += Distance(sub[i]);
        sums[2] += Distance(up[i]);
        sums[3] += Distance(avg[i]);
        sums[4] += Distance(paeth[i]);
    }
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (sums[f] < sums[best])
            best = f;
    const std::uint8_t *chosen = best == 0 ? row : scratch + std::size_t(best - 1) * n;
    out[0] = std::uint8_t(best);
    std::memcpy(out + 1, chosen, n);
}

std::size_t PngBitsPerPixel(const TPngDataLayout &layout)
{
    return std::size_t(layout.BitDepth) * (layout.Rgb ? (layout.Alpha ? 4 : 3) : 1);
}

// The pixels of one pass row, in file sample order (R G B for colour, then
// A from `alpha` when the layout has it).
void ExtractRow(const std::uint8_t *__restrict src, const std::uint8_t *__restrict alpha, int width,
                const TPngDataLayout &layout, const TPass &pass, std::uint8_t *__restrict dst)
{
    if (layout.Rgb && layout.Alpha) {
        const std::size_t step = std::size_t(pass.DX) * 3;
        const std::uint8_t *p = src + std::size_t(pass.X0) * 3;
        for (int x = pass.X0; x < width; x += pass.DX, p += step, dst += 4) {
            dst[0] = p[2];
            dst[1] = p[1];
            dst[2] = p[0];
            dst[3] = alpha[x];
        }
    } else if (layout.Rgb) {
        const std::size_t step = std::size_t(pass.DX) * 3;
        const std::uint8_t *p = src + std::size_t(pass.X0) * 3;
        for (int x = pass.X0; x < width; x += pass.DX, p += step, dst += 3) {
            dst[0] = p[2];
            dst[1] = p[1];
            dst[2] = p[0];
        }
    } else if (layout.BitDepth == 8) {
        for (int x = pass.X0; x < width; x += pass.DX)
            *dst++ = src[x];
    } else if (pass.DX == 1) {
        std::memcpy(dst, src, (std::size_t(width) * std::size_t(layout.BitDepth) + 7) / 8);
    } else {
        const int depth = layout.BitDepth;
        const unsigned mask = (1u << depth) - 1;
        unsigned acc = 0;
        int filled = 0;
        for (int x = pass.X0; x < width; x += pass.DX) {
            const std::size_t bit = std::size_t(x) * std::size_t(depth);
            acc = (acc << depth) | ((src[bit / 8] >> (8 - depth - int(bit % 8))) & mask);
            filled += depth;
            if (filled == 8) {
                *dst++ = std::uint8_t(acc);
                acc = 0;
                filled = 0;
            }
        }
        if (filled > 0)
            *dst = std::uint8_t(acc << (8 - filled));
    }
}

// Calls `take(row, size)` for every filtered row in file order.
template <class TTake>
void FilterImage(const TRasterImage &image, const TPngDataLayout &layout, TTake take)
{
    const int width = image.Width();
    const int height = image.Height();
    const std::size_t bitsPerPixel = PngBitsPerPixel(layout);
    const auto alphaOf = [&image, &layout](int y) { return layout.Alpha ? image.AlphaLine(y) : nullptr; };
    const std::size_t bpp = std::max<std::size_t>(1, bitsPerPixel / 8);
    const std::size_t maxBytes = (std::size_t(width) * bitsPerPixel + 7) / 8;
    std::vector<std::uint8_t> rows(3 * maxBytes + 1 + (layout.Adaptive ? 4 * maxBytes : 0));
    std::uint8_t *row = rows.data();
    std::uint8_t *prev = row + maxBytes;
    std::uint8_t *out = prev + maxBytes;
    std::uint8_t *scratch = out + 1 + maxBytes;
    const TPass *passes = layout.Interlace ? kAdam7 : &kWhole;
    const int passCount = layout.Interlace ? 7 : 1;
    for (int p = 0; p < passCount; ++p) {
        const TPass &pass = passes[p];
        if (pass.X0 >= width || pass.Y0 >= height)
            continue; // an empty pass has no rows at all
        const std::size_t passWidth = std::size_t(width - pass.X0 + pass.DX - 1) / std::size_t(pass.DX);
        const std::size_t n = (passWidth * bitsPerPixel + 7) / 8;
        std::memset(prev, 0, n);
        int sinceCheck = 0;
        for (int y = pass.Y0; y < height; y += pass.DY) {
            if (++sinceCheck == 32) {
                sinceCheck = 0;
                ThrowIfCancelled();
            }
            if (layout.Adaptive) {
                ExtractRow(image.ScanLine(y), alphaOf(y), width, layout, pass, row);
                FilterAdaptive(row, prev, n, bpp, out, scratch);
                std::swap(row, prev);
            } else {
                out[0] = 0;
                ExtractRow(image.ScanLine(y), alphaOf(y), width, layout, pass, out + 1);
            }
            take(out, n + 1);
        }
    }
}

struct TCompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// Appends the IDAT chunks holding `stream`.
void AppendIdat(std::vector<std::uint8_t> &out, const std::uint8_t *stream, std::size_t size)
{
    for (std::size_t at = 0; at < size; at += kIdatSize)
        AppendPngChunk(out, "IDAT", stream + at, std::min(kIdatSize, size - at));
}

// Filtered rows deflated as they come, with zlib, for images too large to
// compress in one buffer.
void AppendStreamed(std::vector<std::uint8_t> &out, const TRasterImage &image, const TPngDataLayout &layout)
{
    z_stream z = {};
    if (deflateInit2(&z, layout.Level, Z_DEFLATED, 15, 8, layout.Adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&z, deflateEnd);
    std::vector<std::uint8_t> chunk(kIdatSize);
    auto drain = [&](int flush) {
        int result = Z_OK;
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR)
                throw std::bad_alloc();
            const std::size_t produced = chunk.size() - z.avail_out;
            if (produced > 0)
                AppendPngChunk(out, "IDAT", chunk.data(), produced);
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    FilterImage(image, layout, [&](const std::uint8_t *row, std::size_t size) {
        z.next_in = const_cast<Bytef *>(row);
        z.avail_in = uInt(size);
        drain(Z_NO_FLUSH);
    });
    drain(Z_FINISH);
}

// Buffers from this size on are compressed aside (see AppendPngImageData):
// about a tenth of a second at the slowest level.
constexpr std::size_t kDeflateAsideBytes = std::size_t(4) << 20;

// One whole-buffer compression with everything it works on, shared by the
// step that waits for it and the thread that may run it.
struct TDeflateJob {
    std::vector<std::uint8_t> Rows;
    std::vector<std::uint8_t> Stream;
    int Level = 0;
    std::size_t Size = 0; // of the stream; 0 when it could not be made
    std::mutex Mutex;
    std::condition_variable Finished;
    bool Done = false;

    void Run() noexcept
    {
        std::size_t size = 0;
        try {
            const std::unique_ptr<libdeflate_compressor, TCompressorFree> compressor(
                libdeflate_alloc_compressor(Level));
            if (compressor) {
                Stream.resize(libdeflate_zlib_compress_bound(compressor.get(), Rows.size()));
                size = libdeflate_zlib_compress(compressor.get(), Rows.data(), Rows.size(), Stream.data(),
                                                Stream.size());
            }
        } catch (const std::bad_alloc &) {
            size = 0;
        }
        std::lock_guard lock(Mutex);
        Size = size;
        Done = true;
        Finished.notify_all();
    }
};

} // namespace

void AppendPngChunk(std::vector<std::uint8_t> &out, const char type[4], const std::uint8_t *data, std::size_t size)
{
    const std::size_t at = out.size();
    out.resize(at + 12 + size);
    std::uint8_t *p = out.data() + at;
    PutU32(p, std::uint32_t(size));
    std::memcpy(p + 4, type, 4);
    if (size > 0)
        std::memcpy(p + 8, data, size);
    PutU32(p + 8 + size, libdeflate_crc32(0, p + 4, size + 4));
}

int PngDeflateLevel(int zlibLevel)
{
    // Chosen on photographs reduced to 640 x 480 and filtered as above, against
    // zlib with libpng's settings. Levels 1 to 3 take the fastest level: its
    // output is smaller than zlib's there, in a half to a fifth of the time.
    // 4 and 5 take the next one: about 6 % larger than zlib's at 5, in a small
    // part of the time. 6 and 7 come within one percent of zlib's size in a
    // fifth and a third of the time; 8 and 9 go below it in about half and a third.
    static constexpr std::array<int, 10> kLevels = {0, 1, 1, 1, 2, 2, 6, 7, 10, 12};
    return kLevels[std::size_t(std::clamp(zlibLevel, 0, 9))];
}

void AppendPngImageData(std::vector<std::uint8_t> &out, const TRasterImage &image, const TPngDataLayout &layout)
{
    const std::size_t bitsPerPixel = PngBitsPerPixel(layout);
    const std::size_t filtered = std::size_t(image.Height()) * ((std::size_t(image.Width()) * bitsPerPixel + 7) / 8 + 1)
        + (layout.Interlace ? 7 * std::size_t(image.Height()) : 0);
    if (filtered > layout.WholeBufferLimit) {
        AppendStreamed(out, image, layout);
        return;
    }
    const auto job = std::make_shared<TDeflateJob>();
    job->Rows.reserve(filtered);
    FilterImage(image, layout,
                [&](const std::uint8_t *row, std::size_t size) { job->Rows.insert(job->Rows.end(), row, row + size); });
    job->Level = PngDeflateLevel(layout.Level);
    // One call compresses the whole buffer, which at the highest levels takes
    // seconds for a large image. When the step may be cancelled it runs on a
    // thread of its own that owns its buffers, so a cancel need not wait for
    // it: the step gives it up and the thread finishes alone.
    bool detached = false;
    if (job->Rows.size() >= kDeflateAsideBytes && CancelWatched()) {
        try {
            std::thread([job] { job->Run(); }).detach();
            detached = true;
        } catch (const std::system_error &) {
            // No thread to be had: compressed here instead.
        }
    }
    if (detached) {
        std::unique_lock lock(job->Mutex);
        while (!job->Done) {
            job->Finished.wait_for(lock, std::chrono::milliseconds(50));
            if (!job->Done)
                ThrowIfCancelled();
        }
    } else {
        job->Run();
    }
    if (job->Size < 2)
        throw std::bad_alloc(); // no compressor, or (impossible with the bound's size) no room
    std::vector<std::uint8_t> &stream = job->Stream;
    const std::size_t size = job->Size;
    // The stream header names the level asked for, in zlib's four classes, as
    // zlib's own header would (readers ignore it; it tells how it was made).
    const int level = std::clamp(layout.Level, 0, 9);
    const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned header = unsigned(stream[0]) << 8 | levelClass << 6;
    stream[1] = std::uint8_t((levelClass << 6) | ((31 - header % 31) % 31));
    AppendIdat(out, stream.data(), size);
}
