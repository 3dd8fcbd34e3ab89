// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/MediaPlayer.h"

#include "platform/shared/Exception.h"

MediaPlayer::MediaPlayer(QObject* owner, MediaService& service) : QObject(owner), service_(service)
{
}

MediaPlayer::~MediaPlayer()
{
    Close();
}

void MediaPlayer::Open()
{
    if (service_.isOpen())
        Close();
    try {
        service_.open(FileName);
    } catch (const EMCIDeviceError& e) {
        // The message of last resort, for a failure that came without a text.
        if (e.message().empty())
            throw EMCIDeviceError("原因不明のエラー");
        throw;
    }
}

void MediaPlayer::Play()
{
    if (!service_.isOpen())
        throw EMCIDeviceError("MCI デバイスがありません");
    try {
        service_.play();
    } catch (const std::exception&) {
        // Play errors are not reported; the device reports Stopped instead.
    }
}

void MediaPlayer::Close()
{
    if (service_.isOpen())
        service_.close();
}

MediaMode MediaPlayer::Mode()
{
    return service_.mode();
}

void MediaPlayer::SetSeamlessRepeat(bool on)
{
    service_.setSeamlessRepeat(on);
}
