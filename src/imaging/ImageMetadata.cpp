// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ImageMetadata.h"

#include "common/FileNames.h"
#include "imaging/Codecs.h"
#include "imaging/JxlContainer.h"
#include "imaging/MetadataBlocks.h"

#include <QCryptographicHash>
#include <QFile>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <mutex>

namespace {

// exiv2's XMP toolkit is shared by every thread that reads or writes XMP: it
// is set up once, with a lock for its calls, and its warnings would go to
// stderr of a program that reports through its own front end.
std::mutex gXmpToolkit;
void LockXmpToolkit(void *, bool lock)
{
    if (lock)
        gXmpToolkit.lock();
    else
        gXmpToolkit.unlock();
}

void InitExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize(LockXmpToolkit, nullptr);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The namespace of the extended-XMP reference, which exiv2 does not
        // know by itself.
        try {
            Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
        } catch (const std::exception &) {
        }
    });
}

const std::uint8_t *Bytes(const QByteArray &bytes) { return reinterpret_cast<const std::uint8_t *>(bytes.constData()); }

// A JPEG marker holds 65533 bytes after its length; the XMP one starts with
// its 29-byte identifier.
constexpr std::size_t kJpegMarkerPayload = 65533;
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr std::size_t kJpegXmpPacketBytes = kJpegMarkerPayload - sizeof kXmpId;
// Extended XMP: identifier, GUID (32 hex digits), full length and offset.
constexpr char kExtendedXmpId[] = "http://ns.adobe.com/xmp/extension/";
constexpr std::size_t kGuidBytes = 32;
constexpr std::size_t kExtendedXmpPart = kJpegMarkerPayload - sizeof kExtendedXmpId - kGuidBytes - 8;
// The EXIF marker: "Exif\0\0" and the TIFF data.
constexpr std::size_t kJpegExifBytes = kJpegMarkerPayload - 6;
const char kHasExtendedXmp[] = "Xmp.xmpNote.HasExtendedXMP";

const char *KindName(TMetadataKind kind)
{
    switch (kind) {
    case mkExif:
        return "EXIF";
    case mkXmp:
        return "XMP";
    case mkIptc:
        return "IPTC";
    }
    return "";
}

struct TBlocks {
    Exiv2::ExifData Exif;
    Exiv2::XmpData Xmp;
    Exiv2::IptcData Iptc;
    bool Empty() const { return Exif.empty() && Xmp.empty() && Iptc.empty(); }
};

// Reads the blocks of one kind from a file that holds only them. Blocks that
// are there but give nothing are noted as unreadable.
void ReadKind(const QByteArray &source, TMetadataKind kind, TBlocks &blocks, TMetadataNotes &notes)
{
    const QByteArray only = MetadataBlocksOnly(Bytes(source), std::size_t(source.size()), kind);
    if (only.isEmpty())
        return;
    bool read = false;
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(only.constData()), long(only.size()));
        if (image.get() != nullptr) {
            image->readMetadata();
            switch (kind) {
            case mkExif:
                blocks.Exif = image->exifData();
                read = !blocks.Exif.empty();
                break;
            case mkXmp:
                blocks.Xmp = image->xmpData();
                read = !blocks.Xmp.empty();
                break;
            case mkIptc:
                blocks.Iptc = image->iptcData();
                read = !blocks.Iptc.empty();
                break;
            }
        }
    } catch (const std::exception &) {
        read = false;
    }
    if (!read)
        notes.append(TMetadataNote{mpUnreadable, QLatin1String(KindName(kind))});
}

// A JPEG source's extended XMP joins its main packet; the reference to it
// goes, as a copy gets a reference of its own when it needs one.
void MergeExtendedXmp(const QByteArray &source, Exiv2::XmpData &xmp, TMetadataNotes &notes)
{
    const auto it = xmp.findKey(Exiv2::XmpKey(kHasExtendedXmp));
    if (it == xmp.end())
        return;
    const QByteArray guid = QByteArray::fromStdString(it->toString());
    xmp.erase(it);
    if (!IsJpegData(Bytes(source), std::size_t(source.size())))
        return;
    const QByteArray extended = ReadJpegExtendedXmp(Bytes(source), std::size_t(source.size()), guid);
    Exiv2::XmpData more;
    if (extended.isEmpty() || Exiv2::XmpParser::decode(more, extended.toStdString()) != 0 || more.empty()) {
        notes.append(TMetadataNote{mpUnreadable, QStringLiteral("extended XMP")});
        return;
    }
    for (const Exiv2::Xmpdatum &datum : more) {
        if (xmp.findKey(Exiv2::XmpKey(datum.key())) == xmp.end())
            xmp.add(datum);
    }
}

