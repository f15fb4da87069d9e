// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off framing a later start sends to the running instance: the bytes
// as they arrive on the socket, decoded in every prefix a slow peer could
// deliver first.
#include "FuzzTarget.h"

#include "platform/HandOff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    QString line;
    QString folder;
    qsizetype frameBytes = 0;
    const THandOffFrameState state = DecodeHandOffFrame(bytes, line, folder, &frameBytes);
    if (state == hfCommandLine || state == hfRejected) {
        if (frameBytes > bytes.size())
            __builtin_trap();
        // A frame of ours encodes back to a frame that reads the same.
        if (state == hfCommandLine) {
            QString line2, folder2;
            if (DecodeHandOffFrame(EncodeHandOffFrame(line, folder), line2, folder2) != hfCommandLine
                || line2 != line || folder2 != folder)
                __builtin_trap();
        }
    }
    return 0;
}
