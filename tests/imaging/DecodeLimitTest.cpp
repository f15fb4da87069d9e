// SPDX-License-Identifier: GPL-3.0-or-later
// The decision whether an image may be decoded: headers that claim far more
// than their files hold are refused before any allocation, the pixel limit is
// a setting, and decoders on several threads share one memory budget.
#include "CodecTestSupport.h"
#include "JpegKinds.h"

#include "imaging/Codecs.h"
#include "imaging/DecodeBudget.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

struct TSeen {
    TDecodeRequest Request;
    TDecodeVerdict Verdict;
};

// Watches every decision and restores the defaults afterwards.
class DecodeLimit : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::mutex Lock;
    std::vector<TSeen> Seen;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetDecodeObserver([this](const TDecodeRequest &request, TDecodeVerdict verdict) {
            std::lock_guard lock(Lock);
            Seen.push_back({request, verdict});
        });
    }
    void TearDown() override
    {
        SetDecodeObserver({});
        SetMaxImagePixels(0);
        SetDecodeBudgetBytes(0);
    }
    QString Path(const char *name) const { return Dir.filePath(QLatin1String(name)); }
};

QByteArray BigEndian32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

QByteArray PngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    return BigEndian32(std::uint32_t(data.size())) + body + BigEndian32(std::uint32_t(crc));
}

// A PNG whose header claims width x height RGB pixels, with one IDAT of about
// 100 bytes (deflated zeros).
QByteArray ClaimingPng(std::uint32_t width, std::uint32_t height)
{
    QByteArray ihdr = BigEndian32(width) + BigEndian32(height);
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray zeros(100000, '\0');
    QByteArray packed(int(compressBound(uLong(zeros.size()))), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(zeros.constData()),
             uLong(zeros.size()));
    packed.resize(int(packedSize));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", packed)
        + PngChunk("IEND", {});
}

// A small real JPEG whose frame header is patched to claim width x height.
QByteArray ClaimingJpeg(const QString &scratch, int width, int height)
{
    SaveJpegFile(PatternImage(16, 16, ifTrueColor), scratch);
    QByteArray bytes = ReadBytes(scratch);
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(sof, 0);
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width);
    return bytes;
}

// A TIFF that declares width x height but stores one LZW strip of one row.
QByteArray ClaimingTiff(const QString &path, std::uint32_t width, std::uint32_t height)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_LZW));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint8_t> row(std::size_t(width) * 3, 0);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    TIFFClose(tif);
    return ReadBytes(path);
}

// A TIFF of width x height with one JPEG-compressed strip of `samples`
// samples of `bits` a pixel (separated ink), holding 16 bytes of data.
QByteArray SampleHeavyTiff(std::uint32_t width, std::uint32_t height, unsigned samples, unsigned bits)
{
    TBytes tiff;
    tiff.U8('I').U8('I').U16(42).U32(8);
    const struct {
        unsigned Tag, Type;
        std::uint32_t Value;
    } entries[] = {
        {TIFFTAG_IMAGEWIDTH, 4, width},     {TIFFTAG_IMAGELENGTH, 4, height},
        {TIFFTAG_BITSPERSAMPLE, 3, bits},   {TIFFTAG_COMPRESSION, 3, COMPRESSION_JPEG},
        {TIFFTAG_PHOTOMETRIC, 3, PHOTOMETRIC_SEPARATED}, {TIFFTAG_STRIPOFFSETS, 4, 0},
        {TIFFTAG_SAMPLESPERPIXEL, 3, samples}, {TIFFTAG_ROWSPERSTRIP, 4, height},
        {TIFFTAG_STRIPBYTECOUNTS, 4, 16}, {TIFFTAG_PLANARCONFIG, 3, PLANARCONFIG_CONTIG},
    };
    const std::uint32_t dataAt = 8 + 2 + std::uint32_t(std::size(entries)) * 12 + 4;
    tiff.U16(unsigned(std::size(entries)));
    for (const auto &e : entries) {
        tiff.U16(e.Tag).U16(e.Type).U32(1);
        const std::uint32_t value = e.Tag == TIFFTAG_STRIPOFFSETS ? dataAt : e.Value;
        if (e.Type == 3)
            tiff.U16(value).U16(0);
        else
            tiff.U32(value);
    }
    tiff.U32(0).Zeros(16);
    return tiff.Data;
}

