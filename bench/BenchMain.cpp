// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput benchmarks of the image pipeline and the resampler.
//
//   brimzel_bench gen <folder>                 writes the photo-like JPEG corpus
//   brimzel_bench gen-detail <folder>          writes the corpus of detailed photographs
//   brimzel_bench run <corpus> <out> [threads] [fast] decode -> fit 640 x 480 -> JPEG, per image
//   brimzel_bench psnr <corpus> [w h]          fast mode against exact mode
//   brimzel_bench resample [repeats] [case]    the resampler alone, on every CPU path
//   brimzel_bench filters [repeats]            each choosable filter, on stored values and on
//                                              linear light, against Lanczos-3 (widest CPU path)
//   brimzel_bench arith <w> <h> <threads> <jpegs...> the resampler's multiply-adds for fitting
//                                              the JPEGs into w x h, and nothing else (0 0: none)
//
// Timings are wall-clock; the corpus is deterministic, so runs compare.
#include "batch/Pipeline.h"
#include "batch/TargetSize.h"
#include "imaging/Codecs.h"
#include "imaging/Resample.h"

#include "common/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never jumps when the system time is set, so a difference of two readings is
// always a true elapsed time.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the calling thread: on a machine shared with other work it
// still measures the code, not the scheduler.
double ThreadCpuSeconds()
{
    timespec ts {};
    // Only the difference between two readings on the same thread means anything, and work that a
    // measured call hands to other threads is not counted.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// xorshift: fast, seeded, the same bytes on every machine.
struct TRng {
    // The state must not be zero: shifts and exclusive-ors of zero give zero, so the generator
    // would return 0 for ever.
    std::uint64_t s;
    std::uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return std::uint32_t(s >> 32);
    }
};

