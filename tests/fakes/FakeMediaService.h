// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/Exception.h"
#include "platform/shared/MediaService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A media service that plays nothing: it records every call in a log
// ("open /a.wav", "play", "close", "mode") and answers as scripted.
class FakeMediaService : public MediaService {
public:
    // While set, open() logs the call and throws EMCIDeviceError with this text.
    std::optional<QString> openError;
    // While false, close() logs the call and leaves the device open.
    bool closeSucceeds = true;
    // While true, play() logs the call and throws (a refused play).
    bool playThrows = false;
    // What mode() reports while a device is open; NotReady while none is.
    MediaMode openMode = MediaMode::Playing;
    // Answers mode() gives first, one per call while a device is open, before openMode.
    QList<MediaMode> nextModes;

    // What passStartNs() answers while a device is open.
    std::optional<int64_t> passStart;

    QStringList log;

    void open(const std::string& path) override
    {
        log << "open " + QString::fromStdString(path);
        if (openError)
            throw EMCIDeviceError(openError->toStdString());
        open_ = true;
    }
    void play() override
    {
        log << "play";
        if (playThrows)
            throw EMCIDeviceError("refused");
    }
    bool close() override
    {
        log << "close";
        if (closeSucceeds)
            open_ = false;
        return closeSucceeds;
    }
    bool isOpen() const override { return open_; }
    std::optional<int64_t> passStartNs() const override
    {
        return open_ ? passStart : std::nullopt;
    }
    MediaMode mode() override
    {
        log << "mode";
        if (!open_)
            return MediaMode::NotReady;
        return nextModes.isEmpty() ? openMode : nextModes.takeFirst();
    }

private:
    bool open_ = false;
};
