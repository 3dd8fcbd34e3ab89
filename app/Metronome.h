// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClickService.h"
#include "TimerService.h"

#include <cstdint>
#include <functional>

class TMMTimer;

// The metronome beyond the strip's own handlers: the tempo set from elsewhere
// than the arrows, where its beats fall, and the click that sounds on them.
// The strip's timer TMM (its Tag the on flag, its event the beat) and the
// tempo (the Tag of Pnl_BPMset) stay with the window; this works on them.
class Metronome {
public:
    Metronome(TMMTimer& timer, int32_t& tempo, TimerService& timers, ClickService& clicks);
    // Closes the click's output: nothing it reports reaches the window after this.
    ~Metronome();
    Metronome(const Metronome&) = delete;
    Metronome& operator=(const Metronome&) = delete;

    bool isOn() const;
    int32_t tempo() const { return tempo_; }
    // As a step of the arrows would leave it: the beat is not restarted.
    void setTempo(int32_t bpm);

    // When the strip changes on screen: the running event's deadlines, plus
    // the way from a deadline to the screen.
    EventTiming beatGrid() const;

    bool clickOn() const { return clickOn_; }
    // Switched on, the click starts opening its own output and joins a strip
    // that flashes; `changed` is called, on any thread, whenever the output's
    // status changes. An output that cannot even be started throws
    // EMCIDeviceError and the click stays off. Switched off, its output is closed.
    void switchClick(bool on, std::function<void()> changed = {});
    ClickService::Status clickStatus() const;
    // After the strip was started (`beatNow`: with a change at once) or
    // stopped: the click follows it onto the beat grid, or stops with it.
    void keepClickWithStrip(bool beatNow);

private:
    TMMTimer& timer_;
    int32_t& tempo_;
    TimerService& timers_;
    ClickService& clicks_;
    bool clickOn_ = false;
};
