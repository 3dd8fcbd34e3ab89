#pragma once

#include <QIcon>

// The pictures compiled into the program.
namespace resources {

// Registers the pictures under ":/". They live in a static library, whose
// registration the linker would otherwise drop; call before any ":/" path is read.
// Calling it again does nothing.
void load();

// The program's icon at every size drawn; the 16 x 16 one is the window's.
QIcon appIcon();

} // namespace resources
