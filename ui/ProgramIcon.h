// The main window's own icon: one 32 x 32 picture in the 16 colours of the standard palette.
#pragma once

#include <QIcon>
#include <QImage>

namespace tallowick {

QImage ProgramIconImage();
QIcon ProgramIcon();
// The same picture for the desktop's icon themes: its grey background transparent, since a
// theme's icon stands on whatever the desktop draws behind it.
QImage DesktopIconImage();

} // namespace tallowick
