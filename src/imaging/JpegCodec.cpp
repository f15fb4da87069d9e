// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CancelCheck.h"
#include "imaging/CodecTable.h"
#include "imaging/CodecSupport.h"
#include "imaging/DecodeBudget.h"
#include "imaging/MetadataBlocks.h"

#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jerror.h>
#include <jpeglib.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <new>
#include <vector>

// libjpeg reports errors through error_exit, which must not return. Ours
// formats the message and longjmps back into the guarded function that
// called libjpeg; those functions hold only plain data, so the jump skips no
// destructor. The codec struct lives in a holder owned by the caller, which
// destroys it on every path, and C++ throws only after the guarded function
// has returned.

namespace {

constexpr int kQuality = 80;
constexpr int kDotsPerInch = 1;
constexpr int kDotsPerCm = 2;
// A progressive file may hold any number of scans, and each one passes over
// the coefficients of the whole image: a small file of thousands of scans
// takes minutes. Encoders write about ten; files with more than this many are
// refused.
constexpr int kMaxScans = 500;

// Why a guarded call stopped when libjpeg itself reported nothing.
enum TJpegStop {
    jsNone,
    jsCancelled,    // the caller's step was cancelled
    jsTooManyScans, // beyond kMaxScans
};

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    // Between the start of decompression and the last row, the data ending
    // early is an error; before (the header) libjpeg's own errors say it
    // better, after (only the end marker missing) it is harmless.
    bool Decoding = false;
    bool MultiScan = false;
    // The arithmetic decoder supplies zeros once the data runs out, so the
    // end of the file before the end marker is the only sign of a cut.
    bool Arithmetic = false;
    TJpegStop Stop = jsNone;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    auto *error = reinterpret_cast<TJpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->Message);
    std::longjmp(error->Jump, 1);
}

void JpegSilence(j_common_ptr) {} // warnings are not shown to anyone

// Warnings stay silent, except those that say the data ended before the
// image did: libjpeg would fill the rest with grey and carry on, and the
// result would pass for a good image. They end the decoding as errors:
// entropy data that runs into a marker or the end (its bits were needed), and
// for files of several scans the end of the file before the end marker (the
// later scans are missing), and so for arithmetic-coded files, whose decoder
// reads zeros past the end of its data instead of warning. A single-scan
// Huffman file lacking only its end marker reads whole: the decoder's
// look-ahead meets the end, but no bits are missing.
void JpegMessage(j_common_ptr cinfo, int level)
{
    auto *error = reinterpret_cast<TJpegError *>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (level < 0 && error->Decoding
        && (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && (error->MultiScan || error->Arithmetic))))
        JpegErrorExit(cinfo);
    if (level < 0)
        ++cinfo->err->num_warnings;
}

void InstallErrors(TJpegError &error)
{
    jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.output_message = JpegSilence;
    error.Manager.emit_message = JpegMessage;
    error.Message[0] = '\0';
}

// libjpeg calls this between rows and, while it reads the scans of a
// multi-scan file, between the rows of blocks of every scan: the place to
// stop a cancelled step and a file of too many scans.
void JpegProgress(j_common_ptr cinfo)
{
    auto *error = reinterpret_cast<TJpegError *>(cinfo->err);
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        error->Stop = jsTooManyScans;
    else if (CancelPending())
        error->Stop = jsCancelled;
    else
        return;
    std::longjmp(error->Jump, 1);
}

// ---- reading ----

// The data ended before the image, or the file holds too many scans: the
// caller adds the file's path.
class EJpegTruncated : public EBrimzel {
public:
    using EBrimzel::EBrimzel;
};

constexpr char kPrematureEnd[] = "Premature end of JPEG file";

