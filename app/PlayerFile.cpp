// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerFile.h"

#include "FileTempoService.h"
#include "MediaPlayer.h"

PlayerFile::PlayerFile(MediaPlayer& player, FileTempoService& fileTempo)
    : player_(player), fileTempo_(fileTempo)
{
}

void PlayerFile::choose(const std::string& path)
{
    player_.FileName = path;
    measure();
}

void PlayerFile::open()
{
    try {
        player_.Open();
    } catch (...) {
        measured_.clear();
        fileTempo_.clear();
        throw;
    }
    measure();
}

void PlayerFile::repeatWithoutGap(bool on)
{
    player_.SetSeamlessRepeat(on);
}

std::optional<FileTempo> PlayerFile::tempo() const
{
    return fileTempo_.current();
}

void PlayerFile::measure()
{
    if (player_.FileName == measured_)
        return;
    measured_ = player_.FileName;
    fileTempo_.measure(measured_);
}
