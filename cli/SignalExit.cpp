// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalExit.h"

#include "TerminalFrontEnd.h"

#include "batch/OutputFile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

TEndBySignal::~TEndBySignal()
{
    const int signal = InterruptSignal();
    if (signal == 0)
        return;
    // What was printed must not die in a pipe's buffer with the process.
    std::fflush(stdout);
    std::fflush(stderr);
    RemoveOwnTemporaries();
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal); // the default action ends the process; this is never reached
}
