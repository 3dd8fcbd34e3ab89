// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/MMTimerMessages.h"

// The spaces before the brackets, the brackets, the tilde, "０", "ＩＤ" and the middle
// dots are full-width characters; users know these messages by their exact text.
const std::string_view STimerEventFailed =
    "timeSetEvent関数の戻り値が０です。タイマ・イベントＩＤを取得できません";
const std::string_view SIntervalRange =
    "Intervalの値がタイマ・デバイスの能力を超えています　（%d ～ %d）";
const std::string_view SResolutionRange =
    "Resolutionの値がタイマ・デバイスの能力を超えています　（%d ～ %d）";
const std::string_view SResolutionOverInterval =
    "Resolutionの値がIntervalの値を超えています　（%d）";

std::string FormatTimerMessage(std::string_view text, std::initializer_list<int32_t> args)
{
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next == 'd' && arg != args.end()) {
            out += std::to_string(*arg++);
            ++i;
        } else if (text[i] == '%' && next == '%') {
            out += '%';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
