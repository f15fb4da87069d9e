// SPDX-License-Identifier: GPL-3.0-or-later
// The one decision whether an image may be decoded. Every reader asks it right
// after reading the header and before allocating anything for the pixels: the
// size against the pixel limit (a setting), the buffers against the memory
// that all decoding threads share, and, where the format bounds how much data
// an image of that size needs, the data the file really holds. So memory
// follows what a file can deliver, not what its header claims.
#pragma once

#include <cstdint>
#include <functional>

class QString;

// The pixel limit when nobody set one: 250 megapixels (a 20000 x 12500 image).
constexpr std::uint64_t kDefaultMaxImagePixels = 250'000'000;

void SetMaxImagePixels(std::uint64_t pixels); // 0 restores the default
std::uint64_t MaxImagePixels();

// What a reader is about to decode.
struct TDecodeRequest {
    int Width = 0;
    int Height = 0;
    // Every buffer the decoder holds for this image at once: the image
    // itself, rows, coefficient arrays.
    std::uint64_t Bytes = 0;
    // The image data the file holds (compressed or not), and the least an
    // image of this size needs in this format; 0 when the format sets no bound
    // (run-length codes that may end the image early, for instance).
    std::uint64_t DataBytes = 0;
    std::uint64_t MinDataBytes = 0;
};

enum TDecodeVerdict {
    dvAllowed,
    dvBadSize,       // no pixels, or a negative side
    dvTooManyPixels, // beyond the pixel limit
    dvTooManyBytes,  // beyond the memory all decoders share
    dvDataMissing,   // the file cannot hold the data of an image this large
};

// The decision alone, with no side effect.
TDecodeVerdict DecideDecode(const TDecodeRequest &request);

// Bytes reserved by a decoder for as long as it lives. Decoders running at
// the same time on several threads share one budget; one that does not fit
// next to the others waits for them to finish.
class TDecodeReservation {
public:
    TDecodeReservation() = default;
    explicit TDecodeReservation(std::uint64_t bytes) : FBytes(bytes) {}
    TDecodeReservation(TDecodeReservation &&other) noexcept : FBytes(other.FBytes) { other.FBytes = 0; }
    TDecodeReservation &operator=(TDecodeReservation &&other) noexcept;
    TDecodeReservation(const TDecodeReservation &) = delete;
    TDecodeReservation &operator=(const TDecodeReservation &) = delete;
    ~TDecodeReservation();
    std::uint64_t Bytes() const { return FBytes; }

private:
    std::uint64_t FBytes = 0;
};

// Decides and, when allowed, reserves the request's bytes. Otherwise throws
// EBrimzel: "Image of W x H pixels is too large to hold in memory", or
// `missingDataText` (the format's own text for a file that ends early) when
// the data cannot hold the image.
TDecodeReservation AdmitDecode(const TDecodeRequest &request, const QString &missingDataText);

// The budget every decoder shares (bytes); 0 restores the default, a quarter
// of the physical memory.
void SetDecodeBudgetBytes(std::uint64_t bytes);
std::uint64_t DecodeBudgetBytes();
std::uint64_t ReservedDecodeBytes();

// Called with every decision AdmitDecode makes (tests watch it to see that an
// allocation was refused before it was made). Empty to stop.
void SetDecodeObserver(std::function<void(const TDecodeRequest &, TDecodeVerdict)> observer);