void UpdateExif(Exiv2::ExifData &exif, const TMetadataCopy &copy)
{
    // The embedded thumbnail still shows the source's picture, so it is not carried over.
    Exiv2::ExifThumb(exif).erase();
    if (copy.ResetOrientation) {
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != exif.end())
            *it = uint16_t(1);
    }
    // Changes a tag only where the source had it. Setting the value from text keeps the tag's own
    // type, so a short stays short and a long stays long.
    auto setDimension = [&](const char *key, int value) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end())
            it->setValue(std::to_string(value));
    };
    setDimension("Exif.Image.ImageWidth", copy.Width);
    setDimension("Exif.Image.ImageLength", copy.Height);
    // The dimensions of the compressed image are always stated in EXIF.
    exif["Exif.Photo.PixelXDimension"] = uint32_t(copy.Width);
    // Unlike the lookups above, indexing by key adds the tag when it is absent.
    exif["Exif.Photo.PixelYDimension"] = uint32_t(copy.Height);
}

void UpdateXmp(Exiv2::XmpData &xmp, const TMetadataCopy &copy)
{
    auto setIfPresent = [&](const char *key, long value) {
        auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end())
            it->setValue(std::to_string(value));
    };
    if (copy.ResetOrientation)
        setIfPresent("Xmp.tiff.Orientation", 1);
    setIfPresent("Xmp.tiff.ImageWidth", copy.Width);
    setIfPresent("Xmp.tiff.ImageLength", copy.Height);
    setIfPresent("Xmp.exif.PixelXDimension", copy.Width);
    setIfPresent("Xmp.exif.PixelYDimension", copy.Height);
}

// EXIF in a JPEG output must fit one marker (exiv2 already leaves out what
// it can spare, such as the maker note, when it does not).
void FitJpegExif(Exiv2::ExifData &exif, TMetadataNotes &notes)
{
    if (exif.empty())
        return;
    Exiv2::Blob blob;
    try {
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
    } catch (const std::exception &) {
        blob.assign(kJpegExifBytes + 1, 0);
    }
    if (blob.size() > kJpegExifBytes) {
        exif.clear();
        notes.append(TMetadataNote{mpTooLarge, QStringLiteral("EXIF")});
    }
}

// The top-level property a datum belongs to ("Xmp.xmpMM.History" for
// "Xmp.xmpMM.History[2]/stEvt:action"): the unit that moves whole into the
// extended part.
std::string RootProperty(const std::string &key)
{
    const std::size_t name = key.find('.', 4);
    if (name == std::string::npos)
        return key;
    const std::size_t end = key.find_first_of("[/", name + 1);
    return end == std::string::npos ? key : key.substr(0, end);
}

std::string EncodeXmp(const Exiv2::XmpData &xmp, uint16_t flags)
{
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, flags) != 0)
        throw Exiv2::Error(Exiv2::kerErrorMessage, "XMP");
    return packet;
}

