// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PracticeBeats.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class Metronome;

// The speed trainer at work: the strip restarts at the plan's first tempo,
// and each new tempo begins on its bar line, the click's first beat of that
// bar at the new interval. Half a beat before the bar line the metronome is
// told (Metronome::changeTempoAt), so the beats before it stay where they are.
// The strip stopped, or a tempo set by hand, ends it.
class SpeedTrainer : public QObject {
    Q_OBJECT
public:
    // `restartAt` starts the strip from now at a tempo, as the menu's tempos do.
    SpeedTrainer(Metronome& metronome, std::function<void(int32_t tempo)> restartAt,
                 QObject* parent);

    void start(const TrainerPlan& plan);
    void stop();
    bool running() const { return running_; }
    const TrainerPlan& plan() const { return plan_; }

Q_SIGNALS:
    // It ended by itself: the strip was stopped or its tempo set by hand.
    void ended();

private:
    void planNext();
    void stepNow();
    int64_t barLength() const; // at periodNs_

    Metronome& metronome_;
    std::function<void(int32_t)> restartAt_;
    QTimer step_;
    TrainerPlan plan_;
    bool running_ = false;
    int64_t bar_ = 0;     // the bar whose line is barNs_, from 0 at the start
    int64_t barNs_ = 0;
    int32_t tempo_ = 0;   // the tempo of that bar
    int64_t periodNs_ = 0;
    int64_t nextBar_ = 0;
    int64_t nextBarNs_ = 0;
};
