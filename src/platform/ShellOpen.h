// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file, folder or web address with the desktop's default program.
// Tests and headless runs replace the opener.
#pragma once

#include <functional>

class QUrl;

using TShellOpener = std::function<bool(const QUrl &)>;
using TShellOpenFailed = std::function<void(const QUrl &)>;

// Opens `url` with the current opener (the desktop's by default). Returns
// false when nothing could be started to open it. The desktop's opener
// (xdg-open) can also find out later that no program handles the address;
// it then calls the failure handler from the event loop.
bool ShellOpen(const QUrl &url);
// Replaces the opener; an empty function restores the desktop's.
void SetShellOpener(TShellOpener opener);
// Told when the desktop's opener could not open an address after it started.
void SetShellOpenFailureHandler(TShellOpenFailed handler);
