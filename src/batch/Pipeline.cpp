// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/Pipeline.h"

#include "batch/ImageFiles.h"
#include "batch/JobSettings.h"
#include "batch/TargetSize.h"
#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/MetadataBlocks.h"
#include "imaging/ImageMetadata.h"
#include "imaging/RawCodec.h"
#include "imaging/Resample.h"
#include "imaging/Transparency.h"
#include "imaging/Sharpen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::atomic<std::uint64_t> gSourceReads{0};
void CountDecode() { gSourceReads.fetch_add(1, std::memory_order_relaxed); }

// Image arithmetic rounds to nearest, halves to the even neighbour.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

// The resampler's settings for the chosen options.
TResampleOptions ResampleOptionsOf(const TProcessingOptions &o)
{
    static constexpr int kKernels[kResizeFilterCount] = {kLanczos3Filter,    kLanczos2Filter,  kMitchellFilter,
                                                         kCatmullRomFilter,  kBilinearFilter,  kNearestFilter};
    const int choice = int(o.Filter);
    return TResampleOptions{choice >= 0 && choice < kResizeFilterCount ? kKernels[choice] : kLanczos3Filter,
                            o.LinearLight};
}

} // namespace

std::uint64_t SourceReadCount() { return gSourceReads.load(); }

void SetPassSize(TPipelineParams &params, const TPassSettings &pass)
{
    params.FWidth = pass.Width;
    params.FHeight = pass.Height;
    params.FKeepRatio = pass.KeepRatio;
    params.FCutIfKeepRatio = pass.CutIfKeepRatio;
    params.FSizeMode = pass.SizeMode;
    params.FSizeValue = pass.SizeValue();
}

TResizePlan PlanResize(int width, int height, const TPipelineParams &params)
{
    TResizePlan plan;
    if (params.FSizeMode != smBox && width > 0 && height > 0) {
        const TRuleSize size = SizeByRule(width, height, params.FSizeMode, params.FSizeValue);
        // Only shrink: a rule that would enlarge either side keeps the source
        // as it is (the ratio is the source's, so both sides agree but for
        // rounding).
        if (params.FOptions.OnlyShrink && (size.Width > width || size.Height > height))
            return plan;
        if (size.Width == width && size.Height == height)
            return plan;
        plan.Resample = true;
        plan.Width = size.Width;
        plan.Height = size.Height;
        return plan;
    }
    int boxWidth = params.FWidth;
    int boxHeight = params.FHeight;
    if (params.FOptions.OnlyShrink) {
        const bool inside = width <= boxWidth && height <= boxHeight;
        const bool smallerOnOneSide = width < boxWidth || height < boxHeight;
        if (params.FKeepRatio && params.FCutIfKeepRatio && !inside && smallerOnOneSide && width > 0
            && height > 0) {
            // Larger than the box on one side only: cut to the box's shape
            // without enlarging, i.e. the largest region of that shape the
            // source holds, at its own size (1000 x 300 into 640 x 480 gives
            // 400 x 300).
            const double ratio = double(boxWidth) / double(boxHeight);
            if (double(width) / double(height) > ratio) {
                boxWidth = std::max(1, std::min(width, RoundHalfEven(double(height) * ratio)));
                boxHeight = height;
            } else {
                boxHeight = std::max(1, std::min(height, RoundHalfEven(double(width) / ratio)));
                boxWidth = width;
            }
        } else {
            // Never enlarge: the box shrinks to the image on each side where
            // the image is smaller, so a source inside the box keeps its own
            // size.
            boxWidth = std::min(boxWidth, width);
            boxHeight = std::min(boxHeight, height);
        }
    }
    if (width == boxWidth && height == boxHeight)
        return plan;
    plan.Resample = true;
    plan.Width = boxWidth;
    plan.Height = boxHeight;
    if (!params.FKeepRatio)
        return plan;

    // Both ratios are single-precision values; everything computed from them
    // is done in double.
    const float rs = height == 0 ? 0.0f : float(double(width) / double(height));
    const float rd = float(double(boxWidth) / double(boxHeight));
    if (params.FCutIfKeepRatio && rs != rd) {
        // The share of the cut the first side (top or left) takes: none when
        // the box sits against it, all when against the other side, and in
        // the middle the odd row or column more.
        const TCropAnchor anchor = params.FOptions.CropAnchor;
        const auto first = [](int d, int place) { return place == 0 ? 0 : place == 2 ? d : (d + 1) / 2; };
        const int column = anchor == caSmart ? 1 : int(anchor) % 3; // 0 left, 1 middle, 2 right
        const int row = anchor == caSmart ? 1 : int(anchor) / 3;    // 0 top, 1 middle, 2 bottom
        if (rs < rd) {
            // Relatively taller than the box: rows go.
            const int d = RoundHalfEven(double(height) - double(height) / double(rd) * double(rs));
            if (d > 0) {
                plan.CropTop = first(d, row);
                plan.CropBottom = d - plan.CropTop;
                plan.SmartCrop = anchor == caSmart;
            }
        } else {
            const int d = RoundHalfEven(double(width) - double(width) / double(rs) * double(rd));
            if (d > 0) {
                plan.CropLeft = first(d, column);
                plan.CropRight = d - plan.CropLeft;
                plan.SmartCrop = anchor == caSmart;
            }
        }
        return plan;
    }
    if (rs > rd)
        plan.Height = RoundHalfEven(double(boxWidth) / double(rs));
    else
        plan.Width = RoundHalfEven(double(boxHeight) * double(rs));
    return plan;
}

