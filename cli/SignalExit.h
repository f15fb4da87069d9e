// SPDX-License-Identifier: GPL-3.0-or-later
// How brimzel-cli ends after SIGINT, SIGTERM or SIGHUP: once the run has
// stopped and cleaned up, by the signal itself, so that the shell sees it
// (status 130, 143, 129) and a loop running the program stops too.
#pragma once

// Declared in main() once the handlers are installed (InstallInterruptHandler):
// when it goes out of scope after one of those signals arrived, it flushes
// the output, removes any temporary file of ours that is left, restores the
// signal's default action and raises it. Otherwise it does nothing.
class TEndBySignal {
public:
    TEndBySignal() = default;
    ~TEndBySignal();
    TEndBySignal(const TEndBySignal &) = delete;
    TEndBySignal &operator=(const TEndBySignal &) = delete;
};