// A stop of our own (see TJpegStop) as the exception it stands for, and
// libjpeg running out of memory as std::bad_alloc (the run says it with the
// file's path).
void ThrowIfStopped(const TJpegError &error)
{
    if (error.Stop == jsCancelled)
        throw ECancelled();
    if (error.Stop == jsNone && error.Manager.msg_code == JERR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (error.Stop == jsTooManyScans)
        throw EJpegTruncated(CodecText("msgJpegTooManyScans").replace(QLatin1String("%d"), QString::number(kMaxScans)));
}

enum TJpegLayout { jlGrey, jlColour, jlCmyk, jlUnsupported, jlBadSamples };

// Picks the decoding scale (eighths, 1..8) once the header gives the size;
// it runs inside the guarded frame, so it must not throw.
using TJpegScaleChoice = int (*)(const void *context, int width, int height);

struct TJpegReader {
    jpeg_decompress_struct Info;
    TJpegError Error;
    jpeg_progress_mgr Progress;
    bool Created = false;
    TJpegLayout Layout = jlUnsupported;
    TJpegScaleChoice ChooseScale = nullptr;
    const void *ScaleContext = nullptr;
    ~TJpegReader()
    {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
};

bool ReadJpegHeader(TJpegReader *reader, const unsigned char *data, unsigned long size)
{
    jpeg_decompress_struct *cinfo = &reader->Info;
    if (setjmp(reader->Error.Jump))
        return false;
    jpeg_create_decompress(cinfo);
    reader->Created = true;
    reader->Progress = {};
    reader->Progress.progress_monitor = JpegProgress;
    cinfo->progress = &reader->Progress;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    int expected = 0;
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        reader->Layout = jlGrey;
        cinfo->out_color_space = JCS_GRAYSCALE;
        expected = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        reader->Layout = jlColour;
        cinfo->out_color_space = JCS_EXT_BGR; // straight into the image's byte order
        expected = 3;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        reader->Layout = jlCmyk;
        cinfo->out_color_space = JCS_CMYK;
        expected = 4;
        break;
    default:
        reader->Layout = jlUnsupported;
        return true;
    }
    if (cinfo->num_components != expected) {
        reader->Layout = jlBadSamples;
        return true;
    }
    if (reader->ChooseScale != nullptr) {
        cinfo->scale_num = unsigned(reader->ChooseScale(reader->ScaleContext, int(cinfo->image_width),
                                                        int(cinfo->image_height)));
        cinfo->scale_denom = 8;
    }
    return true;
}

// Starts decompression: libjpeg allocates its own buffers here (for files of
// several scans, the coefficients of the whole image), so this comes only
// after the decision to decode.
bool StartJpeg(TJpegReader *reader, int expected)
{
    jpeg_decompress_struct *cinfo = &reader->Info;
    if (setjmp(reader->Error.Jump))
        return false;
    reader->Error.Decoding = true;
    reader->Error.MultiScan = jpeg_has_multiple_scans(cinfo);
    reader->Error.Arithmetic = cinfo->arith_code;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != expected)
        reader->Layout = jlBadSamples;
    return true;
}

// What decoding this file costs and needs, from its header: the coefficient
// arrays libjpeg keeps for files of several scans, and the least data a file
// of this size and kind holds. Huffman codes are one bit long at least: a
// sequential file codes every 8 x 8 block's DC difference and an end of
// block (two bits); a progressive one codes every block's DC difference in
// its first scan of that component (one bit). Arithmetic coding has no such
// floor (a flat image codes to a few bytes), so as for run-length bitmaps a
// file may claim up to 64 MiB of decoding whatever it holds, and beyond that
// needs one byte for every 4096 bytes it makes us hold.
struct TJpegCost {
    std::uint64_t CoefficientBytes = 0;
    std::uint64_t MinDataBytes = 0;
};

constexpr std::uint64_t kArithmeticFreeBytes = std::uint64_t(64) << 20;
constexpr std::uint64_t kArithmeticBytesPerByte = 4096;

