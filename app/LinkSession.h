// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

class LinkService;
class MetronomeState;

// The metronome in a Link session: joining and leaving it, the session's tempo
// at the octave the metronome can show (written into the metronome's state),
// the session's beats as metronome beats, and the session's news carried from
// Link's threads to the UI thread.
class LinkSession {
public:
    // A bar of metronome beats on the session's time line (CLOCK_MONOTONIC).
    struct Beat {
        int64_t barNs;
        int64_t periodNs;
    };

    LinkSession(LinkService& links, MetronomeState& state);
    // Leaves the session: nothing it reports reaches the window after this.
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    bool joined() const;
    // Brings the metronome's tempo; with `stripBeatNs` (the strip flashes,
    // its next beat) a session still alone starts its bars there.
    void join(std::optional<int64_t> stripBeatNs, int beatsPerBar);
    void leave();
    int peers() const;
    // The session's own tempo, 0 while not joined.
    double sessionTempo() const { return sessionTempo_; }

    // The metronome's tempo was stepped to `tempo`: the session's becomes it,
    // at the session's octave.
    void stepTo(int32_t tempo);
    // A tempo chosen to its full precision becomes the session's.
    void setTempo(double bpm);

    // The session's beat now, as metronome beats, with the metronome's state
    // given the tempo it shows; nothing while not joined or before Link knows.
    std::optional<Beat> beat(int beatsPerBar);

    // Called on the UI thread after the session changed (tempo, peers).
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    LinkService& links_;
    MetronomeState& state_;
    std::function<void()> changed_;
    // The session's tempo, and the metronome's beats per session beat.
    double sessionTempo_ = 0;
    double factor_ = 1;
    // Carries the session's changes from Link's thread to the UI thread; gone
    // with the session, and with it any change still on its way.
    QObject relay_;
};
