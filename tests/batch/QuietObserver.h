// SPDX-License-Identifier: GPL-3.0-or-later
// A run observer for tests that only look at a run's result: no progress, no
// cancel, and one fixed answer to every "file exists" question.
#pragma once

#include "batch/BatchRun.h"

class TQuietObserver : public TBatchObserver {
public:
    explicit TQuietObserver(TExistsAnswer answer = eaYes) : FAnswer(answer) {}
    void ProgressMaximum(int) override {}
    void ProgressPosition(int) override {}
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return FAnswer; }
    bool Cancelled() override { return false; }

private:
    TExistsAnswer FAnswer;
};