TJpegCost EstimateJpegCost(const jpeg_decompress_struct &info, std::uint64_t imageBytes)
{
    TJpegCost cost;
    std::uint64_t blocks = 0;     // as libjpeg sizes its arrays
    std::uint64_t dataBlocks = 0; // as the data codes them, at the least
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info &comp = info.comp_info[c];
        const int maxH = std::max(1, info.max_h_samp_factor), maxV = std::max(1, info.max_v_samp_factor);
        const std::uint64_t w = (std::uint64_t(info.image_width) * std::uint64_t(comp.h_samp_factor) + maxH - 1) / maxH;
        const std::uint64_t h = (std::uint64_t(info.image_height) * std::uint64_t(comp.v_samp_factor) + maxV - 1) / maxV;
        // Rounded up to whole blocks of whole MCUs, as libjpeg sizes them.
        blocks += ((w + 7) / 8 + std::uint64_t(comp.h_samp_factor)) * ((h + 7) / 8 + std::uint64_t(comp.v_samp_factor));
        dataBlocks += ((w + 7) / 8) * ((h + 7) / 8);
    }
    const bool multiScan = jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct *>(&info));
    if (multiScan)
        cost.CoefficientBytes = blocks * sizeof(JBLOCK);
    if (info.arith_code) {
        const std::uint64_t held = imageBytes + cost.CoefficientBytes;
        if (held > kArithmeticFreeBytes)
            cost.MinDataBytes = held / kArithmeticBytesPerByte;
    } else if (info.progressive_mode) {
        cost.MinDataBytes = dataBlocks / 8;
    } else {
        cost.MinDataBytes = dataBlocks / 4;
    }
    return cost;
}

// Reads the next `count` rows; finishes the stream after the last one. CMYK
// rows come through `cmyk` and are converted: the samples are stored
// inverted (as Adobe writes them), so C + K - 255 is the amount of red left,
// and so on.
bool ReadJpegRowBlock(TJpegReader *reader, unsigned char *const *rows, int count, unsigned char *cmyk)
{
    jpeg_decompress_struct *cinfo = &reader->Info;
    if (setjmp(reader->Error.Jump))
        return false;
    for (int r = 0; r < count && cinfo->output_scanline < cinfo->output_height;) {
        // Grey and colour rows go straight to their place, as many a call as
        // libjpeg hands out at once (its row group); CMYK rows one at a time
        // through `cmyk`.
        JSAMPROW single = cmyk;
        const JSAMPARRAY target = cmyk != nullptr ? &single : const_cast<JSAMPARRAY>(rows + r);
        // CMYK rows come one a call, so libjpeg's progress call (which
        // looks at a cancel) comes once a row there, once a row group else.
        const JDIMENSION got = jpeg_read_scanlines(cinfo, target, cmyk != nullptr ? 1 : JDIMENSION(count - r));
        if (got == 0) {
            std::snprintf(reader->Error.Message, sizeof reader->Error.Message, "%s", kPrematureEnd);
            return false;
        }
        if (cmyk != nullptr) {
            const unsigned char *s = cmyk;
            unsigned char *out = rows[r];
            for (JDIMENSION x = 0; x < cinfo->output_width; ++x, s += 4, out += 3) {
                const int k = s[3];
                out[0] = static_cast<unsigned char>(std::max(0, s[2] + k - 255));
                out[1] = static_cast<unsigned char>(std::max(0, s[1] + k - 255));
                out[2] = static_cast<unsigned char>(std::max(0, s[0] + k - 255));
            }
        }
        r += int(got);
    }
    if (cinfo->output_scanline == cinfo->output_height) {
        reader->Error.Decoding = false;
        jpeg_finish_decompress(cinfo);
    }
    return true;
}

void ThrowHeaderProblems(const TJpegReader &reader)
{
    if (reader.Layout == jlUnsupported)
        ThrowCodecError("msgUnsupportedColorSpace");
    if (reader.Layout == jlBadSamples)
        throw EBrimzel(CodecText("msgInvalidSampleCount") + QStringLiteral(", ")
                       + QString::number(reader.Info.num_components));
}

int JpegDpi(const jpeg_decompress_struct &info, UINT16 density)
{
    if (info.density_unit == kDotsPerInch)
        return density;
    if (info.density_unit == kDotsPerCm)
        return int(std::nearbyint(density * 2.54));
    return 0;
}

