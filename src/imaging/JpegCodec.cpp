#include "imaging/Codecs.h"

#include "common/Error.h"
#include "imaging/CodecSupport.h"

#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jerror.h>
#include <jpeglib.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <memory>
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

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo)
{
    auto *error = reinterpret_cast<TJpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->Message);
    std::longjmp(error->Jump, 1);
}

void JpegSilence(j_common_ptr) {} // warnings are not shown to anyone

void InstallErrors(TJpegError &error)
{
    jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.output_message = JpegSilence;
    error.Message[0] = '\0';
}

// ---- reading ----

enum TJpegLayout { jlGrey, jlColour, jlCmyk, jlUnsupported, jlBadSamples };

// Picks the decoding scale (eighths, 1..8) once the header gives the size;
// it runs inside the guarded frame, so it must not throw.
using TJpegScaleChoice = int (*)(const void *context, int width, int height);

struct TJpegReader {
    jpeg_decompress_struct Info;
    TJpegError Error;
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
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != expected)
        reader->Layout = jlBadSamples;
    return true;
}

// Reads every row. CMYK rows come through `cmyk` and are converted: the
// samples are stored inverted (as Adobe writes them), so C + K - 255 is the
// amount of red left, and so on.
bool ReadJpegRows(TJpegReader *reader, unsigned char **rows, unsigned char *cmyk)
{
    jpeg_decompress_struct *cinfo = &reader->Info;
    if (setjmp(reader->Error.Jump))
        return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        unsigned char *target = rows[cinfo->output_scanline];
        JSAMPROW row = cmyk != nullptr ? cmyk : target;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
        if (cmyk != nullptr) {
            const unsigned char *s = cmyk;
            for (JDIMENSION x = 0; x < cinfo->output_width; ++x, s += 4, target += 3) {
                const int k = s[3];
                target[0] = static_cast<unsigned char>(std::max(0, s[2] + k - 255));
                target[1] = static_cast<unsigned char>(std::max(0, s[1] + k - 255));
                target[2] = static_cast<unsigned char>(std::max(0, s[0] + k - 255));
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Reads the next `count` rows (CMYK converted as above); finishes the
// stream after the last one.
bool ReadJpegRowBlock(TJpegReader *reader, unsigned char *const *rows, int count, unsigned char *cmyk)
{
    jpeg_decompress_struct *cinfo = &reader->Info;
    if (setjmp(reader->Error.Jump))
        return false;
    for (int r = 0; r < count && cinfo->output_scanline < cinfo->output_height; ++r) {
        unsigned char *target = rows[r];
        JSAMPROW row = cmyk != nullptr ? cmyk : target;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
        if (cmyk != nullptr) {
            const unsigned char *s = cmyk;
            for (JDIMENSION x = 0; x < cinfo->output_width; ++x, s += 4, target += 3) {
                const int k = s[3];
                target[0] = static_cast<unsigned char>(std::max(0, s[2] + k - 255));
                target[1] = static_cast<unsigned char>(std::max(0, s[1] + k - 255));
                target[2] = static_cast<unsigned char>(std::max(0, s[0] + k - 255));
            }
        }
    }
    if (cinfo->output_scanline == cinfo->output_height)
        jpeg_finish_decompress(cinfo);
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

    const jpeg_decompress_struct &info = reader.Info;
    TRasterImage decoded;
    decoded.Allocate(int(info.output_width), int(info.output_height),
                     reader.Layout == jlGrey ? ifGray256 : ifTrueColor, piNone); // every row is decoded into
    std::vector<unsigned char *> rows(info.output_height);
    for (JDIMENSION y = 0; y < info.output_height; ++y)
        rows[y] = decoded.ScanLine(int(y));
    std::vector<unsigned char> cmyk;
    if (reader.Layout == jlCmyk)
        cmyk.resize(std::size_t(info.output_width) * 4);
    if (!ReadJpegRows(&reader, rows.data(), cmyk.empty() ? nullptr : cmyk.data()))
        throw EBrimzel(QString::fromLocal8Bit(reader.Error.Message));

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
    if (!ReadJpegRowBlock(&F->Reader, rows, count, F->Cmyk.empty() ? nullptr : F->Cmyk.data()))
        throw EBrimzel(QString::fromLocal8Bit(F->Reader.Error.Message));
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
    ReadJpeg(ReadCodecFile(path), image);
}

void SaveJpegFile(const TRasterImage &image, const QString &path)
{
    TJpegSaveOptions options;
    options.Quality = kQuality;
    SaveJpegFile(image, path, options);
}

void SaveJpegFile(const TRasterImage &image, const QString &path, const TJpegSaveOptions &options)
{
    const TPixelFormat format = image.PixelFormat();
    if (format != ifGray256 && format != ifTrueColor)
        ThrowCodecError("msgJpegMustBeTrueColorOrGrayscale");

    auto density = [](int dpi) { return static_cast<UINT16>(std::clamp(dpi, 0, 65535)); };
    const TJpegFrame frame{JDIMENSION(image.Width()), JDIMENSION(image.Height()), format == ifGray256,
                           density(image.DpiX()), density(image.DpiY()),
                           std::clamp(options.Quality, 1, 100), options.Chroma444,
                           options.IccProfile.isEmpty()
                               ? nullptr
                               : reinterpret_cast<const JOCTET *>(options.IccProfile.constData()),
                           unsigned(options.IccProfile.size())};
    std::vector<unsigned char *> rows(std::size_t(image.Height()));
    for (int y = 0; y < image.Height(); ++y)
        rows[std::size_t(y)] = const_cast<unsigned char *>(image.ScanLine(y)); // libjpeg only reads them

    std::vector<unsigned char> out;
    auto writer = std::make_unique<TJpegWriter>(); // the output chunk is too large for the stack
    writer->Info.err = &writer->Error.Manager;
    InstallErrors(writer->Error);
    writer->Target.Out = &out;
    if (!WriteJpeg(writer.get(), &frame, rows.data()))
        throw EBrimzel(QString::fromLocal8Bit(writer->Error.Message));
    WriteCodecFile(path, out.data(), out.size());
}