namespace {

// Whether a camera raw source's embedded preview holds at least as many
// pixels as the output takes from the full picture (after any cut).
bool PreviewServes(int fullWidth, int fullHeight, int previewWidth, int previewHeight, const TPipelineParams &params,
                   TResizeStep resize)
{
    if (resize == rsSkip)
        return previewWidth >= fullWidth && previewHeight >= fullHeight;
    const TResizePlan full = PlanResize(fullWidth, fullHeight, params);
    const int outWidth = full.Resample ? full.Width : fullWidth;
    const int outHeight = full.Resample ? full.Height : fullHeight;
    const TResizePlan preview = PlanResize(previewWidth, previewHeight, params);
    return previewWidth - preview.CropLeft - preview.CropRight >= outWidth
        && previewHeight - preview.CropTop - preview.CropBottom >= outHeight;
}

// With the raw preview option, what a camera raw source gives depends on the
// pass's box: a second result from the same read could differ from its own.
bool ReadDependsOnBox(const TPipelineParams &params)
{
    return params.FOptions.RawPreview && CodecForFile(params.FFile, params.FFileExt) == &kRawCodec;
}

void LoadSource(TRasterImage &image, const TPipelineParams &params, TResizeStep resize)
{
    if (!ExtAllowed(params.FFileExt))
        return;
    if (ReadDependsOnBox(params)) {
        TRawReadOptions raw;
        raw.UsePreview = [&](int fullWidth, int fullHeight, int previewWidth, int previewHeight) {
            return PreviewServes(fullWidth, fullHeight, previewWidth, previewHeight, params, resize);
        };
        LoadRawFile(params.FFile, image, raw);
        return;
    }
    LoadImageFile(params.FFile, params.FFileExt, image);
}

} // namespace

void LoadSourceImage(TRasterImage &image, const TPipelineParams &params)
{
    LoadSource(image, params, rsResize);
}

void ApplySmartCrop(const TRasterImage &image, TResizePlan &plan)
{
    if (!plan.SmartCrop || image.IsEmpty())
        return;
    plan.SmartCrop = false;
    const bool rows = plan.CropTop + plan.CropBottom > 0;
    const int cut = rows ? plan.CropTop + plan.CropBottom : plan.CropLeft + plan.CropRight;
    const int w = image.Width(), h = image.Height();
    // A grid of at most 256 samples a side: enough to tell where the detail
    // is, cheap on a 50-megapixel photo.
    constexpr int kGrid = 256;
    const int step = std::max(1, (std::max(w, h) + kGrid - 1) / kGrid);
    const int gw = (w + step - 1) / step, gh = (h + step - 1) / step;
    std::vector<int> luma(std::size_t(gw) * std::size_t(gh));
    for (int gy = 0; gy < gh; ++gy)
        for (int gx = 0; gx < gw; ++gx) {
            const TPixelRGB p = image.GetPixel(gx * step, gy * step);
            // 0x00RRGGBB; Rec. 601 weights in integers.
            luma[std::size_t(gy) * gw + gx] = int((299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF)) / 1000);
        }
    // The energy of each grid line across the axis that is cut.
    const int lines = rows ? gh : gw;
    std::vector<double> energy(std::size_t(lines) + 1, 0.0); // prefix sums
    for (int i = 0; i < lines; ++i) {
        double e = 0;
        const int across = rows ? gw : gh;
        for (int j = 0; j < across; ++j) {
            const int x = rows ? j : i, y = rows ? i : j;
            const int v = luma[std::size_t(y) * gw + x];
            if (x + 1 < gw)
                e += std::abs(luma[std::size_t(y) * gw + x + 1] - v);
            if (y + 1 < gh)
                e += std::abs(luma[std::size_t(y + 1) * gw + x] - v);
        }
        energy[std::size_t(i) + 1] = energy[std::size_t(i)] + e;
    }
    // The window of the kept length, in grid lines, with the most energy;
    // from the centre outwards, so the centre wins a tie.
    const int size = rows ? h : w;
    const int window = std::clamp(int(std::lround(double(size - cut) / step)), 1, lines);
    const int last = lines - window;
    const int centre = std::clamp(int(std::lround(double(plan.CropTop + plan.CropLeft) / step)), 0, last);
    const auto sumAt = [&](int start) { return energy[std::size_t(start) + window] - energy[std::size_t(start)]; };
    int best = centre;
    double bestSum = sumAt(centre);
    for (int offset = 1; offset <= last; ++offset) {
        for (const int start : {centre - offset, centre + offset}) {
            if (start >= 0 && start <= last && sumAt(start) > bestSum) {
                bestSum = sumAt(start);
                best = start;
            }
        }
    }
    const int firstCut = std::clamp(int(std::lround(double(best) * step)), 0, cut);
    if (rows) {
        plan.CropTop = firstCut;
        plan.CropBottom = cut - firstCut;
    } else {
        plan.CropLeft = firstCut;
        plan.CropRight = cut - firstCut;
    }
}

void ResizeImage(TRasterImage &image, const TPipelineParams &params)
{
    TResizePlan plan = PlanResize(image.Width(), image.Height(), params);
    ApplySmartCrop(image, plan);
    if (!plan.Resample)
        return;
    if (plan.CropTop || plan.CropLeft || plan.CropBottom || plan.CropRight) {
        // A cut that leaves no row or column is a source too small for the
        // box, as the resampler says of an empty one.
        if (plan.CropTop + plan.CropBottom >= image.Height() || plan.CropLeft + plan.CropRight >= image.Width())
            throw EBrimzel(LibraryTexts::text(QStringLiteral("@EnMsg.msgSourceTooSmall")));
        image.Crop(plan.CropTop, plan.CropLeft, plan.CropBottom, plan.CropRight);
    }
    ResampleImage(image, plan.Width, plan.Height, ResampleOptionsOf(params.FOptions));
}

