// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The pictures compiled into the program.
namespace resources {

// Registers the pictures under ":/". They live in a static library, whose
// registration the linker would otherwise drop; call before any ":/" path is read.
// Calling it again does nothing.
void load();

// The window's icon, 16 x 16 up to 64 x 64 pixels.
QIcon appIcon();

} // namespace resources