// A stand-in for a photograph: soft colour gradients (sky, light falloff), a
// few hard-edged shapes (buildings, horizons) and sensor-like noise, so the
// codec and resampler see the detail and edges of real pictures.
TRasterImage MakePhoto(int width, int height, unsigned seed)
{
    TRasterImage image(width, height, ifTrueColor);
    image.SetDpi(300, 300);
    // Adding 1 keeps seed 0 from producing the forbidden zero state, and the odd 64-bit multiplier
    // gives different seeds different states.
    TRng rng{0x9E3779B97F4A7C15ull * (seed + 1)};
    // The seed varies the number of waves as well as the noise: seed 7 gives fx = 2 + 2 = 4 and fy
    // = 1.5 + 1 = 2.5.
    const double fx = 2.0 + seed % 5, fy = 1.5 + seed % 3;
    // The waves depend on one coordinate each, so they are tabulated. A 4000 x 3000 image needs
    // 21,000 sine and cosine calls this way instead of two for every channel of 12 million pixels.
    std::vector<float> colWave(std::size_t(width) * 3), rowWave(std::size_t(height) * 3);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            colWave[std::size_t(x) * 3 + c] = float(60.0 * std::sin((x * fx / width + c * 0.3) * 3.14159));
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < 3; ++c)
            rowWave[std::size_t(y) * 3 + c] = float(50.0 * std::cos((y * fy / height + c * 0.5) * 3.14159));
    // Rectangles are half-open, so one of zero width or height covers no pixel. They may reach
    // past the right or bottom edge, because the pixel loop tests only coordinates inside the
    // image.
    struct TShape { int x0, y0, x1, y1; int shade[3]; };
    std::vector<TShape> shapes;
    for (int i = 0; i < 12; ++i) {
        const int x0 = int(rng.Next() % unsigned(width)), y0 = int(rng.Next() % unsigned(height));
        // Braced initialisers are evaluated left to right, which fixes the order of the random
        // draws; moving them into function arguments would leave that order to the compiler. The +
        // 1 keeps the modulus above zero for tiny images. At width 4000 a shape is 0 to 1333
        // pixels wide, and shades run from -60 to 59.
        shapes.push_back({x0, y0, x0 + int(rng.Next() % unsigned(width / 3 + 1)),
                          y0 + int(rng.Next() % unsigned(height / 3 + 1)),
                          {int(rng.Next() % 120) - 60, int(rng.Next() % 120) - 60, int(rng.Next() % 120) - 60}});
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = image.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // One draw serves all three channels, each taking four bits from its own byte. Draws
            // follow row order, so changing the loop order changes the picture.
            const std::uint32_t noise = rng.Next();
            for (int c = 0; c < 3; ++c) {
                float v = 128.0f + colWave[std::size_t(x) * 3 + c] + rowWave[std::size_t(y) * 3 + c];
                for (const TShape &s : shapes)
                    if (x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1)
                        v += float(s.shade[c]);
                // Four bits give 0 to 15, shifted here to -8 to 7.
                v += float(int((noise >> (c * 8)) & 0x0F) - 8);
                // Overlapping shapes add up and can push the sum outside a byte, and converting
                // such a float directly would be undefined, hence the clamp first. Channel 0 goes
                // to byte 2 of the pixel and channel 2 to byte 0.
                row[std::size_t(x) * 3 + std::size_t(2 - c)] = std::uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return image;
}

int Generate(const QString &folder)
{
    QDir().mkpath(folder);
    struct TSet { const char *prefix; int width, height, count; };
    const TSet sets[] = {{"large", 4000, 3000, 24}, {"medium", 1632, 1224, 24}};
    unsigned seed = 0;
    // The seed advances even when a file is skipped, so a picture depends on its place in the
    // table alone: medium_5 is seed 29 whether or not the others exist. New sets belong at the
    // end, or later seeds shift.
    for (const TSet &set : sets)
        for (int i = 0; i < set.count; ++i, ++seed) {
            const QString path = QDir(folder).filePath(QStringLiteral("%1_%2.jpg").arg(QLatin1String(set.prefix)).arg(i));
            // Existing files are kept, so after a change to MakePhoto() the folder must be emptied
            // to get new pictures.
            if (QFileInfo::exists(path))
                continue;
            SaveJpegFile(MakePhoto(set.width, set.height, seed), path);
            std::printf("wrote %s\n", qPrintable(path));
        }
    return 0;
}

// ------------------------------------------------------- detailed corpus

// A hash of a lattice point, 0..1.
float LatticeValue(int x, int y, unsigned seed)
{
    std::uint32_t h = std::uint32_t(x) * 0x8DA6B343u ^ std::uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

// Smooth value noise with a lattice every `cell` pixels.
float ValueNoise(int x, int y, int cell, unsigned seed)
{
    const int ix = x / cell, iy = y / cell;
    float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    const float a = LatticeValue(ix, iy, seed), b = LatticeValue(ix + 1, iy, seed);
    const float c = LatticeValue(ix, iy + 1, seed), d = LatticeValue(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// How much of the pixel at (x, y) lies inside a half-plane, from its signed
// distance: a one-pixel ramp, as a lens draws a hard edge.
float Coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// A stand-in for a detailed photograph at camera size, in tiles of four
// kinds: foliage (leaves and gaps at several sizes), lettering (glyphs with
// strokes one to five pixels wide), hard edges (rotated shapes, fine line
// gratings) and smooth sky, where the error of a shrink shows least. Every
// tile has sensor noise on top.
TRasterImage MakeDetailPhoto(int width, int height, unsigned seed)
{
    TRasterImage image(width, height, ifTrueColor);
    image.SetDpi(300, 300);
    constexpr int kTilesX = 4, kTilesY = 3;
    const int tileW = (width + kTilesX - 1) / kTilesX, tileH = (height + kTilesY - 1) / kTilesY;
    enum TKind { tkFoliage, tkText, tkEdges, tkSky };
    TKind kinds[kTilesY][kTilesX];
    struct TShape { float cx, cy, half, angle; float shade; };
    std::vector<TShape> shapes[kTilesY][kTilesX];
    float gratingAngle[kTilesY][kTilesX], gratingPeriod[kTilesY][kTilesX];
    int glyphDot[kTilesY][kTilesX];
    TRng rng{0xA0761D6478BD642Full * (seed + 1)};
    for (int ty = 0; ty < kTilesY; ++ty)
        for (int tx = 0; tx < kTilesX; ++tx) {
            kinds[ty][tx] = TKind((tx + ty * 3 + seed) % 4);
            gratingAngle[ty][tx] = float(rng.Next() % 1000) / 1000.0f * 3.14159f;
            gratingPeriod[ty][tx] = 3.0f + float(rng.Next() % 10);
            glyphDot[ty][tx] = 1 + int(rng.Next() % 5);
            for (int i = 0; i < 10; ++i)
                shapes[ty][tx].push_back({float(tx * tileW + int(rng.Next() % unsigned(tileW))),
                                          float(ty * tileH + int(rng.Next() % unsigned(tileH))),
                                          float(20 + rng.Next() % unsigned(tileW / 5 + 1)),
                                          float(rng.Next() % 1000) / 1000.0f * 3.14159f,
                                          float(int(rng.Next() % 200) - 100)});
        }
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = image.ScanLine(y);
        const int ty = std::min(y / tileH, kTilesY - 1);
        for (int x = 0; x < width; ++x) {
            const int tx = std::min(x / tileW, kTilesX - 1);
            float rgb[3] = {};
            switch (kinds[ty][tx]) {
            case tkFoliage: {
                const float big = ValueNoise(x, y, 97, seed), mid = ValueNoise(x, y, 23, seed + 1);
                const float small = ValueNoise(x, y, 6, seed + 2), fine = ValueNoise(x, y, 2, seed + 3);
                const float leaf = big * 0.35f + mid * 0.35f + small * 0.2f + fine * 0.1f;
                // Leaves against dark gaps: a steep ramp around a threshold.
                const float lit = std::clamp((leaf - 0.48f) * 12.0f, 0.0f, 1.0f);
                rgb[0] = 20.0f + lit * (70.0f + 80.0f * small);
                rgb[1] = 30.0f + lit * (120.0f + 90.0f * mid);
                rgb[2] = 15.0f + lit * (40.0f + 60.0f * fine);
                break;
            }
            case tkText: {
                // Lines of glyphs: 5 x 7 dots, one cell of space between.
                const int dot = glyphDot[ty][tx];
                const int lx = x - tx * tileW, ly = y - ty * tileH;
                const int cellX = lx / (6 * dot), cellY = ly / (9 * dot);
                const int gx = (lx / dot) % 6, gy = (ly / dot) % 9;
                bool ink = false;
                if (gx < 5 && gy < 7 && LatticeValue(cellX, cellY, seed * 7 + 11) > 0.15f) {
                    // A glyph is a few strokes: rows and columns it fills.
                    const float g = LatticeValue(cellX * 31 + gx, cellY * 17 + gy, seed + 5);
                    const bool stem = LatticeValue(cellX * 7 + gx, cellY, seed + 6) > 0.6f;
                    const bool bar = LatticeValue(cellX, cellY * 5 + gy, seed + 7) > 0.65f;
                    ink = stem || bar || g > 0.85f;
                }
                const float paper = 225.0f + 20.0f * ValueNoise(x, y, 300, seed);
                for (float &c : rgb)
                    c = ink ? 35.0f : paper;
                break;
            }
            case tkEdges: {
                float v[3] = {90.0f, 110.0f, 130.0f};
                // A grating of lines in the tile's corner third.
                const int lx = x - tx * tileW, ly = y - ty * tileH;
                if (lx < tileW / 3 && ly < tileH / 3) {
                    const float a = gratingAngle[ty][tx];
                    const float along = float(x) * std::cos(a) + float(y) * std::sin(a);
                    const float phase = std::fmod(along, gratingPeriod[ty][tx]);
                    const float line = Coverage(std::fabs(phase - gratingPeriod[ty][tx] * 0.5f) - 1.0f);
                    for (float &c : v)
                        c += 120.0f * line;
                }
                for (const TShape &s : shapes[ty][tx]) {
                    const float dx = float(x) - s.cx, dy = float(y) - s.cy;
                    const float u = dx * std::cos(s.angle) + dy * std::sin(s.angle);
                    const float w = -dx * std::sin(s.angle) + dy * std::cos(s.angle);
                    const float outside = std::max(std::fabs(u), std::fabs(w)) - s.half;
                    if (outside < 1.0f) {
                        const float k = Coverage(outside);
                        v[0] += k * s.shade;
                        v[1] -= k * s.shade * 0.5f;
                        v[2] += k * s.shade * 0.3f;
                    }
                }
                std::copy(v, v + 3, rgb);
                break;
            }
            case tkSky: {
                const float t = float(y) / float(height);
                rgb[0] = 90.0f + 80.0f * t;
                rgb[1] = 140.0f + 60.0f * t;
                rgb[2] = 220.0f - 20.0f * t + 10.0f * ValueNoise(x, y, 400, seed);
                break;
            }
            }
            const std::uint32_t noise = rng.Next();
            for (int c = 0; c < 3; ++c) {
                const float v = rgb[c] + float(int((noise >> (c * 8)) & 0x07) - 4);
                row[std::size_t(x) * 3 + std::size_t(2 - c)] = std::uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return image;
}

// Photographs with fine detail at camera sizes, one with sides that are not
// multiples of 8, written at quality 90 as a camera would.
int GenerateDetail(const QString &folder)
{
    QDir().mkpath(folder);
    struct TSize { int width, height; };
    const TSize sizes[] = {{4000, 3000}, {4000, 3000}, {4032, 3024}, {4000, 3000},
                           {3000, 4000}, {4032, 3024}, {4000, 3000}, {3997, 2999}};
    TJpegSaveOptions options;
    options.Quality = 90;
    unsigned seed = 0;
    for (const TSize &size : sizes) {
        const QString path = QDir(folder).filePath(QStringLiteral("detail_%1.jpg").arg(seed));
        if (!QFileInfo::exists(path)) {
            SaveJpegFile(MakeDetailPhoto(size.width, size.height, seed), path, options);
            std::printf("wrote %s\n", qPrintable(path));
        }
        ++seed;
    }
    return 0;
}

// Seconds per step, summed privately by each worker and merged once at its end, so timing needs no
// lock per image.
struct TStepTimes {
    double load = 0, resize = 0, save = 0;
};

int Run(const QString &corpus, const QString &outFolder, int threads, bool fast)
{
    const QStringList names = QDir(corpus).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", qPrintable(corpus));
        return 1;
    }
    QDir().mkpath(outFolder);
    // Workers take the next index from this counter, so each image goes to exactly one worker and
    // fast workers take more. The name list is const, so reading it from several threads does not
    // detach it.
    std::atomic<int> next{0};
    std::mutex timesLock;
    TStepTimes total;
    std::atomic<bool> failed{false};
    const auto worker = [&] {
        TRasterImage image; // one working image per worker, reused
        TStepTimes mine;
        for (int i = next++; i < names.size(); i = next++) {
            TPipelineParams params;
            params.FFile = QDir(corpus).filePath(names[i]);
            params.FFileExt = QStringLiteral(".jpg");
            // Only the last extension is dropped: a.b.jpg becomes a.b_s.jpg.
            params.FFileNewPathNameExt = QDir(outFolder).filePath(QFileInfo(names[i]).completeBaseName() + QStringLiteral("_s.jpg"));
            params.FFileNewExt = QStringLiteral(".jpg");
            params.FWidth = 640;
            params.FHeight = 480;
            params.FKeepRatio = true;
            params.FFast = fast;
            // An exception leaving a thread function would end the process, so a bad image is
            // reported here and the worker goes on; Run() then returns 1.
            try {
                auto t = Clock::now();
                LoadAndResizeImage(image, params, rsResize);
                mine.load += SecondsSince(t); // decode and resample together, row by row
                t = Clock::now();
                SaveOutputImage(image, params);
                mine.save += SecondsSince(t);
            } catch (const EBrimzel &e) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(names[i]), e.what());
                failed = true;
            }
        }
        std::lock_guard<std::mutex> lock(timesLock);
        total.load += mine.load;
        total.resize += mine.resize;
        total.save += mine.save;
    };
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    // Joining comes before the totals are read, which is why they need no lock below, and it keeps
    // the locals captured by reference alive while workers use them.
    for (std::thread &t : pool)
        t.join();
    const double seconds = SecondsSince(start);
    // The step times are sums over workers, so four busy threads can show about four times the
    // elapsed time.
    std::printf("threads %d%s: %d images in %.3f s = %.2f images/s "
                "(summed over threads: decode + resize %.3f s, encode %.3f s)\n",
                threads, fast ? " fast" : "", int(names.size()), seconds, names.size() / seconds, total.load, total.save);
    return failed ? 1 : 0;
}

// Fast mode against exact mode, in memory (before the JPEG encoder adds its
// own loss): PSNR over the three channels of every output, worst and mean,
// and over the whole corpus split by what the exact output shows there:
// edges (a step of more than 48 to a neighbour) and flat areas (no step above
// 6). An error concentrated on edges points at a shifted grid, an even one at
// the filter.
double PsnrOf(double squares, double samples)
{
    return samples == 0 ? 0.0 : squares == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / squares);
}

int Psnr(const QString &corpus, int width, int height)
{
    const QStringList names = QDir(corpus).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    double worst = 1e9, sum = 0;
    int compared = 0;
    double edgeSquares = 0, edgeSamples = 0, flatSquares = 0, flatSamples = 0, allSamples = 0;
    for (const QString &name : names) {
        TPipelineParams params;
        params.FFile = QDir(corpus).filePath(name);
        params.FFileExt = QStringLiteral(".jpg");
        params.FWidth = width;
        params.FHeight = height;
        params.FKeepRatio = true;
        TRasterImage exact, fast;
        LoadAndResizeImage(exact, params, rsResize);
        params.FFast = true;
        LoadAndResizeImage(fast, params, rsResize);
        if (exact.Width() != fast.Width() || exact.Height() != fast.Height()) {
            std::fprintf(stderr, "%s: sizes differ\n", qPrintable(name));
            return 1;
        }
        const auto channel = [](TPixelRGB p, int shift) { return int((p >> shift) & 0xFF); };
        double squares = 0;
        for (int y = 0; y < exact.Height(); ++y)
            for (int x = 0; x < exact.Width(); ++x) {
                const TPixelRGB a = exact.GetPixel(x, y), b = fast.GetPixel(x, y);
                int step = 0;
                double here = 0;
                for (int shift : {0, 8, 16}) {
                    const double d = double(channel(a, shift)) - double(channel(b, shift));
                    here += d * d;
                    if (x + 1 < exact.Width())
                        step = std::max(step, std::abs(channel(a, shift) - channel(exact.GetPixel(x + 1, y), shift)));
                    if (x > 0)
                        step = std::max(step, std::abs(channel(a, shift) - channel(exact.GetPixel(x - 1, y), shift)));
                    if (y + 1 < exact.Height())
                        step = std::max(step, std::abs(channel(a, shift) - channel(exact.GetPixel(x, y + 1), shift)));
                    if (y > 0)
                        step = std::max(step, std::abs(channel(a, shift) - channel(exact.GetPixel(x, y - 1), shift)));
                }
                squares += here;
                if (step > 48) {
                    edgeSquares += here;
                    edgeSamples += 3;
                } else if (step <= 6) {
                    flatSquares += here;
                    flatSamples += 3;
                }
            }
        allSamples += 3.0 * exact.Width() * exact.Height();
        const double psnr = PsnrOf(squares, 3.0 * exact.Width() * exact.Height());
        worst = std::min(worst, psnr);
        sum += psnr;
        ++compared;
    }
    std::printf("fast vs exact, %d images to fit %d x %d: PSNR worst %.2f dB, mean %.2f dB; "
                "on edges %.2f dB, on flat areas %.2f dB (%.1f %% and %.1f %% of the pixels)\n",
                compared, width, height, worst, compared ? sum / compared : 0.0, PsnrOf(edgeSquares, edgeSamples),
                PsnrOf(flatSquares, flatSamples),
                allSamples ? 100.0 * edgeSamples / allSamples : 0.0, allSamples ? 100.0 * flatSamples / allSamples : 0.0);
    return 0;
}

int Resample(int repeats, int onlyCase)
{
    struct TCase { const char *name; int sw, sh, dw, dh; };
    const TCase cases[] = {
        {"12 MP -> 640x480", 4000, 3000, 640, 480},
        {"12 MP -> 128x96", 4000, 3000, 128, 96},
        {"2 MP -> 640x480", 1632, 1224, 640, 480},
        {"640x480 -> 2 MP", 640, 480, 1632, 1224},
    };
    const char *const pathNames[] = {"portable", "avx2", "avx512"};
    for (const TCase &c : cases) {
        if (onlyCase >= 0 && &c != &cases[onlyCase])
            continue;
        const TRasterImage source = MakePhoto(c.sw, c.sh, 7);
        for (TResampleCpuPath path : {rcpPortable, rcpAvx2, rcpAvx512}) {
            if (!SelectResampleCpuPath(path))
                continue;
            double best = 1e9, bestCpu = 1e9;
            for (int r = 0; r < repeats; ++r) {
                TRasterImage image = source;
                const auto t = Clock::now();
                const double cpu = ThreadCpuSeconds();
                ResampleImage(image, c.dw, c.dh);
                bestCpu = std::min(bestCpu, ThreadCpuSeconds() - cpu);
                best = std::min(best, SecondsSince(t));
            }
            std::printf("resample %-18s %-8s %8.2f ms wall %8.2f ms cpu  %7.1f MP/s (source, cpu)\n", c.name,
                        pathNames[path], best * 1e3, bestCpu * 1e3, double(c.sw) * c.sh / 1e6 / bestCpu);
        }
        // The same source with a transparency plane: the premultiplied
        // resampler, one path for every processor.
        TRasterImage transparent = source;
        transparent.AllocateAlpha();
        for (int y = 0; y < transparent.Height(); ++y)
            for (int x = 0; x < transparent.Width(); ++x)
                transparent.AlphaLine(y)[x] = std::uint8_t((x ^ y) & 255);
        double best = 1e9, bestCpu = 1e9;
        for (int r = 0; r < repeats; ++r) {
            TRasterImage image = transparent;
            const auto t = Clock::now();
            const double cpu = ThreadCpuSeconds();
            ResampleImage(image, c.dw, c.dh);
            bestCpu = std::min(bestCpu, ThreadCpuSeconds() - cpu);
            best = std::min(best, SecondsSince(t));
        }
        std::printf("resample %-18s %-8s %8.2f ms wall %8.2f ms cpu  %7.1f MP/s (source, cpu)\n", c.name, "alpha",
                    best * 1e3, bestCpu * 1e3, double(c.sw) * c.sh / 1e6 / bestCpu);
    }
    return 0;
}

int Filters(int repeats)
{
    struct TCase { const char *name; int sw, sh, dw, dh; };
    const TCase cases[] = {
        {"12 MP -> 640x480", 4000, 3000, 640, 480},
        {"640x480 -> 2 MP", 640, 480, 1632, 1224},
    };
    const struct {
        const char *Name;
        int Filter;
    } filters[] = {{"lanczos3", kLanczos3Filter}, {"lanczos2", kLanczos2Filter},   {"mitchell", kMitchellFilter},
                   {"catmull-rom", kCatmullRomFilter}, {"bilinear", kBilinearFilter}, {"nearest", kNearestFilter}};
    for (const TCase &c : cases) {
        const TRasterImage source = MakePhoto(c.sw, c.sh, 7);
        double base = 0;
        for (const auto &f : filters)
            for (bool linear : {false, true}) {
                double bestCpu = 1e9;
                for (int r = 0; r < repeats; ++r) {
                    TRasterImage image = source;
                    const double cpu = ThreadCpuSeconds();
                    ResampleImage(image, c.dw, c.dh, TResampleOptions{f.Filter, linear});
                    bestCpu = std::min(bestCpu, ThreadCpuSeconds() - cpu);
                }
                if (base == 0)
                    base = bestCpu;
                std::printf("filter %-18s %-12s %-6s %8.2f ms cpu  %5.2f x lanczos3\n", c.name, f.Name,
                            linear ? "linear" : "gamma", bestCpu * 1e3, bestCpu / base);
            }
    }
    return 0;
}

// The multiply-adds of `macs` vector lanes (`lanes` per vector) and nothing
// else: twelve independent sums, each step a multiply then an add, as the
// resampler's loops do them, but on registers only, so neither memory, nor
// looking up taps, nor storing results costs anything. Returns a sum, so the
// work is not optimised away.
float MultiplyAddsOnly(std::int64_t macs, int lanes)
{
    float result = 0.0f;
    const std::int64_t steps = macs / (std::int64_t(lanes) * 12) + 1;
#if defined(__x86_64__) && defined(__GNUC__)
#define BRIMZEL_FLOOR_STEP(r, k) "vmulps %%" r "14, %%" r "13, %%" r "15\n\tvaddps %%" r "15, %%" r #k ", %%" r #k "\n\t"
#define BRIMZEL_FLOOR_LOOP(r)                                                                               \
    "vxorps %%" r "0, %%" r "0, %%" r "0\n\t"                                                                  \
    "vmovaps %%" r "0, %%" r "1\n\tvmovaps %%" r "0, %%" r "2\n\tvmovaps %%" r "0, %%" r "3\n\t"                \
    "vmovaps %%" r "0, %%" r "4\n\tvmovaps %%" r "0, %%" r "5\n\tvmovaps %%" r "0, %%" r "6\n\t"                \
    "vmovaps %%" r "0, %%" r "7\n\tvmovaps %%" r "0, %%" r "8\n\tvmovaps %%" r "0, %%" r "9\n\t"                \
    "vmovaps %%" r "0, %%" r "10\n\tvmovaps %%" r "0, %%" r "11\n\t"                                           \
    "vbroadcastss %[w], %%" r "13\n\tvbroadcastss %[x], %%" r "14\n\t"                                         \
    "1:\n\t" BRIMZEL_FLOOR_STEP(r, 0) BRIMZEL_FLOOR_STEP(r, 1) BRIMZEL_FLOOR_STEP(r, 2) BRIMZEL_FLOOR_STEP(r, 3) \
    BRIMZEL_FLOOR_STEP(r, 4) BRIMZEL_FLOOR_STEP(r, 5) BRIMZEL_FLOOR_STEP(r, 6) BRIMZEL_FLOOR_STEP(r, 7)           \
    BRIMZEL_FLOOR_STEP(r, 8) BRIMZEL_FLOOR_STEP(r, 9) BRIMZEL_FLOOR_STEP(r, 10) BRIMZEL_FLOOR_STEP(r, 11)         \
    "decq %[n]\n\tjnz 1b\n\t"                                                                                 \
    "vaddps %%" r "1, %%" r "0, %%" r "0\n\tvaddps %%" r "11, %%" r "0, %%" r "0\n\t"                           \
    "vmovss %%xmm0, %[result]\n\tvzeroupper"
    std::int64_t n = steps;
    const float w = 0.25f, x = 3.0f;
#define BRIMZEL_FLOOR(r)                                                                                    \
    __asm__ volatile(BRIMZEL_FLOOR_LOOP(r)                                                                  \
                     : [n] "+r"(n), [result] "=m"(result)                                                   \
                     : [w] "m"(w), [x] "m"(x)                                                               \
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", \
                       "xmm11", "xmm13", "xmm14", "xmm15", "cc")
    if (lanes == 16)
        BRIMZEL_FLOOR("zmm");
    else
        BRIMZEL_FLOOR("ymm");
#undef BRIMZEL_FLOOR
#undef BRIMZEL_FLOOR_LOOP
#undef BRIMZEL_FLOOR_STEP
#else
    (void)steps;
#endif
    return result;
}

// What the resampler's arithmetic alone costs for fitting the files into
// width x height: their multiply-adds (as ResampleImage counts them) done on
// `threads` threads with the vectors of the resampler's path. Timed from
// outside against the batch, it is the least that the resampling can add. A
// box of 0 x 0 does all the rest (start, file headers, threads) and no
// multiply-adds: this yardstick's own cost, to take off.
int Arith(int width, int height, int threads, const QStringList &files)
{
    const TResampleCpuPath path = ResampleCpuPath(); // only x86 has the vector paths
    const int lanes = path == rcpAvx512 ? 16 : path == rcpAvx2 ? 8 : 0;
    if (lanes == 0) {
        std::fprintf(stderr, "arith: needs the AVX2 or AVX-512 path\n");
        return 1;
    }
    std::int64_t macs = 0;
    for (const QString &file : files) {
        const TJpegRowReader reader(file); // the size from the header
        if (width <= 0 || height <= 0)
            continue;
        TPipelineParams params;
        params.FWidth = width;
        params.FHeight = height;
        params.FKeepRatio = true;
        const TResizePlan plan = PlanResize(reader.FullWidth(), reader.FullHeight(), params);
        if (plan.Resample)
            macs += ResampleMultiplyAdds(reader.FullWidth() - plan.CropLeft - plan.CropRight,
                                         reader.FullHeight() - plan.CropTop - plan.CropBottom, plan.Width,
                                         plan.Height);
    }
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    std::vector<float> sums(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { sums[std::size_t(t)] = MultiplyAddsOnly(macs / threads, lanes); });
    for (std::thread &t : pool)
        t.join();
    const double sink = std::accumulate(sums.begin(), sums.end(), 0.0);
    std::printf("arith: %d files -> fit %d x %d: %.1f M multiply-adds, %d per vector, %.3f s on %d threads (%g)\n",
                int(files.size()), width, height, double(macs) / 1e6, lanes, SecondsSince(start), threads,
                sink);
    return 0;
}

// The file size search over a corpus in list order, as a run's pass makes
// it: every photo fitted to 1600 on its long edge, then written as JPEG
// (quality at most 80) in at most `limit` bytes, each search starting from
// the previous photo's answer. Prints the encodes per photo on average.
int TargetSize(const QString &corpus, long long limit)
{
    QStringList files = QDir(corpus).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    TQualityHint hint;
    int encodes = 0, photos = 0, shrunk = 0, qualitySum = 0;
    const auto start = Clock::now();
    for (const QString &name : files) {
        TPipelineParams params;
        params.FFile = QDir(corpus).filePath(name);
        params.FFileExt = QStringLiteral(".jpg");
        params.FSizeMode = smLongEdge;
        params.FSizeValue = 1600;
        TRasterImage image;
        LoadAndResizeImage(image, params, rsResize);
        const TSizedOutput out = EncodeWithinSize(
            image, 80, std::uint64_t(limit),
            [](const TRasterImage &picture, int quality) {
                return EncodeJpeg(picture, TJpegSaveOptions{quality, false, {}}).Bytes;
            },
            &hint);
        encodes += out.Encodes;
        qualitySum += out.Quality;
        shrunk += out.Width != image.Width();
        ++photos;
    }
    std::printf("target size %lld bytes: %d photos, %.2f encodes per photo, mean quality %.1f, %d shrunk, %.2f s\n",
                limit, photos, photos ? double(encodes) / photos : 0.0, photos ? double(qualitySum) / photos : 0.0,
                shrunk, SecondsSince(start));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    try {
        if (mode == QLatin1String("gen") && argc == 3)
            return Generate(QString::fromLocal8Bit(argv[2]));
        if (mode == QLatin1String("gen-detail") && argc == 3)
            return GenerateDetail(QString::fromLocal8Bit(argv[2]));
        if (mode == QLatin1String("run") && argc >= 4 && argc <= 6) {
            const int threads = argc >= 5 ? std::atoi(argv[4]) : int(std::thread::hardware_concurrency());
            const bool fast = argc == 6 && QLatin1String(argv[5]) == QLatin1String("fast");
            return Run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::max(1, threads), fast);
        }
        if (mode == QLatin1String("psnr") && (argc == 3 || argc == 5))
            return Psnr(QString::fromLocal8Bit(argv[2]), argc == 5 ? std::atoi(argv[3]) : 640,
                        argc == 5 ? std::atoi(argv[4]) : 480);
        if (mode == QLatin1String("arith") && argc >= 6) {
            QStringList files;
            for (int i = 5; i < argc; ++i)
                files << QString::fromLocal8Bit(argv[i]);
            return Arith(std::atoi(argv[2]), std::atoi(argv[3]), std::max(1, std::atoi(argv[4])), files);
        }
        if (mode == QLatin1String("targetsize") && argc == 4)
            return TargetSize(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]));
        if (mode == QLatin1String("filters"))
            return Filters(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
        if (mode == QLatin1String("resample"))
            return Resample(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5, argc > 3 ? std::atoi(argv[3]) : -1);
    } catch (const EBrimzel &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: brimzel_bench gen <folder> | run <corpus> <out> [threads] [fast] | psnr <corpus> [w h] | resample [repeats] [case] | filters [repeats] | targetsize <corpus> <bytes> | arith <w> <h> <threads> <jpegs...>\n");
    return 2;
}