void SharpenResizedImage(TRasterImage &image, const TProcessingOptions &options)
{
    if (!options.Sharpen)
        return;
    UnsharpMask(image, TUnsharpMask{options.SharpenAmount / 100.0, options.SharpenRadius, options.SharpenThreshold});
}

int FastDecodeEighths(int cropWidth, int cropHeight, int boxWidth, int boxHeight)
{
    // libjpeg-turbo sizes a scaled image ceil(size * eighths / 8).
    const auto scaled = [](int size, int eighths) { return (std::int64_t(size) * eighths + 7) / 8; };
    // Only the halving scales: libjpeg-turbo has fast transforms for them,
    // while 3/8, 5/8... cost as much as a full decode or more.
    for (int eighths : {1, 2, 4})
        if (scaled(cropWidth, eighths) >= 2 * std::int64_t(boxWidth) && scaled(cropHeight, eighths) >= 2 * std::int64_t(boxHeight))
            return eighths;
    return 8;
}

namespace {

// A resampler fed from the same rows as the main one.
struct TTeeBranch {
    TRowResampler *Resampler = nullptr;
    int Top = 0;
    int Bottom = 0;
    bool SameRows = false; // the main one's crop: the rows go to both at once
};
// Every side result a decode feeds; the first one with the main one's crop
// shares its expanded rows, the others take the rows on their own.
struct TRowTee {
    std::vector<TTeeBranch> Branches;
};

// Blocks of decoded rows on their way from the decoding thread to a helper
// thread that resamples them, in order. The helper runs a lent task; until it
// has begun, the decoding thread can take the offer back (revoke) and go on
// alone, so a lent task that starts late, or never, costs nothing but the
// offer. While the helper runs, the decoding thread waits for it before it
// returns or unwinds: the helper works on the decoding thread's resamplers.
class TRowHandOff {
public:
    using TTake = std::function<void(const std::uint8_t *const *rows, int y0, int count)>;

    TRowHandOff(std::size_t rowBytes, int blockRows, TTake take) : F(std::make_shared<TState>())
    {
        F->RowBytes = rowBytes;
        F->BlockRows = std::min(blockRows, kMaxBlockRows);
        F->Take = std::move(take);
    }
    ~TRowHandOff()
    {
        std::unique_lock lock(F->Mutex);
        F->Abort = true;
        if (F->Stage == sgOffered)
            F->Stage = sgRevoked;
        F->Changed.notify_all();
        F->Changed.wait(lock, [this] { return F->Stage != sgRunning; });
    }
    TRowHandOff(const TRowHandOff &) = delete;
    TRowHandOff &operator=(const TRowHandOff &) = delete;

    // Offers the helper's work; true when a thread will run it. A refused
    // offer leaves everything as it was, to be offered again.
    bool Offer(const TLendWork &lend)
    {
        const std::shared_ptr<TState> state = F;
        if (!lend([state] { Help(*state); }))
            return false;
        std::lock_guard lock(F->Mutex);
        if (F->Stage == sgOffered || F->Stage == sgRunning) {
            // Buffers only once the offer is taken, before any block is queued.
            F->Buffer.resize(F->RowBytes * std::size_t(F->BlockRows) * kSlots);
            for (int k = 0; k < kSlots; ++k) {
                F->Free[k] = true;
                for (int r = 0; r < F->BlockRows; ++r)
                    F->Rows[k][r] = F->Buffer.data() + (std::size_t(k) * std::size_t(F->BlockRows) + std::size_t(r)) * F->RowBytes;
            }
        }
        return true;
    }
    // Rows to decode the next block into, or null when the offer was taken
    // back: every queued block has then been taken here, and the caller goes
    // on alone. Rethrows what the helper threw.
    std::uint8_t *const *FreeBlock(int &slot)
    {
        std::unique_lock lock(F->Mutex);
        for (;;) {
            Rethrow();
            for (int k = 0; k < kSlots; ++k)
                if (F->Free[k]) {
                    F->Free[k] = false;
                    slot = k;
                    return F->Rows[k];
                }
            if (F->Stage == sgOffered) {
                RevokeAndDrain(lock);
                return nullptr;
            }
            F->Changed.wait(lock);
        }
    }
    void Queue(int slot, int y0, int count)
    {
        std::lock_guard lock(F->Mutex);
        F->Queue.push_back({slot, y0, count});
        F->Changed.notify_all();
    }
    // Waits until every queued block has been resampled.
    void Finish()
    {
        std::unique_lock lock(F->Mutex);
        F->End = true;
        F->Changed.notify_all();
        for (;;) {
            Rethrow();
            if (F->Stage == sgOffered) {
                RevokeAndDrain(lock);
                return;
            }
            if (F->Stage == sgDone)
                return;
            F->Changed.wait(lock);
        }
    }

private:
    static constexpr int kSlots = 4;
    static constexpr int kMaxBlockRows = 16;
    enum TStage { sgOffered, sgRunning, sgDone, sgRevoked };
    struct TBlock {
        int Slot, Y0, Count;
    };
    struct TState {
        std::mutex Mutex;
        std::condition_variable Changed;
        TStage Stage = sgOffered;
        bool End = false, Abort = false;
        std::exception_ptr Error;
        std::deque<TBlock> Queue;
        bool Free[kSlots] = {};
        std::uint8_t *Rows[kSlots][kMaxBlockRows] = {};
        std::vector<std::uint8_t> Buffer;
        std::size_t RowBytes = 0;
        int BlockRows = 0;
        TTake Take;
    };