// The XMP of a JPEG output: the packet of its one marker and, when the whole
// does not fit there, the extended-XMP markers that hold the rest. The
// largest properties go to the extended part until the main packet fits;
// the main packet names the extended part by the MD5 of its bytes.
// Returns false (noted) when the XMP cannot be held at all.
bool PackJpegXmp(const Exiv2::XmpData &xmp, std::string &packet, std::vector<std::uint8_t> &extendedMarkers,
                 TMetadataNotes &notes)
{
    const uint16_t mainFlags = Exiv2::XmpParser::useCompactFormat;
    const uint16_t extendedFlags = Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitPacketWrapper;
    try {
        packet = EncodeXmp(xmp, mainFlags);
        if (packet.size() <= kJpegXmpPacketBytes)
            return true;

        // The properties, each with the datums that belong to it, largest first.
        std::map<std::string, std::size_t> sizes;
        for (const Exiv2::Xmpdatum &datum : xmp)
            sizes[RootProperty(datum.key())] += datum.key().size() + datum.size() + 32;
        std::vector<std::pair<std::size_t, std::string>> bySize;
        for (const auto &[root, size] : sizes)
            bySize.emplace_back(size, root);
        std::sort(bySize.begin(), bySize.end(), std::greater<>());

        const std::string placeholder(kGuidBytes, '0');
        std::set<std::string> moved;
        const auto split = [&](Exiv2::XmpData &main, Exiv2::XmpData &extended) {
            main.clear();
            extended.clear();
            for (const Exiv2::Xmpdatum &datum : xmp)
                (moved.count(RootProperty(datum.key())) ? extended : main).add(datum);
        };
        Exiv2::XmpData main, extended;
        for (const auto &[size, root] : bySize) {
            moved.insert(root);
            split(main, extended);
            main[kHasExtendedXmp] = placeholder;
            if (EncodeXmp(main, mainFlags).size() <= kJpegXmpPacketBytes)
                break;
        }
        const std::string rest = EncodeXmp(extended, extendedFlags);
        const QByteArray guid = QCryptographicHash::hash(QByteArray::fromStdString(rest), QCryptographicHash::Md5)
                                    .toHex()
                                    .toUpper();
        main[kHasExtendedXmp] = guid.toStdString();
        packet = EncodeXmp(main, mainFlags);
        if (packet.size() > kJpegXmpPacketBytes || rest.size() > UINT32_MAX) {
            notes.append(TMetadataNote{mpTooLarge, QStringLiteral("XMP")});
            return false;
        }
        std::vector<std::uint8_t> payload;
        for (std::size_t offset = 0; offset < rest.size(); offset += kExtendedXmpPart) {
            const std::size_t part = std::min(kExtendedXmpPart, rest.size() - offset);
            payload.assign(kExtendedXmpId, kExtendedXmpId + sizeof kExtendedXmpId);
            payload.insert(payload.end(), guid.constData(), guid.constData() + kGuidBytes);
            for (const std::uint32_t field : {std::uint32_t(rest.size()), std::uint32_t(offset)})
                for (int shift = 24; shift >= 0; shift -= 8)
                    payload.push_back(std::uint8_t(field >> shift));
            payload.insert(payload.end(), rest.begin() + std::ptrdiff_t(offset),
                           rest.begin() + std::ptrdiff_t(offset + part));
            AppendJpegSegment(extendedMarkers, 0xE1, payload.data(), payload.size());
        }
        return true;
    } catch (const std::exception &e) {
        notes.append(TMetadataNote{mpNotWritten, QStringLiteral("XMP: ") + QString::fromLocal8Bit(e.what())});
        return false;
    }
}

// What goes into the output, by kind.
struct TWriteSet {
    bool Exif = false;
    bool Xmp = false;
    bool Iptc = false;
};

// `encoded` with the chosen blocks, rewritten by exiv2 in memory. Throws
// what exiv2 throws.
std::vector<std::uint8_t> WriteBlocks(const std::vector<std::uint8_t> &encoded, const TBlocks &blocks,
                                      const TWriteSet &set, const std::string *xmpPacket)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(encoded.data(), long(encoded.size()));
    if (image.get() == nullptr)
        throw Exiv2::Error(Exiv2::kerErrorMessage, "unknown image type");
    image->readMetadata(); // keeps what the encoder wrote (the colour profile)
    image->setExifData(set.Exif ? blocks.Exif : Exiv2::ExifData());
    image->setIptcData(set.Iptc ? blocks.Iptc : Exiv2::IptcData());
    if (set.Xmp && xmpPacket != nullptr) {
        image->setXmpPacket(*xmpPacket);
        image->writeXmpFromPacket(true);
    } else {
        image->setXmpData(set.Xmp ? blocks.Xmp : Exiv2::XmpData());
    }
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    if (io.open() != 0)
        throw Exiv2::Error(Exiv2::kerErrorMessage, "memory");
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(io.size());
    io.close();
    return std::vector<std::uint8_t>(buffer.pData_, buffer.pData_ + buffer.size_);
}

QString ErrorText(const std::exception &e) { return QString::fromLocal8Bit(e.what()); }

