// SPDX-License-Identifier: GPL-3.0-or-later
// Libraries brimzel-cli loads when a run first needs them, so that a run
// that never reads a HEIC, JPEG XL or camera raw file, or draws no
// watermark, starts without their code and what it brings. Each library is
// a plugin of the program: it takes what it calls of the program from the
// program itself, and hands back its entry points as one table.
//
// A header of the program lists a library's entry points as
//   #define BRIMZEL_<NAME>_LIBRARY_ENTRIES(X) X(Name, Result, (Parameters), (Arguments)) ...
// The plugin builds its table from that list (cli/plugins/LibraryEntries.cpp);
// BRIMZEL_ON_DEMAND_FUNCTIONS gives the program the functions of the same
// names, which load the plugin and call through its table.
#pragma once

#include <QString>

// The entry table of the plugin `fileName` (beside the program, else in the
// install's library folder), loaded once. Throws EBrimzel naming the file
// and the reason when it cannot be loaded.
void *const *OnDemandEntries(const char *fileName);
// The same, for a caller that goes on without it: null, and `error` says why.
void *const *TryOnDemandEntries(const char *fileName, QString *error);

#define BRIMZEL_ON_DEMAND_INDEX(name, result, params, args) kEntry##name,
#define BRIMZEL_ON_DEMAND_FUNCTION(name, result, params, args)                                                        \
    result name params                                                                                                 \
    {                                                                                                                  \
        using TFunction = result(*) params;                                                                            \
        return reinterpret_cast<TFunction>(OnDemandEntries(kOnDemandFile)[kEntry##name]) args;                         \
    }
// In a source file of the program, at namespace scope: `list` is the
// library's entry list, `file` its plugin's file name.
#define BRIMZEL_ON_DEMAND_FUNCTIONS(list, file)                                                                        \
    namespace {                                                                                                        \
    enum { list(BRIMZEL_ON_DEMAND_INDEX) };                                                                            \
    constexpr const char *kOnDemandFile = file;                                                                        \
    }                                                                                                                  \
    list(BRIMZEL_ON_DEMAND_FUNCTION)