    static void Help(TState &s)
    {
        std::unique_lock lock(s.Mutex);
        if (s.Stage != sgOffered)
            return; // taken back, or the load is over
        s.Stage = sgRunning;
        for (;;) {
            s.Changed.wait(lock, [&s] { return s.Abort || !s.Queue.empty() || s.End; });
            if (s.Abort || s.Queue.empty())
                break;
            const TBlock block = s.Queue.front();
            s.Queue.pop_front();
            lock.unlock();
            try {
                s.Take(s.Rows[block.Slot], block.Y0, block.Count);
            } catch (...) {
                lock.lock();
                s.Error = std::current_exception();
                break;
            }
            lock.lock();
            s.Free[block.Slot] = true;
            s.Changed.notify_all();
        }
        s.Stage = sgDone;
        s.Changed.notify_all();
    }
    // The helper never began: its queue is worked off here, in order.
    void RevokeAndDrain(std::unique_lock<std::mutex> &lock)
    {
        F->Stage = sgRevoked;
        while (!F->Queue.empty()) {
            const TBlock block = F->Queue.front();
            F->Queue.pop_front();
            F->Take(F->Rows[block.Slot], block.Y0, block.Count);
            F->Free[block.Slot] = true;
        }
        (void)lock;
    }
    void Rethrow()
    {
        if (F->Error) {
            std::exception_ptr error = F->Error;
            F->Error = nullptr;
            std::rethrow_exception(error);
        }
    }