QByteArray IcoAround(const QByteArray &png)
{
    TBytes ico;
    ico.U16(0).U16(1).U16(1);
    ico.U8(0).U8(0).U8(0).U8(0).U16(1).U16(32).U32(std::uint32_t(png.size())).U32(22);
    return ico.Data + png;
}

// The peak resident memory of this process so far, in bytes.
std::uint64_t PeakResidentBytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::uint64_t(usage.ru_maxrss) * 1024;
}

} // namespace

// Tiny files whose headers claim 30000 x 30000 pixels (the JPEG, PNG and ICO
// each ask for 2.7 GB, the TIFF for 6.3 GB): refused with the format's text
// for a file that ends early, on the decision alone, with nothing reserved.
TEST_F(DecodeLimit, HugeClaimsInTinyFilesAreRefusedBeforeAnyAllocation)
{
    struct TRow {
        const char *Name;
        QByteArray File;
        void (*Decode)(const QByteArray &, TRasterImage &);
        std::string Text;
    };
    const QByteArray png = ClaimingPng(30000, 30000);
    const TRow rows[] = {
        {"jpeg", ClaimingJpeg(Path("j.jpg"), 30000, 30000), DecodeJpeg, "Premature end of JPEG file"},
        {"png", png, DecodePng, "PNG file is not valid or corrupted"},
        {"ico holding that png", IcoAround(png), DecodeIco, "PNG file is not valid or corrupted"},
        {"tiff", ClaimingTiff(Path("t.tif"), 30000, 30000), DecodeTiff, "TIFF invalid data"},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_LT(row.File.size(), 1200);
        Seen.clear();
        TRasterImage image(3, 2, ifGray256);
        const std::string text = ThrownText([&] { row.Decode(row.File, image); });
        EXPECT_NE(text.find(row.Text), std::string::npos) << text;
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].Request.Width, 30000);
        EXPECT_EQ(Seen[0].Request.Height, 30000);
        EXPECT_EQ(Seen[0].Verdict, dvDataMissing);
        EXPECT_GT(Seen[0].Request.Bytes, std::uint64_t(2'000'000'000));
        EXPECT_EQ(ReservedDecodeBytes(), 0u);
        EXPECT_EQ(image.Width(), 3); // the caller's image is untouched
    }
}

// What libtiff reads a strip into counts in the decision, and pixels of more
// than 16 bytes are refused outright: a header of a few bytes could otherwise
// make the library ask for gigabytes before it reads any data.
TEST_F(DecodeLimit, TiffStripBuffersAreBoundedBeforeTheLibraryAllocates)
{
    SetDecodeBudgetBytes(20'000'000);
    const struct {
        const char *Name;
        QByteArray File;
        std::string Text;
        bool Decided;
    } rows[] = {
        // 8 samples of 16 bits: a 16 MB strip beside the 7 MB the image takes.
        {"legal but over the budget", SampleHeavyTiff(1000, 1000, 8, 16),
         "Image of 1000 x 1000 pixels is too large to hold in memory", true},
        // 60000 samples: a 245 MB strip for a 64 x 64 picture.
        {"absurd sample count", SampleHeavyTiff(64, 64, 60000, 8), "Invalid number of samples, 60000", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        Seen.clear();
        TRasterImage image(3, 2, ifGray256);
        EXPECT_EQ(ThrownText([&] { DecodeTiff(row.File, image); }), row.Text);
        if (row.Decided) {
            ASSERT_EQ(Seen.size(), 1u);
            EXPECT_EQ(Seen[0].Verdict, dvTooManyBytes);
            EXPECT_GE(Seen[0].Request.Bytes, std::uint64_t(1000) * 1000 * 16);
        } else {
            EXPECT_TRUE(Seen.empty());
        }
        EXPECT_EQ(image.Width(), 3);
    }
}

TEST_F(DecodeLimit, ThePixelLimitIsASettingWithADefaultOfAtLeast200Megapixels)
{
    EXPECT_GE(MaxImagePixels(), std::uint64_t(200'000'000));
    TDecodeRequest request;
    request.Width = 20000;
    request.Height = 12500;
    EXPECT_EQ(DecideDecode(request), dvAllowed);
    request.Width = 20001;
    EXPECT_EQ(DecideDecode(request), dvTooManyPixels);
    request.Width = 0;
    EXPECT_EQ(DecideDecode(request), dvBadSize);

    // A real file over a lowered limit.
    SavePngFile(PatternImage(16, 16, ifTrueColor), Path("p.png"));
    SetMaxImagePixels(255);
    TRasterImage image;
    EXPECT_EQ(ThrownText([&] { LoadPngFile(Path("p.png"), image); }),
              "Image of 16 x 16 pixels is too large to hold in memory");
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Verdict, dvTooManyPixels);
    SetMaxImagePixels(256);
    LoadPngFile(Path("p.png"), image);
    EXPECT_EQ(image.Width(), 16);
}