// Asks whether this image may be decoded, before libjpeg or we allocate
// anything for its pixels, then starts decompression. The reservation lasts
// as long as the caller holds it.
TDecodeReservation AdmitAndStartJpeg(TJpegReader &reader, std::uint64_t dataBytes, TPixelFormat format)
{
    jpeg_decompress_struct &info = reader.Info;
    // libjpeg's working memory beside the coefficients: row buffers and tables.
    constexpr std::uint64_t kWorkingBytes = std::uint64_t(16) << 20;
    TDecodeRequest request;
    request.Width = int(std::min<JDIMENSION>(info.image_width, INT_MAX));
    request.Height = int(std::min<JDIMENSION>(info.image_height, INT_MAX));
    const std::uint64_t imageBytes = std::uint64_t(RowBytes(request.Width, format)) * std::uint64_t(request.Height);
    const TJpegCost cost = EstimateJpegCost(info, imageBytes);
    request.Bytes = imageBytes + cost.CoefficientBytes + kWorkingBytes;
    request.DataBytes = dataBytes;
    request.MinDataBytes = cost.MinDataBytes;
    TDecodeReservation reservation;
    try {
        reservation = AdmitDecode(request, QLatin1String(kPrematureEnd));
    } catch (const EBrimzel &refused) {
        if (DecideDecode(request) == dvDataMissing)
            throw EJpegTruncated(refused.text());
        throw;
    }
    // libjpeg's own allocations stay inside what was reserved for them.
    info.mem->max_memory_to_use = long(std::min<std::uint64_t>(cost.CoefficientBytes + kWorkingBytes, LONG_MAX));
    const int expected = reader.Layout == jlGrey ? 1 : reader.Layout == jlColour ? 3 : 4;
    if (!StartJpeg(&reader, expected)) {
        ThrowIfStopped(reader.Error);
        const int code = reader.Error.Manager.msg_code;
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
            throw EJpegTruncated(QLatin1String(kPrematureEnd));
        throw EBrimzel(QString::fromLocal8Bit(reader.Error.Message));
    }
    if (reader.Layout == jlBadSamples)
        throw EBrimzel(CodecText("msgInvalidSampleCount") + QStringLiteral(", ")
                       + QString::number(reader.Info.output_components));
    return reservation;
}

void ReadJpeg(const QByteArray &bytes, TRasterImage &image)
{
    TJpegReader reader;
    reader.Info.err = &reader.Error.Manager;
    InstallErrors(reader.Error);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (!ReadJpegHeader(&reader, data, static_cast<unsigned long>(bytes.size())))
        throw EBrimzel(QString::fromLocal8Bit(reader.Error.Message));
    if (reader.Layout == jlUnsupported)
        ThrowCodecError("msgUnsupportedColorSpace");
    if (reader.Layout == jlBadSamples)
        throw EBrimzel(CodecText("msgInvalidSampleCount") + QStringLiteral(", ")
                       + QString::number(reader.Info.num_components));

    jpeg_decompress_struct &info = reader.Info;
    const TPixelFormat format = reader.Layout == jlGrey ? ifGray256 : ifTrueColor;
    const TDecodeReservation reservation = AdmitAndStartJpeg(reader, std::uint64_t(bytes.size()), format);

    TRasterImage decoded;
    decoded.Allocate(int(info.output_width), int(info.output_height), format, piNone); // every row is decoded into
    std::vector<unsigned char *> rows(info.output_height);
    for (JDIMENSION y = 0; y < info.output_height; ++y)
        rows[y] = decoded.ScanLine(int(y));
    std::vector<unsigned char> cmyk;
    if (reader.Layout == jlCmyk)
        cmyk.resize(std::size_t(info.output_width) * 4);
    if (!ReadJpegRowBlock(&reader, rows.data(), int(info.output_height), cmyk.empty() ? nullptr : cmyk.data())) {
        ThrowIfStopped(reader.Error);
        const int code = reader.Error.Manager.msg_code;
        const QString message = QString::fromLocal8Bit(reader.Error.Message);
        // One text for every way of ending early.
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || message == QLatin1String(kPrematureEnd))
            throw EJpegTruncated(QLatin1String(kPrematureEnd));
        throw EBrimzel(message);
    }

    int dpiX = 0, dpiY = 0;
    if (info.density_unit == kDotsPerInch) {
        dpiX = info.X_density;
        dpiY = info.Y_density;
    } else if (info.density_unit == kDotsPerCm) {
        dpiX = int(std::nearbyint(info.X_density * 2.54));
        dpiY = int(std::nearbyint(info.Y_density * 2.54));
    }
    decoded.SetDpi(dpiX, dpiY);
    std::swap(image, decoded);
}