    std::shared_ptr<TState> F;
};

// The part of a row-by-row resample that a decoder feeds: rows go in blocks
// through the thread's own resampler (and the tee's, when there is one); rows
// outside the crop are read (so a damaged end of file fails as it would in a
// full decode) and dropped. With `lend`, the resampling moves to a helper
// thread as soon as one is free, and the decoder only decodes.
void StreamJpeg(TJpegRowReader &reader, TRowResampler &resampler, int top, int bottom, const TRowTee &tee,
                const TLendWork &lend)
{
    thread_local std::vector<std::uint8_t> block;
    constexpr int kBlockRows = 16;
    // Fewer rows than this left: not worth a helper.
    constexpr int kLendRows = 4 * kBlockRows;
    const std::size_t rowBytes = std::size_t(reader.Width()) * (reader.Format() == ifTrueColor ? 3 : 1);
    block.resize(rowBytes * kBlockRows);
    std::uint8_t *rows[kBlockRows];
    for (int r = 0; r < kBlockRows; ++r)
        rows[r] = block.data() + std::size_t(r) * rowBytes;
    const int height = reader.Height();
    const auto push = [&](TRowResampler &to, const std::uint8_t *const *in, int y0, int count, int cropTop,
                          int cropBottom) {
        // The rows of this block that survive the crop.
        const int first = std::max(y0, cropTop);
        const int end = std::min(y0 + count, height - cropBottom);
        if (first < end)
            to.PushRows(in + (first - y0), end - first);
    };
    const TTeeBranch *shared = nullptr;
    for (const TTeeBranch &branch : tee.Branches) {
        if (branch.SameRows) {
            shared = &branch;
            break;
        }
    }
    const auto take = [&](const std::uint8_t *const *in, int y0, int count) {
        if (shared) {
            const int first = std::max(y0, top);
            const int end = std::min(y0 + count, height - bottom);
            if (first < end)
                resampler.PushRows(in + (first - y0), end - first, *shared->Resampler);
        } else {
            push(resampler, in, y0, count, top, bottom);
        }
        for (const TTeeBranch &branch : tee.Branches)
            if (&branch != shared)
                push(*branch.Resampler, in, y0, count, branch.Top, branch.Bottom);
    };
    // Offered at every block until a thread takes it; made at the first offer.
    std::unique_ptr<TRowHandOff> handOff;
    bool offering = bool(lend), helped = false;
    while (reader.RowsRead() < height) {
        const int y0 = reader.RowsRead();
        const int count = std::min(kBlockRows, height - y0);
        if (offering && !helped && height - y0 >= kLendRows) {
            if (!handOff)
                handOff = std::make_unique<TRowHandOff>(rowBytes, kBlockRows, take);
            helped = handOff->Offer(lend);
        }
        if (helped) {
            int slot = 0;
            if (std::uint8_t *const *into = handOff->FreeBlock(slot)) {
                reader.ReadRows(into, count);
                handOff->Queue(slot, y0, count);
                continue;
            }
            // Taken back: alone from here on.
            helped = offering = false;
        }
        reader.ReadRows(rows, count);
        take(rows, y0, count);
    }
    if (helped)
        handOff->Finish();
}

// The resamplers of further results made on the same thread as the first,
// one for each result of one read.
TRowResampler &SideRowResampler(std::size_t index = 0)
{
    thread_local std::vector<std::unique_ptr<TRowResampler>> resamplers;
    while (resamplers.size() <= index)
        resamplers.push_back(std::make_unique<TRowResampler>());
    return *resamplers[index];
}

// Whether a plan goes through the row-by-row resampler.
bool Streams(const TResizePlan &plan, TResizeStep resize)
{
    // A smart crop needs the whole image to choose its place.
    return resize == rsResize && plan.Resample && plan.Width >= 2 && plan.Height >= 2 && !plan.SmartCrop;
}

// The scale (in eighths) a JPEG of width x height is decoded at for `plan`:
// fast mode's own scale, or the shared pass's when that one is larger.
int DecodeEighths(int width, int height, const TResizePlan &plan, const TPipelineParams &params, TResizeStep resize)
{
    if (!params.FFast || !Streams(plan, resize))
        return 8;
    const auto own = [width, height](const TResizePlan &p) {
        return FastDecodeEighths(width - p.CropLeft - p.CropRight, height - p.CropTop - p.CropBottom, p.Width,
                                 p.Height);
    };
    int eighths = own(plan);
    const TPipelineParams::TSharedDecode &share = params.FFastShare;
    if (share.Set) {
        TPipelineParams other = params;
        other.FWidth = share.Width;
        other.FHeight = share.Height;
        other.FKeepRatio = share.KeepRatio;
        other.FCutIfKeepRatio = share.CutIfKeepRatio;
        other.FSizeMode = share.SizeMode;
        other.FSizeValue = share.SizeValue;
        other.FFastShare = {};
        const TResizePlan otherPlan = PlanResize(width, height, other);
        eighths = std::max(eighths, Streams(otherPlan, share.Resize ? rsResize : rsSkip) ? own(otherPlan) : 8);
    }
    return eighths;
}

// Where the output pixels of a plan fall on one axis of a JPEG decoded at
// eighths / 8, so the output keeps the stored image's placement: decoded
// pixel j covers stored pixels [N j, N j + N), its centre is at
// N j + (N - 1) / 2, not at N j. `size`, `before` and `after` are the stored
// size and crop, `firstUsed` the first decoded pixel handed over, `pad` how
// far the decoded grid starts before the stored image (a partial last block
// that a turn put first).
// With `squares` (nearest neighbour) the output pixels are squares laid over
// the stored ones: pixel i centred at before + (i + 1/2) used / dstSize - 1/2.
TSourceAxis ReducedAxis(int size, int before, int after, int dstSize, int eighths, int firstUsed, int pad = 0,
                        bool squares = false)
{
    const int used = size - before - after;
    if (eighths == 8 || used < 2 || dstSize < 2)
        return {};
    const double n = 8.0 / eighths;
    TSourceAxis axis;
    if (squares) {
        const double step = double(used) / double(dstSize);
        axis.Step = step / n;
        axis.Offset = (double(before) + double(pad) + step / 2.0 - 0.5 - (n - 1.0) / 2.0) / n - double(firstUsed);
        return axis;
    }
    axis.Step = double(used - 1) / (double(dstSize - 1) * n);
    axis.Offset = (double(before) + double(pad) - (n - 1.0) / 2.0) / n - double(firstUsed);
    return axis;
}

std::uint64_t ImageBytes(int width, int height, TPixelFormat format)
{
    return std::uint64_t(RowBytes(width, format)) * std::uint64_t(std::max(height, 0));
}

void LoadAndResize(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                   const std::function<void()> &loaded, const TSideResizes &sides, const TLendWork &lend)
{
    const auto done = [&] {
        if (loaded)
            loaded();
    };
    // Only JPEG files are read row by row (and shrunk while decoded).
    if (CodecForFile(params.FFile, params.FFileExt) != &kJpegCodec) {
        LoadSource(image, params, resize);
        done();
        if (!ReadDependsOnBox(params))
            for (TSideResize *side : sides)
                MakeSideResize(image, *side);
        if (resize == rsResize)
            ResizeImage(image, params);
        return;
    }

    // The plan is made on the stored size, so fast mode gives the exact
    // mode's output size and crop.
    TResizePlan plan;
    std::vector<TResizePlan> sidePlans(sides.size());
    std::vector<int> sideEighths(sides.size(), 8);
    int eighths = 8, storedWidth = 0, storedHeight = 0;
    const auto choose = [&](int width, int height) {
        storedWidth = width;
        storedHeight = height;
        plan = PlanResize(width, height, params);
        eighths = DecodeEighths(width, height, plan, params, resize);
        for (std::size_t i = 0; i < sides.size(); ++i) {
            sidePlans[i] = PlanResize(width, height, sides[i]->Params);
            sideEighths[i] = DecodeEighths(width, height, sidePlans[i], sides[i]->Params, sides[i]->Resize);
        }
        return eighths;
    };
    TJpegRowReader reader(params.FFile, choose);
    // A side result's own read would decode at the same scale.
    const auto sideFits = [&](std::size_t i) { return sideEighths[i] == eighths; };
    TRasterImage result;
    TRowResampler &resampler = ThreadRowResampler();
    if (Streams(plan, resize)) {
        // A crop, in the decoded image's pixels.
        const auto scaled = [&](int v) { return eighths == 8 ? v : int(std::int64_t(v) * eighths / 8); };
        const int top = scaled(plan.CropTop), left = scaled(plan.CropLeft), bottom = scaled(plan.CropBottom),
                  right = scaled(plan.CropRight);
        TRowSource source;
        source.Width = reader.Width() - left - right;
        source.Height = reader.Height() - top - bottom;
        source.Format = reader.Format();
        source.FirstColumn = left;
        const TResampleOptions resampling = ResampleOptionsOf(params.FOptions);
        const bool squares = resampling.Filter == kNearestFilter;
        source.X = ReducedAxis(storedWidth, plan.CropLeft, plan.CropRight, plan.Width, eighths, left, 0, squares);
        source.Y = ReducedAxis(storedHeight, plan.CropTop, plan.CropBottom, plan.Height, eighths, top, 0, squares);
        bool begun = false;
        try {
            resampler.Begin(source, plan.Width, plan.Height, result, resampling);
            begun = true;
        } catch (const EBrimzel &) {
            // Too large to set up: the one-at-a-time order below reports it
            // at the step where it belongs.
        }
        if (begun) {
            // A side result comes from the same rows when its own read would
            // stream them too; a failure to set it up only loses it.
            TRowTee tee;
            std::vector<TRasterImage> sideResults(sides.size());
            std::vector<std::size_t> teed; // which side each branch makes
            for (std::size_t i = 0; i < sides.size(); ++i) {
                const TResizePlan &sidePlan = sidePlans[i];
                TSideResize &side = *sides[i];
                if (!sideFits(i) || !Streams(sidePlan, side.Resize)
                    || ImageBytes(sidePlan.Width, sidePlan.Height, reader.Format()) > side.MaxBytes)
                    continue;
                TTeeBranch branch;
                TRowSource sideSource = source;
                branch.Top = scaled(sidePlan.CropTop);
                branch.Bottom = scaled(sidePlan.CropBottom);
                sideSource.FirstColumn = scaled(sidePlan.CropLeft);
                sideSource.Width = reader.Width() - sideSource.FirstColumn - scaled(sidePlan.CropRight);
                sideSource.Height = reader.Height() - branch.Top - branch.Bottom;
                const TResampleOptions sideResampling = ResampleOptionsOf(side.Params.FOptions);
                const bool sideSquares = sideResampling.Filter == kNearestFilter;
                sideSource.X = ReducedAxis(storedWidth, sidePlan.CropLeft, sidePlan.CropRight, sidePlan.Width,
                                           eighths, sideSource.FirstColumn, 0, sideSquares);
                sideSource.Y = ReducedAxis(storedHeight, sidePlan.CropTop, sidePlan.CropBottom, sidePlan.Height,
                                           eighths, branch.Top, 0, sideSquares);
                try {
                    TRowResampler &sideResampler = SideRowResampler(tee.Branches.size());
                    sideResampler.Begin(sideSource, sidePlan.Width, sidePlan.Height, sideResults[i], sideResampling);
                    branch.Resampler = &sideResampler;
                    branch.SameRows = branch.Top == top && branch.Bottom == bottom
                        && sideSource.FirstColumn == left && sideSource.Width == source.Width;
                    tee.Branches.push_back(branch);
                    teed.push_back(i);
                } catch (const EBrimzel &) {
                }
            }
            const auto releaseAll = [&] {
                resampler.Release();
                for (const TTeeBranch &branch : tee.Branches)
                    branch.Resampler->Release();
            };
            try {
                StreamJpeg(reader, resampler, top, bottom, tee, lend);
            } catch (...) {
                releaseAll();
                throw;
            }
            releaseAll();
            result.SetDpi(reader.DpiX(), reader.DpiY());
            for (const std::size_t i : teed) {
                sideResults[i].SetDpi(reader.DpiX(), reader.DpiY());
                sides[i]->Image = std::move(sideResults[i]);
                sides[i]->Made = true;
            }
            done();
            // The sides this read could not stream are made from the image
            // they would read whole: only from a full-scale decode, and none
            // is held here.
            image = std::move(result);
            return;
        }
    }
    reader.ReadImage(image);
    done();
    // A whole image at full scale is what a side result's own read would
    // start from too.
    for (std::size_t i = 0; i < sides.size(); ++i)
        if (sideFits(i) && reader.ScaleEighths() == 8)
            MakeSideResize(image, *sides[i]);
    if (resize == rsResize)
        ResizeImage(image, params);
}

} // namespace

