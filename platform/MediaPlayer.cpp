/*
 * Plays one file at a time through a MediaService it doesn't own, which must outlive it because
 * destruction closes the medium.
 */
#include "MediaPlayer.h"

#include "Exception.h"

MediaPlayer::MediaPlayer(QObject* owner, MediaService& service)
    : QObject(owner), service_(service) {}

MediaPlayer::~MediaPlayer() {
    Close();
}

void MediaPlayer::Open() {
    if (service_.isOpen())
        Close();
    // FileName is read only here; an error from open() reaches the caller.
    service_.open(FileName);
}

void MediaPlayer::Play() {
    if (!service_.isOpen())
        throw EMCIDeviceError("MCI デバイスがありません");
    try {
        service_.play();
    } catch (const std::exception&) {
        // Play errors are not reported; the device reports Stopped instead.
    }
}

void MediaPlayer::Close() {
    if (service_.isOpen())
        service_.close();
}

MediaMode MediaPlayer::Mode() {
    return service_.mode();
}
