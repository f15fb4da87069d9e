// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, at every size it is drawn in (16 to 256 pixels), for the
// windows of Brimzel and freshen and the About box.
#pragma once

class QIcon;
class QPixmap;

// The icon with all its sizes; Qt picks the nearest for each use.
QIcon ProgramIcon();
// The picture at `size` x `size` pixels (the nearest drawn size, scaled).
QPixmap ProgramPicture(int size);