void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded, const TLendWork &lend)
{
    LoadAndResize(image, params, resize, loaded, {}, lend);
}

void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded, TSideResize &side, const TLendWork &lend)
{
    LoadAndResizeImage(image, params, resize, loaded, TSideResizes{&side}, lend);
}

void LoadAndResizeImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                        const std::function<void()> &loaded, const TSideResizes &sides, const TLendWork &lend)
{
    for (TSideResize *side : sides) {
        side->Made = false;
        side->Image.Clear();
    }
    CountDecode();
    LoadAndResize(image, params, resize, loaded, sides, lend);
}

void LoadPrepareAndResize(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                          const std::function<int()> &orientation, const std::function<void(TRasterImage &)> &prepare,
                          TSideResize *side)
{
    TSideResizes sides;
    if (side)
        sides.push_back(side);
    LoadPrepareAndResize(image, params, resize, orientation, prepare, sides);
}

void LoadPrepareAndResize(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                          const std::function<int()> &orientation, const std::function<void(TRasterImage &)> &prepare,
                          const TSideResizes &sides)
{
    const auto whole = [&] {
        prepare(image);
        if (!ReadDependsOnBox(params))
            for (TSideResize *side : sides)
                MakeSideResize(image, *side);
        if (resize == rsResize)
            ResizeImage(image, params);
    };
    for (TSideResize *side : sides) {
        side->Made = false;
        side->Image.Clear();
    }
    CountDecode();
    if (!params.FFast || CodecForFile(params.FFile, params.FFileExt) != &kJpegCodec) {
        LoadSource(image, params, resize);
        whole();
        return;
    }
    // The plan is made on the upright stored size, as exact mode makes it
    // after turning the full-size image.
    TResizePlan plan;
    int eighths = 8, turn = 1, storedWidth = 0, storedHeight = 0;
    const auto choose = [&](int width, int height) {
        storedWidth = width;
        storedHeight = height;
        turn = orientation();
        const bool across = turn >= 5 && turn <= 8;
        const int upWidth = across ? height : width, upHeight = across ? width : height;
        plan = PlanResize(upWidth, upHeight, params);
        eighths = DecodeEighths(upWidth, upHeight, plan, params, resize);
        return eighths;
    };
    TJpegRowReader reader(params.FFile, choose);
    reader.ReadImage(image);
    if (eighths == 8) {
        whole();
        return;
    }
    const int reducedWidth = reader.Width(), reducedHeight = reader.Height();
    prepare(image);
    // Which stored side each upright side comes from, and whether the turn
    // runs it backwards: then a partial last block of the decode comes first.
    const bool across = turn >= 5 && turn <= 8;
    const bool backX = turn == 2 || turn == 3 || turn == 6 || turn == 7;
    const bool backY = turn == 3 || turn == 4 || turn == 7 || turn == 8;
    const int n = 8 / eighths;
    const auto pad = [n](bool back, int reduced, int stored) { return back ? n * reduced - stored : 0; };
    const int upWidth = across ? storedHeight : storedWidth, upHeight = across ? storedWidth : storedHeight;
    const int padX = pad(backX, across ? reducedHeight : reducedWidth, upWidth);
    const int padY = pad(backY, across ? reducedWidth : reducedHeight, upHeight);
    // The crop in decoded pixels, the same rounding as the streamed read.
    const auto scaled = [eighths](int v) { return int(std::int64_t(v) * eighths / 8); };
    const int top = scaled(plan.CropTop), left = scaled(plan.CropLeft), bottom = scaled(plan.CropBottom),
              right = scaled(plan.CropRight);
    if (top || left || bottom || right)
        image.Crop(top, left, bottom, right);
    const TResampleOptions resampling = ResampleOptionsOf(params.FOptions);
    const bool squares = resampling.Filter == kNearestFilter;
    ResampleImage(image, plan.Width, plan.Height,
                  ReducedAxis(upWidth, plan.CropLeft, plan.CropRight, plan.Width, eighths, left, padX, squares),
                  ReducedAxis(upHeight, plan.CropTop, plan.CropBottom, plan.Height, eighths, top, padY, squares),
                  resampling);
}

