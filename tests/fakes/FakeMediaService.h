#pragma once

#include "Exception.h"
#include "MediaService.h"

#include <QString>
#include <QStringList>

// A media service that plays nothing: it records every call in a log
// ("open /a.wav", "play", "close", "mode") and answers as scripted.
class FakeMediaService : public MediaService {
  public:
    // While set, open() logs the call and throws EMCIDeviceError with this text.
    QString openError;
    // While false, close() logs the call and leaves the device open.
    bool closeSucceeds = true;
    // While true, play() logs the call and throws (a refused play).
    bool playThrows = false;
    // What mode() reports while a device is open; NotReady while none is.
    MediaMode openMode = MediaMode::Playing;

    QStringList log;

    void open(const std::string& path) override {
        log << "open " + QString::fromStdString(path);
        if (!openError.isEmpty())
            throw EMCIDeviceError(openError.toStdString());
        open_ = true;
    }
    void play() override {
        log << "play";
        if (playThrows)
            throw EMCIDeviceError("refused");
    }
    bool close() override {
        log << "close";
        if (closeSucceeds)
            open_ = false;
        return closeSucceeds;
    }
    bool isOpen() const override { return open_; }
    MediaMode mode() override {
        log << "mode";
        return open_ ? openMode : MediaMode::NotReady;
    }

  private:
    bool open_ = false;
};
