// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/ControlSettings.h"
#include "resources/ProgramInfo.h"

#include <array>

// The main window's layout: every component in the order it is created, which
// is also its stacking order (later ones lie on top). Positions are relative to
// the parent, in pixels at 96 dpi with a 12-pixel window font. The window is
// designed at 584 x 456 but always shown at the size of Pnl_Flash's bounds, or
// of Ver_Pnl while the version panel is shown.
namespace layout {

// The two design sizes stand apart from the table: each control gives its own numbers, so changing
// these moves or resizes nothing in Controls. The lowest control, MP, ends at 250 + 30 = 280, well
// within the 456.
inline constexpr int DesignClientWidth = 584;
inline constexpr int DesignClientHeight = 456;
// Taken from program::Title rather than spelled out again, so a new title is entered there.
inline constexpr const char* WindowCaption = program::Title;

// The table keeps one control to a few lines; the formatter would spread it out.
// clang-format off
using K = Kind;
using B = Bevel;
using C = Colour;

// Members left out keep Font's defaults, here and in the fonts below. Pnl_BPMset and Pnl_BPM share
// this one, so a change alters both the set tempo and the measured one.
inline constexpr Font Bold{.bold = true};
// Shared by Flash_Pnl and its two labels. The labels are transparent, so this colour has to stand
// out against the panel's own, which the table sets to C::Black.
inline constexpr Font FlashText{.bold = true, .italic = true, .colour = C::ButtonFace};
// For the triangles of Pnl_BPMup and Pnl_BPMdown, which are only 10 and 9 pixels high: stacked,
// they fill the 19 of Pnl_BPMset beside them, so there is little room for a larger font.
inline constexpr Font Arrow{.pixelHeight = 11};
// The full-width letters belong to the family name, so retyping them in ASCII would ask for a
// different string. The text is white because Ver_Lbl is transparent and lies on the black
// Ver_Pnl.
inline constexpr Font VersionText{.family = "ＭＳ Ｐゴシック", .pixelHeight = 20, .colour = C::White};

// Parents are named by string and stand before their children, Pnl_Flash before Flash_Pnl before
// Label1, so that a parent is created first; keep this when moving entries. Label2, at 133 in
// Flash_Pnl, which is itself at 2, starts 135 from Pnl_Flash's left edge, clear of the arrows
// ending at 116 + 16 = 132. Buttons in the lower row are 45 wide but 44 apart, so neighbours
// overlap by one pixel. Designated initialisers must follow the order of Control's members.
// Pnl_BPMset holds 120 twice, as caption and as tag, and neither is derived from the other.
inline constexpr std::array Controls{
    Control{.kind = K::SpeedButton, .name = "Btn_Quit", .left = 176, .top = 0, .width = 45, .height = 20,
            .caption = "Quit", .hint = "Tempivoを終了します"},
    Control{.kind = K::SpeedButton, .name = "Btn_Open", .left = 0, .top = 0, .width = 45, .height = 20,
            .caption = "Open", .hint = "再生するファイルを選択します"},
    Control{.kind = K::SpeedButton, .name = "Btn_Play", .left = 0, .top = 19, .width = 45, .height = 20,
            .caption = "Play", .hint = "選択されたファイルを再生します"},
    Control{.kind = K::SpeedButton, .name = "Btn_Stop", .left = 44, .top = 19, .width = 45, .height = 20,
            .caption = "Stop", .hint = "再生中のファイルを停止します"},
    Control{.kind = K::SpeedButton, .name = "Btn_Reset", .left = 88, .top = 19, .width = 45, .height = 20,
            .caption = "Reset", .hint = "カウンタをリセットします"},
    Control{.kind = K::SpeedButton, .name = "Btn_Repeat", .left = 132, .top = 19, .width = 45, .height = 20,
            .caption = "Repeat", .hint = "リピートの設定をします"},
    Control{.kind = K::SpeedButton, .name = "Btn_Version", .left = 176, .top = 19, .width = 45, .height = 20,
            .caption = "Version", .hint = "このソフトのバージョンを表示します"},
    Control{.kind = K::Panel, .name = "Pnl_Flash", .left = 0, .top = 38, .width = 220, .height = 23,
            .bevelOuter = B::Raised, .bevelInner = B::Lowered, .accessibleName = "Metronome controls"},
    Control{.kind = K::Panel, .name = "Flash_Pnl", .parent = "Pnl_Flash", .left = 2, .top = 2, .width = 216,
            .height = 19, .hint = "指定したBPMで点灯します", .colour = C::Black, .font = FlashText,
            .accessibleName = "Metronome"},
    Control{.kind = K::Label, .name = "Label1", .parent = "Flash_Pnl", .left = 3, .top = 3, .width = 79,
            .height = 12, .caption = "BPM Flash !!", .hint = "指定したBPMで点灯します", .font = FlashText,
            .autoSize = true, .transparent = true},
    Control{.kind = K::Label, .name = "Label2", .parent = "Flash_Pnl", .left = 133, .top = 3, .width = 79,
            .height = 13, .caption = "BPM Flash !!", .hint = "指定したBPMで点灯します", .font = FlashText,
            .autoSize = true, .transparent = true},
    Control{.kind = K::Panel, .name = "Pnl_BPMup", .parent = "Pnl_Flash", .left = 116, .top = 2, .width = 16,
            .height = 10, .caption = "△", .hint = "メトロノーム値を加算します", .bevelOuter = B::Raised,
            .font = Arrow, .accessibleName = "Tempo up"},
    Control{.kind = K::Panel, .name = "Pnl_BPMset", .parent = "Pnl_Flash", .left = 88, .top = 2, .width = 28,
            .height = 19, .caption = "120", .hint = "設定されたメトロノーム値を表示します",
            .bevelOuter = B::Raised, .bevelInner = B::Lowered, .font = Bold, .tag = 120},
    Control{.kind = K::Panel, .name = "Pnl_BPMdown", .parent = "Pnl_Flash", .left = 116, .top = 12, .width = 16,
            .height = 9, .caption = "▽", .hint = "メトロノーム値を減算します", .bevelOuter = B::Raised,
            .font = Arrow, .accessibleName = "Tempo down"},
    Control{.kind = K::MediaPlayer, .name = "MP", .left = 0, .top = 250, .width = 29, .height = 30},
    Control{.kind = K::Panel, .name = "Pnl_BPM", .left = 44, .top = 0, .width = 132, .height = 19,
            .caption = "BPM : ", .hint = "測定されたBPM値を表示します", .bevelOuter = B::Raised,
            .bevelInner = B::Lowered, .font = Bold, .announced = true},
    Control{.kind = K::Panel, .name = "Ver_Pnl", .left = 0, .top = 100, .width = 262, .height = 121,
            .bevelOuter = B::Raised, .colour = C::Black, .accessibleName = "Version panel"},
    Control{.kind = K::SpeedButton, .name = "Ver_Btn", .parent = "Ver_Pnl", .left = 210, .top = 90, .width = 45,
            .height = 22, .caption = "Close", .hint = "バージョン表示を閉じます"},
    Control{.kind = K::Image, .name = "Ver_Img", .parent = "Ver_Pnl", .left = 1, .top = 1, .width = 260,
            .height = 80, .picture = ":/logo.png", .accessibleName = "Tempivo logo"},
    Control{.kind = K::Label, .name = "Ver_Lbl", .parent = "Ver_Pnl", .left = 8, .top = 88, .width = 90,
            .height = 20, .caption = program::VersionCaption, .font = VersionText, .autoSize = true, .transparent = true},
    Control{.kind = K::OpenDialog, .name = "Dlg_Open", .title = "Play File Select",
            .filter = "Microsoft Wave Format (*.wav)|*.wav|Standard Midi File (*.mid)|*.mid|"
                      "All Files (*.*)|*.*",
            .defaultExt = "wav"},
    Control{.kind = K::MMTimer, .name = "TMM", .interval = 300, .resolution = 300},
    Control{.kind = K::Timer, .name = "T", .interval = 1000},
};

// clang-format on

} // namespace layout
