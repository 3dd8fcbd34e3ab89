// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings a window layout gives each of its components: one row of the
// layout table. Rows are plain constants, so a layout is one readable table.
namespace layout {

enum class Kind { SpeedButton, Panel, Label, Image, MediaPlayer, OpenDialog, MMTimer, Timer };
enum class Bevel { None, Raised, Lowered };
enum class Colour { ButtonFace, WindowText, Black, White };

struct Font {
    const char* family = nullptr; // nullptr: the window font's family
    int pixelHeight = 0;          // 0: the window font's height
    bool bold = false;
    bool italic = false;
    Colour colour = Colour::WindowText;
};

struct Control {
    Kind kind;
    const char* name;
    const char* parent = nullptr; // nullptr: the window itself
    int left = 0, top = 0, width = 0, height = 0;
    const char* caption = "";
    const char* hint = "";
    Bevel bevelOuter = Bevel::None;
    Bevel bevelInner = Bevel::None;
    Colour colour = Colour::ButtonFace;
    Font font = {};
    int tag = 0;
    bool autoSize = false;       // labels: sized to their text
    bool transparent = false;    // labels: the parent shows through
    const char* picture = "";    // images: a Qt resource path
    int interval = 0;            // timers, in milliseconds
    int resolution = 0;          // the periodic timer's resolution, in milliseconds
    const char* title = "";      // dialogs: the title bar's text
    const char* filter = "";     // file dialogs: "Description|*.a;*.b|..." pairs
    const char* defaultExt = ""; // file dialogs: appended to a typed name without one
    // What assistive technology is told beyond the caption and the hint.
    const char* accessibleName = nullptr;   // for a control whose caption names nothing
    bool announced = false;                 // panels: a status whose every new caption is told
};

} // namespace layout