// ---- writing ----

constexpr std::size_t kOutputChunk = 65536;

bool AppendBytes(std::vector<unsigned char> &out, const unsigned char *data, std::size_t count) noexcept
{
    try {
        out.insert(out.end(), data, data + count);
        return true;
    } catch (...) {
        return false;
    }
}

// Collects the compressed stream in memory; the file is written only once
// the whole stream exists.
struct TJpegTarget {
    jpeg_destination_mgr Manager;
    std::vector<unsigned char> *Out;
    JOCTET Buffer[kOutputChunk];
};

void TargetInit(j_compress_ptr cinfo)
{
    auto *target = reinterpret_cast<TJpegTarget *>(cinfo->dest);
    target->Manager.next_output_byte = target->Buffer;
    target->Manager.free_in_buffer = kOutputChunk;
}

boolean TargetEmpty(j_compress_ptr cinfo)
{
    auto *target = reinterpret_cast<TJpegTarget *>(cinfo->dest);
    if (!AppendBytes(*target->Out, target->Buffer, kOutputChunk))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    target->Manager.next_output_byte = target->Buffer;
    target->Manager.free_in_buffer = kOutputChunk;
    return TRUE;
}

void TargetTerm(j_compress_ptr cinfo)
{
    auto *target = reinterpret_cast<TJpegTarget *>(cinfo->dest);
    if (!AppendBytes(*target->Out, target->Buffer, kOutputChunk - target->Manager.free_in_buffer))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

struct TJpegWriter {
    jpeg_compress_struct Info;
    TJpegError Error;
    TJpegTarget Target;
    bool Created = false;
    ~TJpegWriter()
    {
        if (Created)
            jpeg_destroy_compress(&Info);
    }
};

struct TJpegFrame {
    JDIMENSION Width;
    JDIMENSION Height;
    bool Grey;
    UINT16 DpiX;
    UINT16 DpiY;
    int Quality;
    bool Chroma444;
    const JOCTET *Icc; // null for none
    unsigned IccSize;
};

bool WriteJpeg(TJpegWriter *writer, const TJpegFrame *frame, unsigned char **rows)
{
    jpeg_compress_struct *cinfo = &writer->Info;
    if (setjmp(writer->Error.Jump))
        return false;
    jpeg_create_compress(cinfo);
    writer->Created = true;
    writer->Target.Manager.init_destination = TargetInit;
    writer->Target.Manager.empty_output_buffer = TargetEmpty;
    writer->Target.Manager.term_destination = TargetTerm;
    cinfo->dest = &writer->Target.Manager;

    cinfo->image_width = frame->Width;
    cinfo->image_height = frame->Height;
    cinfo->input_components = frame->Grey ? 1 : 3;
    cinfo->in_color_space = frame->Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo); // YCbCr with 2x2 chroma subsampling for colour
    jpeg_set_quality(cinfo, frame->Quality, TRUE);
    if (frame->Chroma444 && !frame->Grey) {
        cinfo->comp_info[0].h_samp_factor = 1;
        cinfo->comp_info[0].v_samp_factor = 1;
    }
    cinfo->optimize_coding = FALSE;
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = kDotsPerInch;
    cinfo->X_density = frame->DpiX;
    cinfo->Y_density = frame->DpiY;
    jpeg_start_compress(cinfo, TRUE);
    if (frame->Icc != nullptr)
        jpeg_write_icc_profile(cinfo, frame->Icc, frame->IccSize);
    while (cinfo->next_scanline < cinfo->image_height) {
        if (cinfo->next_scanline % 16 == 0 && CancelPending()) {
            writer->Error.Stop = jsCancelled;
            return false;
        }
        JSAMPROW row = rows[cinfo->next_scanline];
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

struct TJpegRowReader::TState {
    QByteArray Bytes;
    TJpegReader Reader;
    std::vector<unsigned char> Cmyk;
    int Eighths = 8;
    TJpegRowReader::TScaleChoice Choice;
    TDecodeReservation Reservation;
    QString Path;
};

TJpegRowReader::TJpegRowReader(const QString &path, TScaleChoice choice) : F(std::make_unique<TState>())
{
    F->Bytes = ReadCodecFile(path);
    F->Choice = std::move(choice);
    TJpegReader &reader = F->Reader;
    reader.Info.err = &reader.Error.Manager;
    InstallErrors(reader.Error);
    if (F->Choice) {
        reader.ChooseScale = [](const void *context, int width, int height) {
            const TState *state = static_cast<const TState *>(context);
            return std::clamp(state->Choice(width, height), 1, 8);
        };
        reader.ScaleContext = F.get();
    }
    const auto *data = reinterpret_cast<const unsigned char *>(F->Bytes.constData());
    if (!ReadJpegHeader(&reader, data, static_cast<unsigned long>(F->Bytes.size())))
        throw EBrimzel(QString::fromLocal8Bit(reader.Error.Message));
    ThrowHeaderProblems(reader);
    F->Path = path;
    try {
        F->Reservation = AdmitAndStartJpeg(reader, std::uint64_t(F->Bytes.size()), Format());
    } catch (const EJpegTruncated &truncated) {
        throw EBrimzel(QStringLiteral("%1: %2").arg(path, truncated.text()));
    }
    if (reader.Layout == jlCmyk)
        F->Cmyk.resize(std::size_t(reader.Info.output_width) * 4);
    F->Eighths = reader.Info.scale_denom == 8 ? int(reader.Info.scale_num) : 8;
}

TJpegRowReader::~TJpegRowReader() = default;

int TJpegRowReader::Width() const { return int(F->Reader.Info.output_width); }
int TJpegRowReader::Height() const { return int(F->Reader.Info.output_height); }
int TJpegRowReader::FullWidth() const { return int(F->Reader.Info.image_width); }
int TJpegRowReader::FullHeight() const { return int(F->Reader.Info.image_height); }
int TJpegRowReader::ScaleEighths() const { return F->Eighths; }
TPixelFormat TJpegRowReader::Format() const { return F->Reader.Layout == jlGrey ? ifGray256 : ifTrueColor; }
int TJpegRowReader::DpiX() const { return JpegDpi(F->Reader.Info, F->Reader.Info.X_density); }
int TJpegRowReader::DpiY() const { return JpegDpi(F->Reader.Info, F->Reader.Info.Y_density); }
int TJpegRowReader::RowsRead() const { return int(F->Reader.Info.output_scanline); }

void TJpegRowReader::ReadRows(std::uint8_t *const *rows, int count)
{
    if (!ReadJpegRowBlock(&F->Reader, rows, count, F->Cmyk.empty() ? nullptr : F->Cmyk.data())) {
        try {
            ThrowIfStopped(F->Reader.Error);
        } catch (const EJpegTruncated &stopped) {
            throw EBrimzel(QStringLiteral("%1: %2").arg(F->Path, stopped.text()));
        }
        const int code = F->Reader.Error.Manager.msg_code;
        const QString message = QString::fromLocal8Bit(F->Reader.Error.Message);
        // One text for every way of ending early, with the file it happened to.
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || message == QLatin1String(kPrematureEnd))
            throw EBrimzel(QStringLiteral("%1: %2").arg(F->Path, QLatin1String(kPrematureEnd)));
        throw EBrimzel(message);
    }
}

void TJpegRowReader::ReadImage(TRasterImage &image)
{
    TRasterImage decoded;
    decoded.Allocate(Width(), Height(), Format(), piNone); // every row is decoded into
    std::vector<unsigned char *> rows(static_cast<std::size_t>(Height()));
    for (int y = 0; y < Height(); ++y)
        rows[std::size_t(y)] = decoded.ScanLine(y);
    ReadRows(rows.data(), Height());
    decoded.SetDpi(DpiX(), DpiY());
    std::swap(image, decoded);
}

void DecodeJpeg(const QByteArray &bytes, TRasterImage &image)
{
    ReadJpeg(bytes, image);
}

void LoadJpegFile(const QString &path, TRasterImage &image)
{
    const QByteArray bytes = ReadCodecFile(path);
    try {
        ReadJpeg(bytes, image);
    } catch (const EJpegTruncated &truncated) {
        throw EBrimzel(QStringLiteral("%1: %2").arg(path, truncated.text()));
    }
}

void SaveJpegFile(const TRasterImage &image, const QString &path)
{
    TJpegSaveOptions options;
    options.Quality = kQuality;
    SaveJpegFile(image, path, options);
}

void SaveJpegFile(const TRasterImage &image, const QString &path, const TJpegSaveOptions &options)
{
    const TEncodedImage encoded = EncodeJpeg(image, options);
    WriteCodecFile(path, encoded.Bytes.data(), encoded.Bytes.size());
}

TEncodedImage EncodeJpeg(const TRasterImage &image, const TJpegSaveOptions &options)
{
    const TPixelFormat format = image.PixelFormat();
    if (format != ifGray256 && format != ifTrueColor)
        ThrowCodecError("msgJpegMustBeTrueColorOrGrayscale");

    TEncodedImage encoded;
    // libjpeg numbers the profile's markers in one byte each: a profile that
    // needs more than 255 would be written with numbers that wrap.
    const bool icc = !options.IccProfile.isEmpty()
        && std::size_t(options.IccProfile.size()) <= kJpegIccChunkBytes * kJpegIccMaxChunks;
    encoded.IccLeftOut = !options.IccProfile.isEmpty() && !icc;
    auto density = [](int dpi) { return static_cast<UINT16>(std::clamp(dpi, 0, 65535)); };
    const TJpegFrame frame{JDIMENSION(image.Width()), JDIMENSION(image.Height()), format == ifGray256,
                           density(image.DpiX()), density(image.DpiY()),
                           std::clamp(options.Quality, 1, 100), options.Chroma444,
                           icc ? reinterpret_cast<const JOCTET *>(options.IccProfile.constData()) : nullptr,
                           icc ? unsigned(options.IccProfile.size()) : 0u};
    std::vector<unsigned char *> rows(std::size_t(image.Height()));
    for (int y = 0; y < image.Height(); ++y)
        rows[std::size_t(y)] = const_cast<unsigned char *>(image.ScanLine(y)); // libjpeg only reads them

    auto writer = std::make_unique<TJpegWriter>(); // the output chunk is too large for the stack
    writer->Info.err = &writer->Error.Manager;
    InstallErrors(writer->Error);
    writer->Target.Out = &encoded.Bytes;
    if (!WriteJpeg(writer.get(), &frame, rows.data())) {
        ThrowIfStopped(writer->Error);
        throw EBrimzel(QString::fromLocal8Bit(writer->Error.Message));
    }
    return encoded;
}

namespace {
const char *const kJpegExtensions[] = {".jpg", ".jpeg", ".jpe", ".jfif", nullptr};
// Every JPEG file starts with the start-of-image marker and another marker.
bool IsJpegHead(const std::uint8_t *head, std::size_t size)
{
    return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}
void SaveJpegClassic(const TRasterImage &image, const QString &path) { SaveJpegFile(image, path); }
} // namespace

const TImageCodec kJpegCodec = {"JPEG", IsJpegHead, kJpegExtensions, true, LoadJpegFile, DecodeJpeg,
                                SaveJpegClassic, TCodecHolds{false, true, true, 8}};
