// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/ControlSettings.h"

#include <QColor>
#include <QFont>

// The system colours and the window font as the layout names them.
QColor colourOf(layout::Colour colour);

// A font family as the program names it or, where that is not installed, the
// first installed one of its substitutes (QFont::substitutes): the family Qt
// would end up with, found without its detour.
QString installedFamily(const QString& named);

// The window font, or a row's own font derived from it.
QFont windowFont();
QFont fontOf(const layout::Font& font);