// XMP properties that say where: the EXIF schema's GPS ones by their prefix,
// the others by name (with everything below them: a structure's fields, an
// array's items). exiv2 keys a namespace by its own prefix whatever the file
// calls it: "iptc" is the IPTC Core schema (Iptc4xmpCore), "iptcExt" its
// extension (Iptc4xmpExt).
const char *const kXmpLocationProperties[] = {
    "Xmp.photoshop.City",
    "Xmp.photoshop.State",
    "Xmp.photoshop.Country",
    "Xmp.iptc.Location",
    "Xmp.iptc.CountryCode",
    "Xmp.iptcExt.LocationCreated",
    "Xmp.iptcExt.LocationShown",
};
const char kXmpGpsPrefix[] = "Xmp.exif.GPS";

// IPTC datasets of the place: city, sub-location, province or state,
// country code and name, and the location code and name of the envelope's
// content (datasets 2:90, 2:92, 2:95, 2:100, 2:101, 2:26, 2:27).
const std::uint16_t kIptcLocationDatasets[] = {90, 92, 95, 100, 101, 26, 27};

bool IsXmpLocation(const std::string &key)
{
    if (key.compare(0, sizeof kXmpGpsPrefix - 1, kXmpGpsPrefix) == 0)
        return true;
    for (const char *property : kXmpLocationProperties) {
        const std::size_t n = std::strlen(property);
        if (key.compare(0, n, property) == 0 && (key.size() == n || key[n] == '/' || key[n] == '['))
            return true;
    }
    return false;
}

// A JPEG XL codestream goes into a container with Exif and xml boxes (exiv2
// does not write the format). The container has no place for IPTC; its
// usual fields travel in the XMP as well.
void EmbedInJxl(std::vector<std::uint8_t> &encoded, const TBlocks &blocks, TMetadataNotes &notes)
{
    QByteArray exif, xmp;
    try {
        if (!blocks.Exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, blocks.Exif);
            exif = QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
        }
    } catch (const std::exception &e) {
        notes.append(TMetadataNote{mpNotWritten, QStringLiteral("EXIF: ") + ErrorText(e)});
    }
    try {
        if (!blocks.Xmp.empty())
            xmp = QByteArray::fromStdString(EncodeXmp(blocks.Xmp, Exiv2::XmpParser::useCompactFormat));
    } catch (const std::exception &e) {
        notes.append(TMetadataNote{mpNotWritten, QStringLiteral("XMP: ") + ErrorText(e)});
    }
    if (exif.isEmpty() && xmp.isEmpty())
        return;
    encoded = JxlContainerWith(encoded, exif, xmp);
}

} // namespace

void StripLocation(Exiv2::ExifData &exif, Exiv2::XmpData &xmp, Exiv2::IptcData &iptc)
{
    for (auto it = exif.begin(); it != exif.end();) {
        if (it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag")
            it = exif.erase(it);
        else
            ++it;
    }
    for (auto it = xmp.begin(); it != xmp.end();) {
        if (IsXmpLocation(it->key()))
            it = xmp.erase(it);
        else
            ++it;
    }
    for (auto it = iptc.begin(); it != iptc.end();) {
        const bool place = it->record() == Exiv2::IptcDataSets::application2
            && std::find(std::begin(kIptcLocationDatasets), std::end(kIptcLocationDatasets), it->tag())
                != std::end(kIptcLocationDatasets);
        if (place)
            it = iptc.erase(it);
        else
            ++it;
    }
}

TSourceMetadata ReadSourceMetadata(const QByteArray &bytes)
{
    InitExiv2();
    TSourceMetadata result;
    const std::uint8_t *data = Bytes(bytes);
    const std::size_t size = std::size_t(bytes.size());
    TIccProfileRead icc;
    if (IsJpegData(data, size))
        icc = ReadJpegIccProfile(data, size);
    else if (IsPngData(data, size))
        icc = ReadPngIccProfile(data, size);
    else
        return result;
    switch (icc.Result) {
    case irNone:
        break;
    case irRead:
        result.IccProfile = icc.Profile;
        break;
    case irIncomplete:
        result.Notes.append(TMetadataNote{mpIccIncomplete, {}});
        break;
    case irConflicting:
        result.Notes.append(TMetadataNote{mpIccConflicting, {}});
        break;
    case irDamaged:
        result.Notes.append(TMetadataNote{mpIccDamaged, {}});
        break;
    case irTooLarge:
        result.Notes.append(TMetadataNote{mpIccTooLarge, {}});
        break;
    }

    TBlocks blocks;
    try {
        ReadKind(bytes, mkExif, blocks, result.Notes);
        const auto it = blocks.Exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it != blocks.Exif.end() && it->count() > 0) {
            const long value = it->toLong();
            if (value >= 1 && value <= 8)
                result.Orientation = int(value);
        }
    } catch (const std::exception &) {
        result.Notes.append(TMetadataNote{mpUnreadable, QStringLiteral("EXIF")});
    }
    return result;
}

