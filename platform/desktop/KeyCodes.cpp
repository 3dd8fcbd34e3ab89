// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/KeyCodes.h"

#include <Qt>

// Turns a key press into one 16-bit code by the first rule that fits: the space bar's scan code,
// then the printable range passed through unchanged, then the table, then the run of function
// keys, where F5 gives 0x70 + 4 = 0x74.
uint16_t virtualKeyCode(int qtKey, uint32_t nativeScanCode)
{
    if (nativeScanCode == SpaceBarScanCode)
        return VK_SPACE;
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde)
        return uint16_t(qtKey);
    // clang-format off
    switch (qtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    // Qt tells the main and keypad Enter keys apart; both share one code here.
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return 0x2E;
    default: break;
    }
    // clang-format on
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return uint16_t(0x70 + (qtKey - Qt::Key_F1));
    return 0;
}