void MakeSideResize(const TRasterImage &source, TSideResize &side)
{
    side.Made = false;
    side.Image.Clear();
    try {
        TResizePlan plan = PlanResize(source.Width(), source.Height(), side.Params);
        ApplySmartCrop(source, plan);
        if (side.Resize == rsSkip || !plan.Resample) {
            // The source itself, as ResizeImage leaves it.
            if (ImageBytes(source.Width(), source.Height(), source.PixelFormat()) > side.MaxBytes)
                return;
            side.Image = source;
            side.Made = true;
            return;
        }
        // ResizeImage's crop and resample, reading the source's rows in place.
        if (ImageBytes(plan.Width, plan.Height, source.PixelFormat()) > side.MaxBytes)
            return;
        if (source.HasAlpha()) {
            // Transparent sources take the premultiplied resampler, which
            // works on a whole image: ResizeImage on a copy.
            TRasterImage copy = source;
            ResizeImage(copy, side.Params);
            side.Image = std::move(copy);
            side.Made = true;
            return;
        }
        TRowSource rows;
        rows.Width = source.Width() - plan.CropLeft - plan.CropRight;
        rows.Height = source.Height() - plan.CropTop - plan.CropBottom;
        rows.Format = source.PixelFormat();
        rows.Palette = &source.Palette();
        rows.FirstColumn = plan.CropLeft;
        TRowResampler &resampler = SideRowResampler();
        TRasterImage result;
        resampler.Begin(rows, plan.Width, plan.Height, result, ResampleOptionsOf(side.Params.FOptions));
        try {
            constexpr int kBlockRows = 16;
            const std::uint8_t *block[kBlockRows];
            for (int y0 = 0; y0 < rows.Height; y0 += kBlockRows) {
                const int count = std::min(kBlockRows, rows.Height - y0);
                for (int r = 0; r < count; ++r)
                    block[r] = source.ScanLine(plan.CropTop + y0 + r);
                resampler.PushRows(block, count);
            }
        } catch (...) {
            resampler.Release();
            throw;
        }
        resampler.Release();
        result.SetPpm(source.PpmX(), source.PpmY());
        side.Image = std::move(result);
        side.Made = true;
    } catch (...) {
        // The side result's own read reports whatever went wrong here.
        side.Made = false;
        side.Image.Clear();
    }
}

TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params)
{
    return EncodeOutputImage(image, params, TOutputExtras{});
}

TPendingOutput EncodeOutputImage(const TRasterImage &image, const TPipelineParams &params,
                                 const TOutputExtras &extras)
{
    TMetadataNotes notes;
    return EncodeOutputImage(image, params, extras, notes);
}

TPendingOutput EncodeOutputImage(const TRasterImage &source, const TPipelineParams &params,
                                 const TOutputExtras &extras, TMetadataNotes &notes)
{
    TEncodeChoice choice;
    return EncodeOutputImage(source, params, extras, notes, choice);
}