TSourceMetadata ReadSourceMetadata(const QString &path)
{
    return ReadSourceMetadata(ReadMetadataParts(path));
}

namespace {

void Embed(std::vector<std::uint8_t> &encoded, const QByteArray &source, const TMetadataCopy &copy,
           TMetadataNotes &notes)
{
    TBlocks blocks;
    ReadKind(source, mkExif, blocks, notes);
    ReadKind(source, mkXmp, blocks, notes);
    ReadKind(source, mkIptc, blocks, notes);
    try {
        MergeExtendedXmp(source, blocks.Xmp, notes);
    } catch (const std::exception &) {
        notes.append(TMetadataNote{mpUnreadable, QStringLiteral("extended XMP")});
    }
    try {
        if (copy.StripLocation)
            StripLocation(blocks.Exif, blocks.Xmp, blocks.Iptc);
    } catch (const std::exception &e) {
        // A copy that might still say where the photo was taken is no copy.
        notes.append(TMetadataNote{mpNotWritten, ErrorText(e)});
        return;
    }
    if (blocks.Empty())
        return;
    try {
        if (!blocks.Exif.empty())
            UpdateExif(blocks.Exif, copy);
        if (!blocks.Xmp.empty())
            UpdateXmp(blocks.Xmp, copy);
    } catch (const std::exception &e) {
        notes.append(TMetadataNote{mpNotWritten, ErrorText(e)});
        return;
    }

    if (IsJxlCodestream(encoded.data(), encoded.size())) {
        EmbedInJxl(encoded, blocks, notes);
        return;
    }
    const bool jpeg = IsJpegData(encoded.data(), encoded.size());
    std::string packet;
    std::vector<std::uint8_t> extendedMarkers;
    bool packed = false;
    if (jpeg) {
        FitJpegExif(blocks.Exif, notes);
        if (!blocks.Xmp.empty()) {
            packed = PackJpegXmp(blocks.Xmp, packet, extendedMarkers, notes);
            if (!packed)
                blocks.Xmp.clear();
        }
    }
    const std::string *xmpPacket = packed ? &packet : nullptr;
    const TWriteSet all{!blocks.Exif.empty(), !blocks.Xmp.empty(), !blocks.Iptc.empty()};
    if (!all.Exif && !all.Xmp && !all.Iptc)
        return;
    std::vector<std::uint8_t> written;
    try {
        written = WriteBlocks(encoded, blocks, all, xmpPacket);
    } catch (const std::exception &) {
        // One kind spoils the rest: each kind is tried on its own, and the
        // ones that go in are kept.
        TWriteSet kept;
        const std::pair<bool TWriteSet::*, TMetadataKind> kinds[] = {
            {&TWriteSet::Exif, mkExif}, {&TWriteSet::Xmp, mkXmp}, {&TWriteSet::Iptc, mkIptc}};
        for (const auto &[member, kind] : kinds) {
            if (!(all.*member))
                continue;
            TWriteSet trial = kept;
            trial.*member = true;
            try {
                written = WriteBlocks(encoded, blocks, trial, xmpPacket);
                kept = trial;
            } catch (const std::exception &e) {
                notes.append(TMetadataNote{mpNotWritten, QLatin1String(KindName(kind)) + QStringLiteral(": ")
                                                             + ErrorText(e)});
            }
        }
        if (!kept.Exif && !kept.Xmp && !kept.Iptc)
            return;
        if (!kept.Xmp)
            extendedMarkers.clear();
        try {
            written = WriteBlocks(encoded, blocks, kept, xmpPacket);
        } catch (const std::exception &e) {
            notes.append(TMetadataNote{mpNotWritten, ErrorText(e)});
            return;
        }
    }
    if (!extendedMarkers.empty() && !InsertJpegSegments(written, extendedMarkers)) {
        notes.append(TMetadataNote{mpNotWritten, QStringLiteral("extended XMP")});
        return;
    }
    encoded.swap(written);
}

} // namespace

