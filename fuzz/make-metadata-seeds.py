#!/usr/bin/env python3
"""Writes the seed corpus of the metadata fuzz target (fuzz/corpus/metadata/).

Each seed is one option byte (see fuzz/targets/metadata.cpp) followed by a
small JPEG or PNG: the pixels of fuzz/corpus/jpeg/base.jpg and
fuzz/corpus/png/rgb.png, with EXIF (orientation, dimensions, a thumbnail), XMP,
extended XMP, IPTC and ICC profiles (RGB, grey, CMYK; in one APP2 chunk, in
several, out of order, twice) added, as cameras and photo editors write them.
Run it from anywhere; it replaces the folder's seeds:
    fuzz/make-metadata-seeds.py
"""
import hashlib
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "metadata")

AUTO_ORIENT, KEEP_METADATA, KEEP_ICC, TO_SRGB, PNG_OUT, GREY = 1, 2, 4, 8, 16, 32
ALL = AUTO_ORIENT | KEEP_METADATA | KEEP_ICC | TO_SRGB


# ---- ICC profiles -------------------------------------------------------

def s15(value):
    return struct.pack(">i", int(round(value * 65536)))


def xyz(x, y, z):
    return b"XYZ " + b"\0" * 4 + s15(x) + s15(y) + s15(z)


def curve(gamma):
    return b"curv" + b"\0" * 4 + struct.pack(">IH", 1, int(gamma * 256)) + b"\0\0"


def desc(text):
    ascii_ = text.encode() + b"\0"
    return (b"desc" + b"\0" * 4 + struct.pack(">I", len(ascii_)) + ascii_
            + b"\0" * 4 + b"\0" * 4 + b"\0" * 3 + b"\0" * 67)


def profile(space, pcs, tags, klass=b"mntr"):
    """A version 2 profile: header, tag table, tag data (4-byte aligned)."""
    table = b""
    data = b""
    offset = 128 + 4 + 12 * len(tags)
    for signature, body in tags:
        while len(body) % 4:
            body += b"\0"
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = (struct.pack(">I", size) + b"lcms" + bytes([2, 0x10, 0, 0]) + klass + space + pcs
              + b"\0" * 12 + b"acsp" + b"APPL" + b"\0" * 4 + b"\0" * 4 + b"\0" * 4
              + b"\0" * 8 + b"\0" * 4 + s15(0.9642) + s15(1.0) + s15(0.8249) + b"\0" * 4
              + b"\0" * 16 + b"\0" * 28)
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + data


