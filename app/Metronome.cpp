// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Metronome.h"

#include "app/BeatPeriod.h"
#include "app/FileBeatGrid.h"
#include "components/MMTimer.h"
#include "app/MetronomeState.h"
#include "app/PracticeBeats.h"
#include "platform/shared/MonotonicClock.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {
// The tick's way to the UI thread, the paint and the X server take 5-7 ms
// (measured with bench/run-click): the click waits as long, so ear and eye meet.
constexpr int64_t StripShowsNs = 5000000;
// A session beat that moved less than this (Link's clock corrections, the two
// system clocks' drift) is left where it was published.
constexpr int64_t SteadyNs = 20000;
// How often a followed file's beat is looked at: a replay's first beat may
// come a tenth of a second after its start.
constexpr int FilePollMs = 10;
// A tick due this long ago has reached the timer's thread (it runs at
// real-time priority): the grid may then move on from its beat.
constexpr int64_t TickFiredNs = 2000000;
// The click's output sounds nothing sooner than this after a new beat is
// given (it writes further ahead than that).
constexpr int64_t ClickAheadNs = 20000000;
} // namespace

Metronome::Metronome(TMMTimer& timer, MetronomeState& state, TimerService& timers,
                     ClickService& clicks, LinkService& links)
    : timer_(timer), state_(state), timers_(timers), clicks_(clicks), link_(links, state)
{
    filePoll_.setInterval(FilePollMs);
    QObject::connect(&filePoll_, &QTimer::timeout, &filePoll_, [this] { followFileBeats(false); });
    link_.setChanged([this] {
        followSession(false);
        if (sessionChanged_)
            sessionChanged_();
    });
}

Metronome::~Metronome()
{
    link_.leave();
    if (clickOn_)
        clicks_.close();
}

bool Metronome::isOn() const
{
    return state_.running() == 1;
}

int32_t Metronome::tempo() const
{
    return state_.tempo();
}

void Metronome::setTempo(int32_t bpm)
{
    state_.setTempo(bpm);
}

EventTiming Metronome::beatGrid() const
{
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
    if (voice_ != ClickVoice{})
        clicks_.setVoice(voice_);
    keepClickWithStrip(false);
}

ClickService::Status Metronome::clickStatus() const
{
    return clickOn_ ? clicks_.status() : ClickService::Status{};
}

// With Link on, the strip's timer and the click go onto the session's beat
// (a click at once would fall off it); otherwise onto the running event's.
void Metronome::keepClickWithStrip(bool beatNow)
{
    const bool fromRest = beatNow && !stripRuns_;
    stripRuns_ = isOn();
    if (beatNow) {
        stopFollowingFile(); // a start from now
        stripFromNs_ = 0;
        tempoAtBar_ = 0;
        const EventTiming beat = beatGrid();
        barLineNs_ = beat.firstDeadlineNs - beat.periodNs;
        if (fromRest && countIn_ && isOn())
            beginCountIn();
    }
    if (linkOn()) {
        followSession(true);
        if (beatNow && stripFromNs_ != 0)
            barLineNs_ = stripFromNs_; // the strip's bars begin where the count-in ends
        if (clickOn_ && !isOn())
            clicks_.stop();
        return;
    }
    if (!clickOn_)
        return;
    if (!isOn()) {
        clicks_.stop();
        return;
    }
    if (followsFile()) {
        followFileBeats(true);
        return;
    }
    const EventTiming beat = beatGrid();
    giveBar(barLineNs_); // the strip's start begins a bar
    if (beatNow)
        clicks_.follow(beat.firstDeadlineNs, beat.periodNs);
    else
        clicks_.join(beat.firstDeadlineNs, beat.periodNs);
}

