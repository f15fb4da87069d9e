// Opening a file, folder or web address with the desktop's default program.
// Tests and headless runs replace the opener.
#pragma once

#include <functional>

class QUrl;

using TShellOpener = std::function<bool(const QUrl &)>;

// Opens `url` with the current opener (the desktop's by default). Returns
// false when nothing could open it.
bool ShellOpen(const QUrl &url);
// Replaces the opener; an empty function restores the desktop's.
void SetShellOpener(TShellOpener opener);