void EmbedImageMetadata(std::vector<std::uint8_t> &encoded, const QByteArray &source, const TMetadataCopy &copy,
                        TMetadataNotes &notes)
{
    InitExiv2();
    try {
        Embed(encoded, source, copy, notes);
    } catch (const std::exception &e) {
        // Out of memory, or exiv2 failing where no one expects it: the
        // output goes without its metadata.
        notes.append(TMetadataNote{mpNotWritten, ErrorText(e)});
    }
}

TMetadataPackets ExportImageMetadata(const QByteArray &source, const TMetadataCopy &copy, TMetadataNotes &notes)
{
    // The packets are taken from a tiny JPEG that the usual copy writes
    // them into: the same updates (dimensions, orientation, no thumbnail, no
    // location) reach every container.
    TMetadataPackets packets;
    std::vector<std::uint8_t> carrier = EncodeJpeg(TRasterImage(8, 8, ifGray256), TJpegSaveOptions{}).Bytes;
    EmbedImageMetadata(carrier, source, copy, notes);
    static const char kExif[] = "Exif\0";
    static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    for (const TJpegSegment &s : ReadJpegSegments(carrier.data(), carrier.size())) {
        const char *payload = reinterpret_cast<const char *>(carrier.data() + s.Payload);
        if (s.Marker != 0xE1)
            continue;
        if (packets.Exif.isEmpty() && s.Size > 6 && std::memcmp(payload, kExif, 6) == 0)
            packets.Exif = QByteArray(payload + 6, qsizetype(s.Size - 6));
        else if (packets.Xmp.isEmpty() && s.Size > sizeof kXmp && std::memcmp(payload, kXmp, sizeof kXmp) == 0)
            packets.Xmp = QByteArray(payload + sizeof kXmp, qsizetype(s.Size - sizeof kXmp));
    }
    return packets;
}

namespace {

// What of a camera raw file's EXIF describes the photograph rather than the
// raw data's layout: the camera, the dates and the people in the first
// directory, the shot's own directories. The maker notes stay behind (their
// layout is the camera maker's, and they are often larger than a JPEG's EXIF
// can hold), and so does the orientation: the reader has already turned the
// pixels upright.
bool DescribesThePhoto(const Exiv2::Exifdatum &datum)
{
    const std::string group = datum.groupName();
    if (group == "Photo")
        return datum.tag() != 0x927c; // MakerNote
    if (group == "GPSInfo" || group == "Iop")
        return true;
    if (group != "Image")
        return false;
    switch (datum.tag()) {
    case 0x010e: // ImageDescription
    case 0x010f: // Make
    case 0x0110: // Model
    case 0x0131: // Software
    case 0x0132: // DateTime
    case 0x013b: // Artist
    case 0x8298: // Copyright
    case 0x9003: // DateTimeOriginal, where TIFF/EP files keep it
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArray RawMetadataParts(const QString &path)
{
    InitExiv2();
    try {
        Exiv2::Image::AutoPtr raw = Exiv2::ImageFactory::open(std::string(EncodeFileName(path).constData()));
        if (raw.get() == nullptr)
            return {};
        raw->readMetadata();
        TBlocks blocks;
        for (const Exiv2::Exifdatum &datum : raw->exifData())
            if (DescribesThePhoto(datum))
                blocks.Exif.add(datum);
        blocks.Xmp = raw->xmpData();
        const auto turn = blocks.Xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        if (turn != blocks.Xmp.end())
            blocks.Xmp.erase(turn);
        blocks.Iptc = raw->iptcData();
        if (blocks.Empty())
            return {};
        // A JPEG file of one pixel carries them, as a JPEG source's header would.
        TEncodedImage carrier = EncodeJpeg(TRasterImage(1, 1, ifTrueColor), TJpegSaveOptions{});
        const std::vector<std::uint8_t> written = WriteBlocks(carrier.Bytes, blocks, TWriteSet{true, true, true}, nullptr);
        return QByteArray(reinterpret_cast<const char *>(written.data()), qsizetype(written.size()));
    } catch (const std::exception &) {
        // exiv2 does not know the file, or its metadata: the output goes without.
        return {};
    }
}