// Told only when it changes, so that with one beat to a bar the click hears
// nothing of bars.
void Metronome::giveBar(int64_t downbeatNs)
{
    const int64_t downbeat = beatsPerBar_ > 1 ? downbeatNs : 0;
    if (beatsPerBar_ == barGiven_ && downbeat == downbeatGiven_)
        return;
    barGiven_ = beatsPerBar_;
    downbeatGiven_ = downbeat;
    clicks_.setBar(beatsPerBar_, downbeat);
}

void Metronome::setBeatsPerBar(int beats)
{
    if (beats == beatsPerBar_)
        return;
    beatsPerBar_ = beats;
    joinStrip();
}

// The click goes on with the strip's beat, told anew of its bar and voice.
void Metronome::joinStrip()
{
    if (linkOn()) {
        followSession(true);
    } else if (followsFile()) {
        followFileBeats(true);
    } else if (clickOn_ && isOn()) {
        const EventTiming beat = beatGrid();
        giveBar(beat.firstDeadlineNs - beat.periodNs);
        clicks_.join(beat.firstDeadlineNs, beat.periodNs);
    }
}

void Metronome::setClickVoice(const ClickVoice& voice)
{
    if (voice == voice_)
        return;
    voice_ = voice;
    // Once made, the click's output keeps it, also while closed.
    clicks_.setVoice(voice_);
    joinStrip();
}

// The click at once begins the bar and the grid's next beats go on with it;
// the strip changes first where the bar ends. A strip started at the tempo it
// had keeps its event, whose next beat may fall anywhere up to a beat after
// the click at once and would sound as a beat of its own: the grid starts
// again from the click, as a new event's would. With Link on the session's
// beats count in, a whole bar of them at least, up to the session's bar line
// after them: a bar line only a beat away would count in a single click.
void Metronome::beginCountIn()
{
    const int64_t periodNs = beatGrid().periodNs;
    const int64_t beats = beatsPerBar_ > 1 ? beatsPerBar_ : 4;
    const int64_t clickNowNs = monotonicNs();
    timers_.alignEvent(timer_.TimerID(), clickNowNs, periodNs);
    stripFromNs_ = clickNowNs + StripShowsNs + beats * periodNs;
    barLineNs_ = stripFromNs_;
    if (!linkOn())
        return;
    if (const std::optional<LinkSession::Beat> session = link_.beat(beatsPerBar_)) {
        const int64_t firstNs =
            nextGridBeat(session->barNs, session->periodNs, clickNowNs + ClickAheadNs);
        stripFromNs_ = nextGridBeat(session->barNs, session->periodNs * beatsPerBar_,
                                    firstNs + beats * session->periodNs - session->periodNs / 2);
        barLineNs_ = stripFromNs_;
    }
}

bool Metronome::stripShows() const
{
    // The tick of the count-in's end reaches the window a little before it.
    return stripFromNs_ == 0 ||
           monotonicNs() >= stripFromNs_ - StripShowsNs - beatGrid().periodNs / 2;
}

void Metronome::changeTempoAt(int64_t barNs, int32_t bpm)
{
    tempoAtBar_ = bpm;
    tempoBarNs_ = barNs;
    if (linkOn())
        return; // the session takes it at the bar (afterBeat)
    publish(barNs, int64_t(BeatPeriod(bpm)) * 1000000); // the strip's own period
}

bool Metronome::linkOn() const
{
    return link_.joined();
}

// Joining brings the metronome's tempo; alone in the session, its beat is
// moved onto the strip's, so that switching Link on moves nothing.
void Metronome::shareWithLink(bool on)
{
    if (!on) {
        // The strip and the click keep the beat they have.
        link_.leave();
        return;
    }
    if (linkOn())
        return;
    link_.join(isOn() ? std::optional(beatGrid().firstDeadlineNs) : std::nullopt, beatsPerBar_);
    followSession(true);
}

void Metronome::tempoStepped()
{
    stopFollowingFile();
    tempoAtBar_ = 0; // a step by hand wins over a tempo due at a bar line
    if (!linkOn())
        return;
    link_.stepTo(tempo());
    followSession(false);
}

