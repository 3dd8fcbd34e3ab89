// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SpeedTrainer.h"

#include "app/BeatPeriod.h"
#include "app/Metronome.h"
#include "platform/shared/MonotonicClock.h"

#include <algorithm>

SpeedTrainer::SpeedTrainer(Metronome& metronome, std::function<void(int32_t)> restartAt,
                           QObject* parent)
    : QObject(parent), metronome_(metronome), restartAt_(std::move(restartAt))
{
    step_.setSingleShot(true);
    step_.setTimerType(Qt::PreciseTimer);
    connect(&step_, &QTimer::timeout, this, &SpeedTrainer::stepNow);
}

void SpeedTrainer::start(const TrainerPlan& plan)
{
    plan_ = plan;
    running_ = true;
    // With Link on, the strip restarts at the session's tempo: the session
    // takes the first tempo before.
    if (metronome_.linkOn()) {
        metronome_.setTempo(plan_.start);
        metronome_.tempoStepped();
    }
    restartAt_(plan_.start);
    bar_ = 0;
    barNs_ = metronome_.barLineNs(); // the strip's start, or a count-in's end
    tempo_ = plan_.start;
    const EventTiming beat = metronome_.beatGrid();
    periodNs_ = beat.periodNs;
    // With Link on, the bars are the session's: the trainer's first is its next
    // (or the count-in's end). A strip restarted at the tempo it had keeps its
    // event: the bars begin on its next beat, and the click's accent with them.
    const int64_t now = monotonicNs();
    if (metronome_.linkOn()) {
        barNs_ = std::max(barNs_, nextGridBeat(barNs_, barLength(), now));
    } else if (barNs_ + periodNs_ < now) {
        barNs_ = nextGridBeat(beat.firstDeadlineNs, periodNs_, now + periodNs_ / 4);
        metronome_.changeTempoAt(barNs_, tempo_);
    }
    planNext();
}

int64_t SpeedTrainer::barLength() const
{
    return int64_t(std::max(metronome_.beatsPerBar(), 1)) * periodNs_;
}

void SpeedTrainer::stop()
{
    running_ = false;
    step_.stop();
}

// Once the plan holds its tempo, nothing more is planned; it runs on until stopped.
void SpeedTrainer::planNext()
{
    const std::optional<int64_t> next = nextTrainerChange(plan_, bar_);
    if (!next)
        return;
    nextBar_ = *next;
    nextBarNs_ = barNs_ + (nextBar_ - bar_) * barLength();
    const int64_t dueNs = nextBarNs_ - periodNs_ / 2 - monotonicNs();
    step_.start(int(std::max<int64_t>(dueNs / 1000000, 0)));
}

void SpeedTrainer::stepNow()
{
    if (!running_)
        return;
    if (!metronome_.isOn() || metronome_.tempo() != tempo_) {
        stop();
        Q_EMIT ended();
        return;
    }
    // The session's bar line, wherever its beats went since (its period is
    // not the strip's whole milliseconds, and a tempo taken late moves them).
    if (metronome_.linkOn()) {
        periodNs_ = metronome_.beatGrid().periodNs;
        nextBarNs_ = nextGridBeat(metronome_.barLineNs(), barLength(), monotonicNs());
    }
    const int32_t tempo = trainerTempoAt(plan_, nextBar_);
    metronome_.changeTempoAt(nextBarNs_, tempo);
    bar_ = nextBar_;
    barNs_ = nextBarNs_;
    tempo_ = tempo;
    periodNs_ = int64_t(BeatPeriod(tempo)) * 1000000;
    planNext();
}