// Two decoders that do not fit the budget together run one after the other;
// one that does not fit alone is refused at once.
TEST_F(DecodeLimit, DecodersOnSeveralThreadsShareOneBudget)
{
    SetDecodeBudgetBytes(1000);
    TDecodeRequest request;
    request.Width = 10;
    request.Height = 10;
    request.Bytes = 600;

    std::atomic<bool> firstReleased{false};
    std::atomic<bool> secondSawRelease{false};
    std::thread second;
    {
        const TDecodeReservation first = AdmitDecode(request, QString());
        EXPECT_EQ(ReservedDecodeBytes(), 600u);
        second = std::thread([&] {
            const TDecodeReservation mine = AdmitDecode(request, QString());
            secondSawRelease = firstReleased.load();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        firstReleased = true;
    }
    second.join();
    EXPECT_TRUE(secondSawRelease.load());
    EXPECT_EQ(ReservedDecodeBytes(), 0u);

    request.Bytes = 1001;
    EXPECT_EQ(DecideDecode(request), dvTooManyBytes);
    EXPECT_EQ(ThrownText([&] { AdmitDecode(request, QString()); }),
              "Image of 10 x 10 pixels is too large to hold in memory");
}

// A JPEG cut short is an error naming the file, never a grey-filled success;
// one that lacks only its end marker still reads.
TEST_F(DecodeLimit, TruncatedJpegsFailAndNameTheFile)
{
    SaveJpegFile(PatternImage(64, 48, ifTrueColor), Path("whole.jpg"));
    const QByteArray whole = ReadBytes(Path("whole.jpg"));
    const qsizetype scan = whole.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(scan, 0);
    struct TRow {
        const char *Name;
        QByteArray Bytes;
    };
    const TRow rows[] = {
        {"half the file", whole.left(whole.size() / 2)},
        {"headers only", whole.left(scan + 14)},
        {"scan cut near its end", whole.left(whole.size() - 40)},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString path = Path("cut.jpg");
        WriteBytes(path, row.Bytes);
        TRasterImage image;
        EXPECT_EQ(ThrownText([&] { LoadJpegFile(path, image); }),
                  (path + QStringLiteral(": Premature end of JPEG file")).toStdString());
        EXPECT_TRUE(image.IsEmpty());
    }
    WriteBytes(Path("noend.jpg"), whole.left(whole.size() - 2));
    TRasterImage image;
    LoadJpegFile(Path("noend.jpg"), image);
    EXPECT_EQ(image.Width(), 64);
}

// Every kind of JPEG file is held to the data it must hold before anything is
// allocated for it: tiny files claiming 30000 x 30000 pixels are refused on
// the decision alone. Arithmetic coding has no least size per block (a flat
// image codes to a few bytes), so its files may claim a modest image
// whatever they hold, and beyond that one byte for every 4096 held; a flat
// 4000 x 4000 image (96 MB of pixels and coefficients from a file of a few
// hundred bytes) is refused like the claims, a flat 1000 x 1000 one reads.
TEST_F(DecodeLimit, EveryJpegKindNeedsTheDataItsSizeTakes)
{
    struct TRow {
        const char *Name;
        QByteArray File;
        bool Refused;
    };
    const TJpegKind progressive{.Progressive = true};
    const TJpegKind arithmetic{.Arithmetic = true};
    const TJpegKind both{.Arithmetic = true, .Progressive = true};
    const TRow rows[] = {
        {"progressive claim", ClaimSize(WriteJpegKind(16, 16, progressive), 30000, 30000), true},
        {"arithmetic claim", ClaimSize(WriteJpegKind(16, 16, arithmetic), 30000, 30000), true},
        {"progressive arithmetic claim", ClaimSize(WriteJpegKind(16, 16, both), 30000, 30000), true},
        {"flat progressive arithmetic, 4000 x 4000", WriteJpegKind(4000, 4000, both, 128), true},
        {"flat arithmetic, 1000 x 1000", WriteJpegKind(1000, 1000, arithmetic, 128), false},
        {"flat progressive arithmetic, 1000 x 1000", WriteJpegKind(1000, 1000, both, 128), false},
        // One bit a code: below what a block of every component at full
        // size would need, but not below what the 4:2:0 blocks need.
        {"flat optimised 4:2:0, 2048 x 2048", WriteJpegKind(2048, 2048, TJpegKind{.Optimize = true}, 128), false},
        {"flat optimised progressive, 2048 x 2048",
         WriteJpegKind(2048, 2048, TJpegKind{.Progressive = true, .Optimize = true}, 128), false},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_LT(row.File.size(), 40000);
        Seen.clear();
        TRasterImage image(3, 2, ifGray256);
        const std::string text = ThrownText([&] { DecodeJpeg(row.File, image); });
        ASSERT_EQ(Seen.size(), 1u);
        if (row.Refused) {
            EXPECT_EQ(text, "Premature end of JPEG file");
            EXPECT_EQ(Seen[0].Verdict, dvDataMissing);
            EXPECT_EQ(image.Width(), 3);
        } else {
            EXPECT_EQ(text, "");
            EXPECT_EQ(Seen[0].Verdict, dvAllowed);
            EXPECT_EQ(image.Width(), Seen[0].Request.Width);
        }
        EXPECT_EQ(ReservedDecodeBytes(), 0u);
    }
}

// A cut arithmetic-coded file fails like a cut Huffman one, never as an image
// filled with what the decoder makes of zeros; so does one that lacks only its
// end marker, which for arithmetic coding is the only sign of a cut.
TEST_F(DecodeLimit, TruncatedJpegsOfEveryKindFail)
{
    struct TKindRow {
        const char *Name;
        TJpegKind Kind;
        bool ReadsWithoutEnd;
    };
    const TKindRow kinds[] = {
        {"huffman", TJpegKind{}, true},
        {"arithmetic", TJpegKind{.Arithmetic = true}, false},
        {"progressive", TJpegKind{.Progressive = true}, false},
        {"progressive arithmetic", TJpegKind{.Arithmetic = true, .Progressive = true}, false},
    };
    const QString path = Path("cut.jpg");
    const std::string truncated = (path + QStringLiteral(": Premature end of JPEG file")).toStdString();
    for (const TKindRow &kind : kinds) {
        SCOPED_TRACE(kind.Name);
        const QByteArray whole = WriteJpegKind(96, 64, kind.Kind);
        const qsizetype scan = whole.indexOf(QByteArray("\xFF\xDA", 2));
        ASSERT_GT(scan, 0);
        for (const QByteArray &cut : {whole.left(whole.size() / 2), whole.left(scan + 20)}) {
            WriteBytes(path, cut);
            TRasterImage image;
            EXPECT_EQ(ThrownText([&] { LoadJpegFile(path, image); }), truncated) << cut.size() << " bytes";
            EXPECT_TRUE(image.IsEmpty());
        }
        WriteBytes(path, whole.left(whole.size() - 2));
        TRasterImage image;
        EXPECT_EQ(ThrownText([&] { LoadJpegFile(path, image); }), kind.ReadsWithoutEnd ? "" : truncated);
        WriteBytes(path, whole);
        LoadJpegFile(path, image);
        EXPECT_EQ(image.Width(), 96);
    }
}

// Each scan passes over the whole image, so a small file of thousands of
// scans would take minutes: more than 500 are refused, on the whole-image
// path and the row-by-row one.
TEST_F(DecodeLimit, JpegsOfMoreThan500ScansAreRefused)
{
    const QString path = Path("scans.jpg");
    WriteBytes(path, WriteJpegKind(24, 16, TJpegKind{.Scans = 500}));
    TRasterImage image;
    LoadJpegFile(path, image);
    EXPECT_EQ(image.Width(), 24);

    WriteBytes(path, WriteJpegKind(24, 16, TJpegKind{.Scans = 501}));
    const std::string refused = (path + QStringLiteral(": JPEG file has more than 500 scans")).toStdString();
    EXPECT_EQ(ThrownText([&] { LoadJpegFile(path, image); }), refused);
    EXPECT_EQ(ThrownText([&] { TJpegRowReader reader(path); }), refused);
    EXPECT_EQ(image.Width(), 24);
}

// Pipes and devices are never read as images: opening does not wait for a
// writer, and a link to an endless device is refused instead of read.
TEST_F(DecodeLimit, OnlyRegularFilesAreRead)
{
    const QString fifo = Path("x.jpg");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString zero = Path("zero.jpg");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString &path : {fifo, zero}) {
        SCOPED_TRACE(path.toStdString());
        TRasterImage image;
        EXPECT_EQ(ThrownText([&] { LoadJpegFile(path, image); }), (path + QStringLiteral(": Not a regular file")).toStdString());
    }
    TRasterImage image;
    EXPECT_EQ(ThrownText([&] { LoadPngFile(Dir.path(), image); }), (Dir.path() + QStringLiteral(": Is a directory")).toStdString());
}

// A file that holds more than its size said when it was opened (it grew, or
// it is one of the kernel's files that all claim size 0) is cut off and fails.
TEST_F(DecodeLimit, FileLongerThanItsSizeFails)
{
    const QString grown = QStringLiteral("/proc/self/status");
    QFileInfo info(grown);
    if (!info.exists() || info.size() != 0)
        GTEST_SKIP() << "needs a file that reports size 0 while it has content";
    for (const auto &load : {&LoadJpegFile, &LoadPngFile, &LoadBmpFile}) {
        TRasterImage image;
        EXPECT_EQ(ThrownText([&] { load(grown, image); }),
                  (grown + QStringLiteral(": The file changed while it was read")).toStdString());
        EXPECT_TRUE(image.IsEmpty());
    }
}

// A chunk whose length field claims far more than the file holds (a 1.5 GB
// text chunk in a 60-byte file, in a PNG or inside an ICO) fails as the
// damaged file it is, without the memory being taken first.
TEST_F(DecodeLimit, ChunkLengthsBeyondTheFileTakeNoMemory)
{
    QByteArray ihdr = BigEndian32(8) + BigEndian32(8);
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + BigEndian32(1'500'000'000)
        + QByteArray("tEXtComment\0text", 16);
    for (const auto &[name, file, decode] :
         {std::tuple{"png", png, &DecodePng}, std::tuple{"ico holding that png", IcoAround(png), &DecodeIco}}) {
        SCOPED_TRACE(name);
        const std::uint64_t before = PeakResidentBytes();
        TRasterImage image;
        const std::string text = ThrownText([&] { decode(file, image); });
        EXPECT_NE(text.find("PNG file is not valid or corrupted"), std::string::npos) << text;
        EXPECT_LT(PeakResidentBytes(), before + (std::uint64_t(256) << 20));
    }
}
