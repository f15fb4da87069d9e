// Throughput benchmarks of the image pipeline and the resampler.
//
//   brimzel_bench gen <folder>                 writes the photo-like JPEG corpus
//   brimzel_bench run <corpus> <out> [threads] [fast] decode -> fit 640 x 480 -> JPEG, per image
//   brimzel_bench psnr <corpus> [w h]          fast mode against exact mode
//   brimzel_bench resample [repeats] [case]    the resampler alone, on every CPU path
//
// Timings are wall-clock; the corpus is deterministic, so runs compare.
#include "batch/Pipeline.h"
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
// own loss): PSNR over the three channels of every output, worst and mean.
int Psnr(const QString &corpus, int width, int height)
{
    const QStringList names = QDir(corpus).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    double worst = 1e9, sum = 0;
    int compared = 0;
    for (const QString &name : names) {
        TPipelineParams params;
        params.FFile = QDir(corpus).filePath(name);
        params.FFileExt = QStringLiteral(".jpg");
        params.FWidth = width;
        params.FHeight = height;
        params.FKeepRatio = true;
        TRasterImage exact, fast;
        LoadAndResizeImage(exact, params, rsResize);
        // Everything but this flag stays the same between the two loads, so the difference
        // measured is that of fast mode.
        params.FFast = true;
        LoadAndResizeImage(fast, params, rsResize);
        if (exact.Width() != fast.Width() || exact.Height() != fast.Height()) {
            std::fprintf(stderr, "%s: sizes differ\n", qPrintable(name));
            return 1;
        }
        double squares = 0;
        for (int y = 0; y < exact.Height(); ++y)
            for (int x = 0; x < exact.Width(); ++x) {
                const TPixelRGB a = exact.GetPixel(x, y), b = fast.GetPixel(x, y);
                // The shifts pick out the three 8-bit channels; their order does not matter
                // because all squares go into one sum.
                for (int shift : {0, 8, 16}) {
                    const double d = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
                    squares += d * d;
                }
            }
        const double mse = squares / (3.0 * exact.Width() * exact.Height());
        // Identical images would divide by zero, so they count as 99 dB. An error of 1 in every
        // channel gives mse 1 and 10 * log10(65025) = 48.13 dB.
        const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        worst = std::min(worst, psnr);
        sum += psnr;
        ++compared;
    }
    std::printf("fast vs exact, %d images to fit %d x %d: PSNR worst %.2f dB, mean %.2f dB\n", compared, width,
                height, worst, compared ? sum / compared : 0.0);
    return 0;
}

int Resample(int repeats, int onlyCase)
{
    struct TCase { const char *name; int sw, sh, dw, dh; };
    const TCase cases[] = {
        {"12 MP -> 640x480", 4000, 3000, 640, 480},
        {"2 MP -> 640x480", 1632, 1224, 640, 480},
        {"640x480 -> 2 MP", 640, 480, 1632, 1224},
    };
    // Indexed by the TResampleCpuPath value, so the order must match the enumerators.
    const char *const pathNames[] = {"portable", "avx2", "avx512"};
    for (const TCase &c : cases) {
        // The address comparison finds the index of the case: -1 runs all of them, 0 to 2 picks
        // one.
        if (onlyCase >= 0 && &c != &cases[onlyCase])
            continue;
        const TRasterImage source = MakePhoto(c.sw, c.sh, 7);
        for (TResampleCpuPath path : {rcpPortable, rcpAvx2, rcpAvx512}) {
            // A path that cannot be selected is left out of the table. ResampleImage() takes no
            // path argument, so this selection decides what is measured.
            if (!SelectResampleCpuPath(path))
                continue;
            // The minimum is kept because interruptions only add time. The best wall and CPU times
            // may come from different repeats.
            double best = 1e9, bestCpu = 1e9;
            for (int r = 0; r < repeats; ++r) {
                // Resampling works in place, so each repeat needs a fresh copy, made before the
                // clocks start.
                TRasterImage image = source;
                const auto t = Clock::now();
                const double cpu = ThreadCpuSeconds();
                ResampleImage(image, c.dw, c.dh);
                bestCpu = std::min(bestCpu, ThreadCpuSeconds() - cpu);
                best = std::min(best, SecondsSince(t));
            }
            // The rate counts source pixels: 12 MP in 20 ms of CPU time is 600 MP/s. An
            // enlargement is rated by its small source too, so compare paths within a case.
            std::printf("resample %-18s %-8s %8.2f ms wall %8.2f ms cpu  %7.1f MP/s (source, cpu)\n", c.name,
                        pathNames[path], best * 1e3, bestCpu * 1e3, double(c.sw) * c.sh / 1e6 / bestCpu);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A missing mode stays empty, matches nothing and ends at the usage text with status 2, as
    // does a wrong argument count for gen, run or psnr.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    try {
        if (mode == QLatin1String("gen") && argc == 3)
            return Generate(QString::fromLocal8Bit(argv[2]));
        if (mode == QLatin1String("run") && argc >= 4 && argc <= 6) {
            // The processor count may be reported as 0 and atoi() gives 0 for text that is no
            // number; the std::max below turns both into one thread.
            const int threads = argc >= 5 ? std::atoi(argv[4]) : int(std::thread::hardware_concurrency());
            const bool fast = argc == 6 && QLatin1String(argv[5]) == QLatin1String("fast");
            return Run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::max(1, threads), fast);
        }
        if (mode == QLatin1String("psnr") && (argc == 3 || argc == 5))
            return Psnr(QString::fromLocal8Bit(argv[2]), argc == 5 ? std::atoi(argv[3]) : 640,
                        argc == 5 ? std::atoi(argv[4]) : 480);
        // At least one repeat is forced, so the printed minima are real measurements.
        if (mode == QLatin1String("resample"))
            return Resample(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5, argc > 3 ? std::atoi(argv[3]) : -1);
    } catch (const EBrimzel &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: brimzel_bench gen <folder> | run <corpus> <out> [threads] [fast] | psnr <corpus> [w h] | resample [repeats] [case]\n");
    return 2;
}
