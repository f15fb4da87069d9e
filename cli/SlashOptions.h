// SPDX-License-Identifier: GPL-3.0-or-later
// Documentation of the command-line options that Brimzel and brimzel-cli
// share (the shared parser, settings/CmdLine), for --help and the manuals.
// An option added to the parser gets its row here.
#pragma once

#include <span>

struct TSlashOptionDoc {
    const char *Name;  // with its leading "/" and "=VALUE" when it takes one
    const char *Help;
};

std::span<const TSlashOptionDoc> SlashOptionDocs();