void Metronome::tempoChosen(double bpm)
{
    if (!linkOn())
        return;
    link_.setTempo(bpm);
    followSession(false);
}

void Metronome::afterBeat()
{
    if (tempoAtBar_ != 0 && monotonicNs() >= tempoBarNs_ - StripShowsNs - TickFiredNs) {
        const int32_t bpm = std::exchange(tempoAtBar_, 0);
        if (linkOn()) {
            link_.stepTo(bpm);
        } else {
            state_.setTempo(bpm);
        }
    }
    if (linkOn())
        followSession(false);
}

// The session's beats (its tempo goes to the state), the strip's timer a
// little ahead of them so that the strip shows on them.
void Metronome::followSession(bool republish)
{
    const std::optional<LinkSession::Beat> beat = link_.beat(beatsPerBar_);
    if (!beat)
        return;
    // The published bars stand while they keep within SteadyNs of the
    // session's (the beat's length known to a nanosecond or two).
    if (!republish && publishedPeriodNs_ > 0 &&
        std::abs(beat->periodNs - publishedPeriodNs_) <= 2) {
        const int64_t bar = beat->periodNs * beatsPerBar_;
        const int64_t apart = std::abs((beat->barNs - publishedDownbeatNs_) % bar);
        if (std::min(apart, bar - apart) < SteadyNs)
            return;
    }
    publish(beat->barNs, beat->periodNs);
}

void Metronome::followFile(std::vector<double> beats, PassStart passStart)
{
    fileBeats_ = std::move(beats);
    passStart_ = std::move(passStart);
    if (fileBeats_.empty())
        return;
    // The click the start sounded at once falls off the file's beat.
    if (clickOn_ && isOn() && !linkOn())
        clicks_.stop();
    followFileBeats(true);
    filePoll_.start();
}

void Metronome::stopFollowingFile()
{
    filePoll_.stop();
    fileBeats_.clear();
    passStart_ = nullptr;
}

// The beat that fell last (or the file's first, before it) and the next one
// give the grid; a tick already on its way to the last one is not moved.
void Metronome::followFileBeats(bool republish)
{
    if (!followsFile() || linkOn() || !isOn())
        return;
    const std::optional<int64_t> start = passStart_();
    if (!start)
        return; // between passes the beat goes on as it was
    const std::optional<FileBeat> beat = fileBeatAt(
        fileBeats_, *start, monotonicNs() + StripShowsNs - TickFiredNs, beatsPerBar_);
    if (!beat)
        return;
    // The published grid stands while it holds the beat and the next one.
    if (!republish && std::abs(beat->periodNs - publishedPeriodNs_) <= 2) {
        const int64_t apart = std::abs((beat->beatNs - publishedDownbeatNs_) % beat->periodNs);
        if (std::min(apart, beat->periodNs - apart) < SteadyNs)
            return;
    }
    publish(beat->beatNs, beat->periodNs, beat->downbeatNs);
}

void Metronome::continueFrom(int64_t beatNs)
{
    const int64_t periodNs = beatGrid().periodNs;
    if (linkOn() || !isOn() || periodNs <= 0)
        return;
    if (clickOn_)
        clicks_.stop(); // the click the start sounded at once falls off the taps' beat
    publish(beatNs, periodNs);
}

// `downbeatNs` begins a bar; by default the beat does.
void Metronome::publish(int64_t beatNs, int64_t periodNs, std::optional<int64_t> downbeatNs)
{
    barLineNs_ = downbeatNs.value_or(beatNs);
    publishedDownbeatNs_ = beatNs;
    publishedPeriodNs_ = periodNs;
    timers_.alignEvent(timer_.TimerID(), beatNs - StripShowsNs, periodNs);
    if (!clickOn_ || !isOn())
        return;
    giveBar(downbeatNs.value_or(beatNs));
    clicks_.join(beatNs, periodNs);
}
