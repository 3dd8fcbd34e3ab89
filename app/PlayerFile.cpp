// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PlayerFile.h"

#include "platform/sound/FileTempoService.h"
#include "platform/sound/MediaPlayer.h"
#include "app/TapMeter.h"

// Keeps the tempo measurement in step with the player's file name. Choosing a file and opening one
// both end in measure(), which starts work only for a name other than the last one measured and
// notes the tap count then, so tapsBelong() can tell later taps from earlier ones.
PlayerFile::PlayerFile(MediaPlayer& player, FileTempoService& fileTempo, const TapMeter& taps)
    : player_(player), fileTempo_(fileTempo), taps_(taps)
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
        // Forgetting the name too lets the next try at this file measure it again.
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

bool PlayerFile::tapsBelong() const
{
    return taps_.measurementsBegun() > tapsBefore_;
}

std::optional<int64_t> PlayerFile::passStartNs() const
{
    return player_.passStartNs();
}

bool PlayerFile::isOpen() const
{
    return player_.isOpen();
}

void PlayerFile::measure()
{
    if (player_.FileName == measured_)
        return;
    measured_ = player_.FileName;
    tapsBefore_ = taps_.measurementsBegun();
    fileTempo_.measure(measured_);
}
