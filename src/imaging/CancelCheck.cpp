// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/CancelCheck.h"

#include <QString>

namespace {

// Holds one cancel flag pointer per thread; a scope saves the previous pointer, installs its own
// and restores the old one on destruction, so nested scopes must end in reverse order.
thread_local const std::atomic<bool> *tCancelFlag = nullptr;

} // namespace

ECancelled::ECancelled() : EBrimzel(QStringLiteral("Cancelled")) {}

TCancelScope::TCancelScope(const std::atomic<bool> &flag) noexcept : FPrevious(tCancelFlag)
{
    tCancelFlag = &flag;
}

TCancelScope::~TCancelScope() { tCancelFlag = FPrevious; }

bool CancelWatched() noexcept { return tCancelFlag != nullptr; }

bool CancelPending() noexcept
{
    const std::atomic<bool> *flag = tCancelFlag;
    // The null test comes first because a thread outside any scope has no flag to load.
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

void ThrowIfCancelled()
{
    if (CancelPending())
        throw ECancelled();
}
