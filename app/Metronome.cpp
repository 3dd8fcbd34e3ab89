// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metronome.h"

#include "MMTimer.h"

Metronome::Metronome(TMMTimer& timer, int32_t& tempo, TimerService& timers, ClickService& clicks)
    : timer_(timer), tempo_(tempo), timers_(timers), clicks_(clicks)
{
}

Metronome::~Metronome()
{
    if (clickOn_)
        clicks_.close();
}

bool Metronome::isOn() const
{
    return timer_.Tag == 1;
}

void Metronome::setTempo(int32_t bpm)
{
    tempo_ = bpm;
}

// The tick's way to the UI thread, the paint and the X server take 5-7 ms
// (measured with bench/run-click): the click waits as long, so ear and eye meet.
EventTiming Metronome::beatGrid() const
{
    constexpr int64_t StripShowsNs = 5000000;
    const EventTiming event = timers_.eventTiming(timer_.TimerID());
    return {event.firstDeadlineNs + StripShowsNs, event.periodNs};
}

void Metronome::switchClick(bool on, std::function<void()> changed)
{
    if (!on) {
        clickOn_ = false;
        clicks_.close();
        return;
    }
    clicks_.open(std::move(changed));
    clickOn_ = true;
    keepClickWithStrip(false);
}

ClickService::Status Metronome::clickStatus() const
{
    return clickOn_ ? clicks_.status() : ClickService::Status{};
}

void Metronome::keepClickWithStrip(bool beatNow)
{
    if (!clickOn_)
        return;
    if (!isOn()) {
        clicks_.stop();
        return;
    }
    const EventTiming beat = beatGrid();
    if (beatNow)
        clicks_.follow(beat.firstDeadlineNs, beat.periodNs);
    else
        clicks_.join(beat.firstDeadlineNs, beat.periodNs);
}