TPendingOutput EncodeOutputImage(const TRasterImage &source, const TPipelineParams &params,
                                 const TOutputExtras &extras, TMetadataNotes &notes, TEncodeChoice &choice)
{
    const TProcessingOptions &o = params.FOptions;
    const TImageCodec *writer = CodecForExtension(params.FFileNewExt);
    if (writer == nullptr)
        return {};
    // A format that cannot hold transparency gets the image laid over the
    // background colour.
    TRasterImage flattened;
    const TRasterImage &image = ImageForWriter(source, *writer, o.Background, flattened);
    const bool jpeg = writer == &kJpegCodec;
    const bool png = writer == &kPngCodec;
    const bool webp = writer == &kWebpCodec;
    const bool jxl = writer == &kJxlCodec;
    const bool heic = writer == &kHeicCodec;
    const bool avif = writer == &kAvifCodec;
    const bool tiff = writer == &kTiffCodec;
    if (writer == &kBmpCodec)
        return WriteToTemporary(params.FFileNewPathNameExt,
                                [&image](const QString &path) { SaveBmpFile(image, path); });
    if (!jpeg && !png && !webp && !jxl && !heic && !avif && !tiff)
        return {};

    const auto note = [&notes](TMetadataNote n) {
        if (!notes.contains(n))
            notes.append(std::move(n));
    };
    // A profile describes the samples it goes with: a CMYK, Lab or grey one
    // beside RGB pixels would make every viewer show wrong colours.
    QByteArray icc = extras.IccProfile;
    if (!icc.isEmpty()) {
        const TProfileSpace space = ProfileColourSpace(icc);
        if (!ProfileFitsPixels(space, image.PixelFormat())) {
            note(TMetadataNote{mpIccOtherSpace, ProfileSpaceName(space)});
            icc.clear();
        }
    }
    // The metadata to copy, read once however many times the picture is
    // encoded.
    QByteArray metadata;
    QString metadataError; // noted where the encoding would meet it
    if (!extras.MetadataSource.isEmpty())
        metadata = ReadMetadataParts(extras.MetadataSource, &metadataError);
    const bool withMetadata = !extras.MetadataSource.isEmpty() && metadataError.isEmpty();
    // One whole file of `picture` at `quality` (the format's own setting, or
    // the one a file size limit searches for), metadata included.
    const TQualityEncoder encode = [&](const TRasterImage &picture, int quality) {
        const TMetadataCopy copy{picture.Width(), picture.Height(), extras.ResetOrientation, extras.StripLocation};
        if (heic || avif) {
            // These containers take the metadata from their library with the
            // picture, not from a second pass over the file.
            TMetadataPackets packets;
            if (withMetadata) {
                TMetadataNotes exportNotes;
                packets = ExportImageMetadata(metadata, copy, exportNotes);
                for (const TMetadataNote &n : exportNotes)
                    note(n);
            } else if (!metadataError.isEmpty()) {
                note(TMetadataNote{mpNotWritten, metadataError});
            }
            TEncodedImage encoded = heic
                ? EncodeHeic(picture, THeicSaveOptions{quality, icc, packets.Exif, packets.Xmp})
                : EncodeAvif(picture, TAvifSaveOptions{quality, o.AvifSpeed, icc, packets.Exif, packets.Xmp});
            return std::move(encoded.Bytes);
        }
        TEncodedImage encoded = jpeg ? EncodeJpeg(picture, TJpegSaveOptions{quality, o.JpegSubsampling == jsSub444, icc})
            : webp                   ? EncodeWebp(picture, TWebpSaveOptions{quality, o.WebpLossless, icc})
            : jxl                    ? EncodeJxl(picture, TJxlSaveOptions{quality, o.JxlLossless, o.JxlEffort, icc})
            : tiff                   ? EncodeTiff(picture, TTiffSaveOptions{o.TiffCompression, icc})
                                     : EncodePng(picture, TPngSaveOptions{o.PngLevel, o.PngInterlace, icc});
        if (encoded.IccLeftOut)
            note(TMetadataNote{mpIccNotHeld, {}});
        if (withMetadata) {
            TMetadataNotes embedNotes;
            EmbedImageMetadata(encoded.Bytes, metadata, copy, embedNotes);
            for (const TMetadataNote &n : embedNotes)
                note(n);
        } else if (!metadataError.isEmpty()) {
            note(TMetadataNote{mpNotWritten, metadataError});
        }
        return std::move(encoded.Bytes);
    };
    const int quality = jpeg ? o.JpegQuality
        : webp               ? o.WebpQuality
        : jxl                ? o.JxlQuality
        : heic               ? o.HeicQuality
        : avif               ? o.AvifQuality
                             : 0;
    // The formats whose size a quality sets; a new one joins here with its
    // quality above.
    const bool searched = jpeg || (webp && !o.WebpLossless) || avif;
    choice.Width = image.Width();
    choice.Height = image.Height();
    if (o.MaxFileSize <= 0 || !searched) {
        const std::vector<std::uint8_t> bytes = encode(image, quality);
        choice.Encodes = 1;
        return WriteBytesToTemporary(params.FFileNewPathNameExt, bytes.data(), bytes.size());
    }
    const TSizedOutput sized =
        EncodeWithinSize(image, quality, std::uint64_t(o.MaxFileSize), encode, params.FQualityHint);
    choice.Quality = sized.Quality;
    choice.Width = sized.Width;
    choice.Height = sized.Height;
    choice.Encodes = sized.Encodes;
    return WriteBytesToTemporary(params.FFileNewPathNameExt, sized.Bytes.data(), sized.Bytes.size());
}

void SaveOutputImage(const TRasterImage &image, const TPipelineParams &params)
{
    EncodeOutputImage(image, params).Commit();
}
