// The main window's own icon: one 32 x 32 picture in the 16 colours of the standard palette.
#pragma once

#include <QIcon>
#include <QImage>

namespace tallowick {

QImage ProgramIconImage();
QIcon ProgramIcon();

} // namespace tallowick
