#pragma once

#include "ControlSettings.h"

#include <QColor>
#include <QFont>

// The system colours and the window font as the layout names them.
QColor colourOf(layout::Colour colour);

// The window font, or a row's own font derived from it.
QFont windowFont();
QFont fontOf(const layout::Font& font);