RGB_ICC = profile(b"RGB ", b"XYZ ", [
    (b"desc", desc("fuzz rgb")),
    (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
    (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)),
    (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
    (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)),
    (b"rTRC", curve(2.2)),
    (b"gTRC", curve(1.8)),
    (b"bTRC", curve(2.4)),
])
GREY_ICC = profile(b"GRAY", b"XYZ ", [
    (b"desc", desc("fuzz grey")),
    (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
    (b"kTRC", curve(2.2)),
])
# A CMYK profile's header without the tables: enough to be told it is not RGB.
CMYK_ICC = profile(b"CMYK", b"Lab ", [(b"desc", desc("fuzz cmyk"))], klass=b"prtr")


# ---- EXIF, XMP, IPTC ----------------------------------------------------

def tiff_block(orientation, width=16, height=8, thumbnail=b""):
    """Little-endian TIFF: IFD0 (orientation, size, Exif pointer), the Exif
    IFD (pixel dimensions) and, with a thumbnail, IFD1 pointing at it."""
    def ifd(entries, next_offset):
        out = struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            out += struct.pack("<HHI", tag, kind, count) + value
        return out + struct.pack("<I", next_offset)

    def short(v):
        return struct.pack("<HH", v, 0)

    def long_(v):
        return struct.pack("<I", v)

    ifd0_size = 2 + 12 * 5 + 4
    exif_at = 8 + ifd0_size
    exif_size = 2 + 12 * 2 + 4
    ifd1_at = exif_at + exif_size if thumbnail else 0
    ifd1_size = 2 + 12 * 2 + 4
    thumb_at = ifd1_at + ifd1_size
    ifd0 = ifd([
        (0x0100, 3, 1, short(width)),
        (0x0101, 3, 1, short(height)),
        (0x0112, 3, 1, short(orientation)),
        (0x0131, 2, 4, b"fz\0\0"),
        (0x8769, 4, 1, long_(exif_at)),
    ], ifd1_at)
    exif = ifd([(0xA002, 4, 1, long_(width)), (0xA003, 4, 1, long_(height))], 0)
    out = b"II*\0" + struct.pack("<I", 8) + ifd0 + exif
    if thumbnail:
        out += ifd([(0x0201, 4, 1, long_(thumb_at)), (0x0202, 4, 1, long_(len(thumbnail)))], 0)
        out += thumbnail
    return out


XMP_NS = b"http://ns.adobe.com/xap/1.0/\0"
XMP_EXT_NS = b"http://ns.adobe.com/xmp/extension/\0"


def xmp_packet(orientation, extra=b"", extended_guid=None):
    note = b""
    if extended_guid:
        note = b' xmpNote:HasExtendedXMP="' + extended_guid + b'"'
    return (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/"'
            b' xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/"'
            b' xmlns:xmpNote="http://ns.adobe.com/xmp/note/"'
            b' tiff:Orientation="' + str(orientation).encode() + b'" tiff:ImageWidth="16" tiff:ImageLength="8"'
            b' exif:PixelXDimension="16" exif:PixelYDimension="8"' + note + b'>'
            b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Fuzz caf\xc3\xa9</rdf:li></rdf:Alt></dc:title>'
            + extra + b'</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')


def iptc_block():
    def dataset(number, text):
        return b"\x1c\x02" + bytes([number]) + struct.pack(">H", len(text)) + text
    records = dataset(0, b"\0\x04") + dataset(5, b"Fuzz title") + dataset(120, b"A caption")
    if len(records) % 2:
        records += b"\0"
    return b"Photoshop 3.0\0" + b"8BIM" + struct.pack(">H", 0x0404) + b"\0\0" + struct.pack(">I", len(records)) + records


# ---- JPEG ---------------------------------------------------------------

def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def icc_chunks(icc, parts, order=None, repeat=None):
    size = -(-len(icc) // parts)
    pieces = [icc[i * size:(i + 1) * size] for i in range(parts)]
    numbers = list(range(parts)) if order is None else order
    if repeat is not None:
        numbers = numbers + [repeat]
    return b"".join(segment(0xE2, b"ICC_PROFILE\0" + bytes([n + 1, parts]) + pieces[n]) for n in numbers)


BASE_JPEG = open(os.path.join(HERE, "corpus", "jpeg", "base.jpg"), "rb").read()
GREY_JPEG = open(os.path.join(HERE, "corpus", "jpeg", "grey.jpg"), "rb").read()


def strip_app(jpeg):
    """SOI, then the segments after the APPn ones (the JFIF header goes)."""
    assert jpeg[:2] == b"\xff\xd8"
    at = 2
    while jpeg[at] == 0xFF and 0xE0 <= jpeg[at + 1] <= 0xEF:
        at += 2 + struct.unpack(">H", jpeg[at + 2:at + 4])[0]
    return jpeg[:2], jpeg[at:]


def jpeg(*segments, source=BASE_JPEG):
    soi, rest = strip_app(source)
    return soi + b"".join(segments) + rest


THUMB = jpeg(source=BASE_JPEG)


def exif_segment(orientation, **kw):
    return segment(0xE1, b"Exif\0\0" + tiff_block(orientation, **kw))


def extended_xmp_segments(orientation):
    extension = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
                 b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
                 b'<dc:description><rdf:Alt><rdf:li xml:lang="x-default">' + b"long notes " * 40
                 + b'</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>')
    guid = hashlib.md5(extension).hexdigest().upper().encode()
    main = segment(0xE1, XMP_NS + xmp_packet(orientation, extended_guid=guid))
    half = len(extension) // 2
    parts = b""
    for offset, piece in ((0, extension[:half]), (half, extension[half:])):
        parts += segment(0xE1, XMP_EXT_NS + guid + struct.pack(">II", len(extension), offset) + piece)
    return main + parts


# ---- PNG ----------------------------------------------------------------

def chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF)


BASE_PNG = open(os.path.join(HERE, "corpus", "png", "rgb.png"), "rb").read()


