// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration reader: the XML storage, then every key as the main
// configuration is applied to the program state, the stored watermark styles
// included. The first byte also chooses a style layout that the rest of the
// input is decoded as, so the byte layouts are reached directly too.
#include "FuzzTarget.h"

#include "settings/ConfFile.h"
#include "settings/Config.h"
#include "settings/ProgramState.h"
#include "watermark/WatermarkStyleBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    Refusable([&] {
        TProgramState state;
        LoadConfBytes(state, bytes, csFull);
        TJvAppXMLMemStorage storage;
        storage.LoadFromBytes(bytes);
        (void)storage.SaveToBytes();
    });
    if (size > 0) {
        TWatermarkStyle style;
        InitWatermarkStyle(style);
        ReadStoredWatermarkStyle(QByteArrayView(bytes).sliced(1), data[0] % 3, style);
        (void)EncodeWatermarkStyle(style);
    }
    return 0;
}
