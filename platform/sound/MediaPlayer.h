// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/MediaService.h"

#include <QObject>
#include <string>

// The window's media player MP: a file name and one device at a time, over
// the media service.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    MediaPlayer(QObject* owner, MediaService& service);
    // Closes a device that is still open.
    ~MediaPlayer() override;

    // The path to open; '' means no file. Writing it opens or closes nothing.
    std::string FileName;

    // Closes a device still open, then opens FileName and waits until it is
    // ready. Throws EMCIDeviceError with the service's text, or "原因不明のエラー"
    // when it gave none; no device is open then.
    void Open();
    // Plays the open device from its start and returns at once. Throws
    // EMCIDeviceError when no device is open; failures to play are not raised
    // (the device then reports Stopped).
    void Play();
    // Nothing when no device is open. A refused close is not raised and leaves
    // the device open.
    void Close();
    // Throws EMCIDeviceError for a medium that failed after Open (no sound
    // output came); no device is open then.
    MediaMode Mode();
    // When the playing file's start reaches the speaker on this pass
    // (CLOCK_MONOTONIC nanoseconds); nothing while no file sounds.
    std::optional<int64_t> passStartNs() const { return service_.passStartNs(); }
    bool isOpen() const { return service_.isOpen(); }
    // "Repeat without a gap": while on, the medium loops seamlessly.
    void SetSeamlessRepeat(bool on);

private:
    MediaService& service_;
};
