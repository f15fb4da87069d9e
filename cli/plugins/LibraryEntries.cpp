// SPDX-License-Identifier: GPL-3.0-or-later
// The entry table of one of brimzel-cli's plugins (cli/OnDemand.h): built
// with BRIMZEL_ENTRIES_HEADER, the header that lists the library's entry
// points, and BRIMZEL_ENTRIES, the name of that list.
#include BRIMZEL_ENTRIES_HEADER

#define BRIMZEL_ENTRY(name, result, params, args) reinterpret_cast<void *>(static_cast<result(*) params>(&name)),

extern "C" __attribute__((visibility("default"))) void *const *BrimzelLibraryEntries()
{
    static void *const entries[] = {BRIMZEL_ENTRIES(BRIMZEL_ENTRY) nullptr};
    return entries;
}