def png(*chunks):
    """The signature and IHDR of rgb.png, the given chunks, then the rest."""
    assert BASE_PNG[:8] == b"\x89PNG\r\n\x1a\n"
    ihdr_end = 8 + 8 + struct.unpack(">I", BASE_PNG[8:12])[0] + 4
    return BASE_PNG[:ihdr_end] + b"".join(chunks) + BASE_PNG[ihdr_end:]


def iccp(icc, name=b"fuzz"):
    return chunk(b"iCCP", name + b"\0\0" + zlib.compress(icc))


def raw_profile(kind, payload):
    """The hex "Raw profile type" text chunks some converters write."""
    hexed = payload.hex()
    lines = "\n".join(hexed[i:i + 72] for i in range(0, len(hexed), 72))
    text = ("\n%s\n%8d\n%s\n" % (kind, len(payload), lines)).encode()
    return chunk(b"zTXt", b"Raw profile type " + kind.encode() + b"\0\0" + zlib.compress(text))


def itxt_xmp(orientation):
    return chunk(b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0" + xmp_packet(orientation))


# ---- the seeds ----------------------------------------------------------

SEEDS = {
    "jpeg-exif-orient6.bin": (ALL, jpeg(exif_segment(6))),
    "jpeg-exif-orient8-png-out.bin": (ALL | PNG_OUT, jpeg(exif_segment(8))),
    "jpeg-exif-thumbnail.bin": (AUTO_ORIENT | KEEP_METADATA, jpeg(exif_segment(3, thumbnail=THUMB))),
    "jpeg-xmp-iptc.bin": (KEEP_METADATA | AUTO_ORIENT,
                          jpeg(segment(0xE1, XMP_NS + xmp_packet(5)), segment(0xED, iptc_block()))),
    "jpeg-extended-xmp.bin": (KEEP_METADATA | PNG_OUT, jpeg(exif_segment(2), extended_xmp_segments(2))),
    "jpeg-icc-one-chunk.bin": (ALL, jpeg(exif_segment(1), icc_chunks(RGB_ICC, 1))),
    "jpeg-icc-keep-only.bin": (KEEP_ICC | PNG_OUT, jpeg(icc_chunks(RGB_ICC, 1))),
    "jpeg-icc-three-chunks.bin": (ALL, jpeg(exif_segment(6), icc_chunks(RGB_ICC, 3))),
    "jpeg-icc-out-of-order.bin": (ALL, jpeg(exif_segment(6), icc_chunks(RGB_ICC, 3, order=[2, 0, 1]))),
    "jpeg-icc-repeated-chunk.bin": (ALL | PNG_OUT, jpeg(icc_chunks(RGB_ICC, 2, repeat=0))),
    "jpeg-icc-grey.bin": (KEEP_ICC | TO_SRGB | GREY, jpeg(icc_chunks(GREY_ICC, 1), source=GREY_JPEG)),
    "jpeg-icc-cmyk-png-out.bin": (KEEP_ICC | TO_SRGB | PNG_OUT, jpeg(icc_chunks(CMYK_ICC, 1))),
    "jpeg-everything.bin": (ALL, jpeg(exif_segment(7), segment(0xE1, XMP_NS + xmp_packet(7)),
                                      icc_chunks(RGB_ICC, 2), segment(0xED, iptc_block()))),
    "png-iccp-exif.bin": (ALL, png(iccp(RGB_ICC), chunk(b"eXIf", tiff_block(6)))),
    "png-iccp-png-out.bin": (ALL | PNG_OUT, png(iccp(RGB_ICC), itxt_xmp(1))),
    "png-iccp-grey.bin": (KEEP_ICC | TO_SRGB | PNG_OUT, png(iccp(GREY_ICC))),
    "png-raw-profiles.bin": (KEEP_METADATA | PNG_OUT,
                             png(raw_profile("exif", b"Exif\0\0" + tiff_block(3)),
                                 raw_profile("iptc", iptc_block()[14:]),
                                 chunk(b"tEXt", b"Comment\0fuzz"))),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    for name, (flags, body) in sorted(SEEDS.items()):
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(bytes([flags]) + body)
    print("%d seeds in %s" % (len(SEEDS), OUT))


if __name__ == "__main__":
    main()
