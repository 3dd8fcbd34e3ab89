// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileTempo.h"

#include <optional>
#include <string>

class FileTempoService;
class MediaPlayer;

// The file the window's player MP plays, and its tempo: measured in the
// background once per file chosen or opened, so a replay keeps it, and
// forgotten when the file cannot be opened.
class PlayerFile {
public:
    PlayerFile(MediaPlayer& player, FileTempoService& fileTempo);

    // The player's FileName becomes `path`, which is measured.
    void choose(const std::string& path);
    // Opens the player's FileName (MP's Open, which throws EMCIDeviceError).
    void open();
    // "Repeat without a gap": while on, the player loops the file seamlessly.
    void repeatWithoutGap(bool on);
    // Nothing while no file is measured.
    std::optional<FileTempo> tempo() const;

private:
    void measure();

    MediaPlayer& player_;
    FileTempoService& fileTempo_;
    std::string measured_;
};
