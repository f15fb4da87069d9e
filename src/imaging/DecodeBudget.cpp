// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/DecodeBudget.h"

#include "common/Error.h"
#include "imaging/RasterImage.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Decides whether an image may be decoded and counts the bytes that running decoders have
// reserved. AdmitDecode takes the verdict of DecideDecode, throws unless it is dvAllowed, then
// blocks until the request fits beside the other reservations. The TDecodeReservation it returns
// gives the bytes back through Release, which wakes the waiting threads. The limits are atomics
// read without the lock; the count and the observer are guarded by the mutex in TShared.
std::atomic<std::uint64_t> gMaxPixels{kDefaultMaxImagePixels};
std::atomic<std::uint64_t> gBudget{0}; // 0: MaxImageBytes()

struct TShared {
    std::mutex Lock;
    std::condition_variable Freed;
    std::uint64_t Reserved = 0;
    std::function<void(const TDecodeRequest &, TDecodeVerdict)> Observer;
};

TShared &Shared()
{
    static TShared shared;
    return shared;
}

void Release(std::uint64_t bytes)
{
    if (bytes == 0)
        return;
    TShared &shared = Shared();
    {
        std::lock_guard lock(shared.Lock);
        shared.Reserved -= bytes;
    }
    // Waiters ask for different amounts, so all are woken and each tests whether its own request
    // now fits.
    shared.Freed.notify_all();
}

} // namespace

void SetMaxImagePixels(std::uint64_t pixels) { gMaxPixels = pixels == 0 ? kDefaultMaxImagePixels : pixels; }

std::uint64_t MaxImagePixels() { return gMaxPixels; }

void SetDecodeBudgetBytes(std::uint64_t bytes) { gBudget = bytes; }

std::uint64_t DecodeBudgetBytes()
{
    const std::uint64_t budget = gBudget;
    return budget != 0 ? budget : MaxImageBytes();
}

std::uint64_t ReservedDecodeBytes()
{
    TShared &shared = Shared();
    std::lock_guard lock(shared.Lock);
    return shared.Reserved;
}

TDecodeVerdict DecideDecode(const TDecodeRequest &request)
{
    if (request.Width <= 0 || request.Height <= 0)
        return dvBadSize;
    // A file too short for its header's claim fails as the truncated file it
    // is, whatever the size.
    if (request.DataBytes < request.MinDataBytes)
        return dvDataMissing;
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, past the range of a 32-bit int.
    if (std::uint64_t(request.Width) * std::uint64_t(request.Height) > MaxImagePixels())
        return dvTooManyPixels;
    // Compared with the whole budget, not with what is free now: a shortage caused by other
    // decoders means a wait in AdmitDecode, not a refusal.
    if (request.Bytes > DecodeBudgetBytes())
        return dvTooManyBytes;
    return dvAllowed;
}

TDecodeReservation &TDecodeReservation::operator=(TDecodeReservation &&other) noexcept
{
    if (this != &other) {
        Release(FBytes);
        FBytes = other.FBytes;
        other.FBytes = 0;
    }
    return *this;
}

TDecodeReservation::~TDecodeReservation() { Release(FBytes); }

TDecodeReservation AdmitDecode(const TDecodeRequest &request, const QString &missingDataText)
{
    const TDecodeVerdict verdict = DecideDecode(request);
    TShared &shared = Shared();
    {
        std::lock_guard lock(shared.Lock);
        // The observer runs with the lock held, so it must not call ReservedDecodeBytes or
        // SetDecodeObserver, which take the same non-recursive mutex.
        if (shared.Observer)
            shared.Observer(request, verdict);
    }
    switch (verdict) {
    case dvAllowed:
        break;
    case dvBadSize:
        throw EBrimzel(QObject::tr("Image of %1 x %2 pixels cannot be decoded").arg(request.Width).arg(request.Height));
    case dvTooManyPixels:
    case dvTooManyBytes:
        throw EBrimzel(QObject::tr("Image of %1 x %2 pixels is too large to hold in memory")
                           .arg(request.Width)
                           .arg(request.Height));
    case dvDataMissing:
        throw EBrimzel(missingDataText);
    }
    // Wait until the image fits beside the ones other threads are decoding;
    // it fits alone, so the wait ends when they do.
    std::unique_lock lock(shared.Lock);
    // With a budget of 100 and 70 reserved, a request for 40 waits, as 110 exceeds 100; once 30
    // are released, the sum is 80 and it goes on.
    shared.Freed.wait(lock, [&] { return shared.Reserved + request.Bytes <= DecodeBudgetBytes(); });
    shared.Reserved += request.Bytes;
    return TDecodeReservation(request.Bytes);
}

void SetDecodeObserver(std::function<void(const TDecodeRequest &, TDecodeVerdict)> observer)
{
    TShared &shared = Shared();
    std::lock_guard lock(shared.Lock);
    shared.Observer = std::move(observer);
}
