// SPDX-License-Identifier: GPL-3.0-or-later
// The update server's replies as the resizer reads them: the version reply
// and the update description with its release notes, and the hand-off file
// written from what was read.
#include "FuzzTarget.h"

#include "update/UpdateProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)SplitReplyItems(reply, QLatin1Char('.'));
    Refusable([&] {
        const TVersionParts remote = ParseVersionParts(reply, "short");
        (void)IsNewerVersion(TVersionParts{1, 0, 0, 1}, remote);
    });
    Refusable([&] {
        THandOffData handOff;
        handOff.Update = ParseUpdateDescription(reply);
        handOff.ActualVer = QStringLiteral("1.0.0.1");
        (void)HandOffFileBytes(handOff);
    });
    (void)ReleaseNotesFileBytes(ReleaseNotesOf(reply));
    return 0;
}
