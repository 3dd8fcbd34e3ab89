// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ListenService.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Application;
class Metronome;
class QAction;
class QMenu;

// The menu's listening items: the desktop's sound or the microphone (at most
// one on, off at start), a line on the tempo heard, and the metronome at it,
// whose strip (and click) then keep to the heard beats as the music moves.
// The line is written afresh about once a second while the menu is open.
// While the metronome's click sounds, the listener is told its beats, so
// that it does not take the click for the music's beat.
class Listening : public QObject {
    Q_OBJECT
public:
    // Sets the metronome's tempo as the menu's other tempo items do.
    using SetMetronomeTempo = std::function<void(int32_t tempo, QObject* Sender, bool start)>;
    Listening(QMenu& menu, Application& app, Metronome& metronome,
              SetMetronomeTempo setMetronomeTempo,
              std::unique_ptr<ListenService> listener = nullptr);
    ~Listening() override;

    QAction* Desktop = nullptr;
    QAction* Microphone = nullptr;
    QAction* HeardLine = nullptr;
    QAction* HeardMetronome = nullptr;

private:
    QAction* addItem(const char* name, const char* text, void (Listening::*handler)());
    void desktopClicked();
    void microphoneClicked();
    void listenTo(std::optional<ListenService::Source> source);
    void writeLines();
    void heardMetronomeClicked();
    void followHeard();
    void stopFollowing();
    void tellClicks();

    QMenu& menu_;
    Application& app_;
    Metronome& metronome_;
    SetMetronomeTempo setMetronomeTempo_;
    std::unique_ptr<ListenService> listener_;
    QTimer lineTimer_;
    // While listening: the click's beats, told to the listener.
    QTimer clickTimer_;
    // While the metronome keeps to the heard beats: the beat's length it was
    // given, and when it last asked where the beats are.
    QTimer followTimer_;
    int64_t followedPeriodNs_ = 0;
    int64_t askedNs_ = 0;
};
