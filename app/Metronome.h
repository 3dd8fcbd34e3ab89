// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/ClickService.h"
#include "app/LinkSession.h"
#include "platform/system/TimerService.h"

#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class LinkService;
class MetronomeState;
class TMMTimer;

// The metronome beyond the strip's own handlers: the tempo set from elsewhere
// than the arrows, where its beats fall, the click that sounds on them, the
// bar it counts, and the beat it follows: a Link session's, a playing file's
// or the taps'. Whether the strip flashes and its tempo are the metronome's
// state; the strip's timer TMM (its event the beat) stays with the window.
class Metronome {
public:
    Metronome(TMMTimer& timer, MetronomeState& state, TimerService& timers, ClickService& clicks,
              LinkService& links);
    // Leaves the session and closes the click's output: nothing either reports
    // reaches the window after this.
    ~Metronome();
    Metronome(const Metronome&) = delete;
    Metronome& operator=(const Metronome&) = delete;

    bool isOn() const;
    int32_t tempo() const;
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

    // 1 to 7; with 2 or more the click accents the first beat of each bar.
    int beatsPerBar() const { return beatsPerBar_; }
    void setBeatsPerBar(int beats);
    // A bar line of the beat the strip keeps now (CLOCK_MONOTONIC): where the
    // strip started, or the bar last published.
    int64_t barLineNs() const { return barLineNs_; }

    // How the click sounds: its sound, volume and ticks between beats. The
    // strip still changes once a beat.
    const ClickVoice& clickVoice() const { return voice_; }
    void setClickVoice(const ClickVoice& voice);
    // With a count-in, a start of the strip from rest first sounds one bar
    // of clicks (of "Beats per bar", 4 when that is 1; with Link on, up to the
    // session's next bar), and the strip changes first on the bar's end.
    void setCountIn(bool on) { countIn_ = on; }
    bool countsIn() const { return countIn_; }
    // False while a count-in sounds: the strip waits.
    bool stripShows() const;
    // The tempo becomes `bpm` on the bar line at `barNs`, which lies on the
    // beat kept now, less than a beat ahead: the click's first beat of that bar
    // comes at the new interval, and the tempo value changes as the strip
    // shows that beat. With Link on, the session takes the tempo there.
    void changeTempoAt(int64_t barNs, int32_t bpm);

    // Sharing the tempo with a Link session. While on, the tempo and the beat
    // are the session's: the strip and the click follow its beats, and the
    // tempo set here (steps, the menu's tempos) becomes the session's.
    bool linkOn() const;
    void shareWithLink(bool on);
    // The session's own tempo and the other peers in it, for the menu.
    const LinkSession& link() const { return link_; }
    // Called on the UI thread after the session changed (tempo, peers).
    void setSessionChanged(std::function<void()> changed) { sessionChanged_ = std::move(changed); }

    // The tempo was stepped by the arrows.
    void tempoStepped();
    // A tempo was chosen in the menu, to its full precision.
    void tempoChosen(double bpm);
    // A beat of the strip's timer reached the UI thread.
    void afterBeat();

    // Where a file's beats come from: when the start of the file reaches the
    // speaker on its current pass (CLOCK_MONOTONIC ns), nothing between passes.
    using PassStart = std::function<std::optional<int64_t>()>;
    // The strip's timer and the click follow a playing file's beats, `beats`
    // seconds from its start, through every pass (each replay) while the
    // strip flashes, the beat's length changing with the file's; past the
    // last beat they go on at its length. Link, while on, leads instead. A
    // start of the strip from now, or a step of the tempo, ends it.
    void followFile(std::vector<double> beats, PassStart passStart);
    bool followsFile() const { return !fileBeats_.empty(); }
    // The beat goes on from `beatNs` (CLOCK_MONOTONIC, a beat that fell, such
    // as a tap's) at the strip's period, the click with it. Nothing while
    // Link leads or the strip is off.
    void continueFrom(int64_t beatNs);

private:
    void followSession(bool republish);
    void followFileBeats(bool republish);
    void stopFollowingFile();
    void publish(int64_t beatNs, int64_t periodNs, std::optional<int64_t> downbeatNs = {});
    void giveBar(int64_t downbeatNs);
    void joinStrip();
    void beginCountIn();

    TMMTimer& timer_;
    MetronomeState& state_;
    TimerService& timers_;
    ClickService& clicks_;
    std::function<void()> sessionChanged_;
    bool clickOn_ = false;
    int beatsPerBar_ = 1;
    // The bar the click was last given (beats, downbeat).
    int barGiven_ = 1;
    int64_t downbeatGiven_ = 0;
    int64_t barLineNs_ = 0;
    ClickVoice voice_;
    bool countIn_ = false;
    bool stripRuns_ = false; // as last seen by keepClickWithStrip
    int64_t stripFromNs_ = 0; // the count-in's end
    // A tempo the trainer set for a bar line, shown once the strip reaches it.
    int32_t tempoAtBar_ = 0;
    int64_t tempoBarNs_ = 0;
    // The beat last published to the timer and the click.
    int64_t publishedDownbeatNs_ = 0;
    int64_t publishedPeriodNs_ = 0;
    // While following a file: its beats (seconds from its start), where its
    // start reached the speaker, and the poll that keeps the beat on them.
    std::vector<double> fileBeats_;
    PassStart passStart_;
    QTimer filePoll_;
    // Last, so that the session is left first.
    LinkSession link_;
};
