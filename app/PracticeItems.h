// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ClickService.h"

#include <QObject>
#include <cstdint>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class Application;
class Metronome;
class SpeedTrainer;
class TapMeter;

// The right-click menu's items for practice, added after its other items:
// ticks between the beats, a bar counted in, the speed trainer, the click's
// volume and sound, and taps that start again after a pause. Nothing of them
// is kept between runs.
class PracticeItems : public QObject {
    Q_OBJECT
public:
    // Restarts the strip from now at a tempo, as the menu's tempos do
    // (`Sender` is the menu item).
    using RestartAt = std::function<void(int32_t tempo, QObject* Sender)>;
    // Adds the items to the end of `menu`, which owns them and this.
    PracticeItems(QMenu& menu, Application& app, TapMeter& taps, Metronome& metronome,
                  RestartAt restartAt);

    QMenu* Subdivision = nullptr;
    QAction* CountIn = nullptr;
    QAction* Trainer = nullptr;
    QMenu* Volume = nullptr;
    QMenu* Sound = nullptr;
    QAction* RestartAfterPause = nullptr;
    SpeedTrainer* trainer() const { return trainer_; }

private:
    QAction* addCheckable(const char* name, const char* text, void (PracticeItems::*handler)());
    // A submenu of radio items, the first of `values` checked; a choice calls `chosen`.
    template <class T>
    QMenu* addChoices(const char* name, const char* title,
                      std::initializer_list<std::pair<const char*, T>> values, T checked,
                      void (PracticeItems::*chosen)(T));
    void writeTrainerItem();
    void subdivisionChosen(int ticks);
    void volumeChosen(double volume);
    void soundChosen(ClickVoice::Sound sound);
    void countInClicked();
    void trainerClicked();
    void restartAfterPauseClicked();

    QMenu& menu_;
    Application& app_;
    TapMeter& taps_;
    Metronome& metronome_;
    SpeedTrainer* trainer_ = nullptr;
};
