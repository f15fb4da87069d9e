// SPDX-License-Identifier: GPL-3.0-or-later
// Cooperative cancel of a long step. A caller that may want a step to stop on
// its way (the run engine, once the user cancels) points the thread's cancel
// flag at its own for as long as the step runs; decoders, the resampler and
// encoders look at the flag once per block of rows and throw ECancelled when
// it is set, which unwinds like any other failure (nothing half-written
// stays). A thread with no flag is never cancelled.
#pragma once

#include "common/Error.h"

#include <atomic>

// Thrown by a step that stopped because it was asked to. The run that asked
// ends as cancelled, so the text is never shown as an error.
class ECancelled : public EBrimzel {
public:
    ECancelled();
};

// While it lives, the calling thread's steps stop once `flag` is true. Scopes
// nest; the flag must outlive the scope.
class TCancelScope {
public:
    explicit TCancelScope(const std::atomic<bool> &flag) noexcept;
    ~TCancelScope();
    TCancelScope(const TCancelScope &) = delete;
    TCancelScope &operator=(const TCancelScope &) = delete;

private:
    const std::atomic<bool> *FPrevious;
};

// Whether the calling thread's step runs under a cancel flag at all.
bool CancelWatched() noexcept;
// Whether the calling thread's step has been asked to stop. Cheap (a thread
// local and a relaxed load), but still meant for once per block of rows.
bool CancelPending() noexcept;
// Throws ECancelled when CancelPending().
void ThrowIfCancelled();
