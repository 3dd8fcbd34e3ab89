// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/FileTempo.h"

#include <cstdint>
#include <optional>
#include <string>

class FileTempoService;
class MediaPlayer;
class TapMeter;

// The file the window's player MP plays, and its tempo: measured in the
// background once per file chosen or opened, so a replay keeps it, and
// forgotten when the file cannot be opened. Taps belong to the file chosen
// or opened before their measurement began: earlier ones were made to other
// music.
class PlayerFile {
public:
    PlayerFile(MediaPlayer& player, FileTempoService& fileTempo, const TapMeter& taps);

    // The player's FileName becomes `path`, which is measured.
    void choose(const std::string& path);
    // Opens the player's FileName (MP's Open, which throws EMCIDeviceError).
    void open();
    // "Repeat without a gap": while on, the player loops the file seamlessly.
    void repeatWithoutGap(bool on);
    // Nothing while no file is measured.
    std::optional<FileTempo> tempo() const;
    // The tap meter's measurement began after this file was chosen or opened.
    bool tapsBelong() const;
    // When the playing file's start reaches the speaker on this pass.
    std::optional<int64_t> passStartNs() const;
    // A file is open to play: its sound may still be on its way (the sound
    // output opening, the first samples being made).
    bool isOpen() const;

private:
    void measure();

    MediaPlayer& player_;
    FileTempoService& fileTempo_;
    const TapMeter& taps_;
    std::string measured_;
    uint64_t tapsBefore_ = 0; // the meter's measurements begun when the file came
};
