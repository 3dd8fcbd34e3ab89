// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LinkSession.h"

#include "platform/system/LinkService.h"
#include "app/LinkTempo.h"
#include "app/MetronomeState.h"

#include <cmath>

// Joins the metronome's state to a Link session. Each call of beat reads the session, settles
// factor_ and writes the shown tempo into the state; stepTo then uses that same factor_ to turn a
// shown tempo back into the session's. News of changes is queued through relay_, so changed_ runs
// on the relay's thread.
LinkSession::LinkSession(LinkService& links, MetronomeState& state) : links_(links), state_(state)
{
    links_.setChanged([this] {
        QMetaObject::invokeMethod(
            &relay_,
            [this] {
                if (changed_)
                    changed_();
            },
            Qt::QueuedConnection);
    });
}

// Link's threads end before the relay they post to.
LinkSession::~LinkSession()
{
    links_.leave();
    links_.setChanged(nullptr);
}

bool LinkSession::joined() const
{
    return links_.joined();
}

void LinkSession::join(std::optional<int64_t> stripBeatNs, int beatsPerBar)
{
    links_.join(double(state_.tempo()));
    if (stripBeatNs)
        links_.startBarAt(*stripBeatNs, sessionQuantum(beatsPerBar, 1.0));
}

void LinkSession::leave()
{
    links_.leave();
    sessionTempo_ = 0;
}

int LinkSession::peers() const
{
    return links_.peers();
}

void LinkSession::stepTo(int32_t tempo)
{
    links_.setTempo(double(tempo) / factor_);
}

void LinkSession::setTempo(double bpm)
{
    links_.setTempo(bpm);
}

std::optional<LinkSession::Beat> LinkSession::beat(int beatsPerBar)
{
    if (!joined())
        return std::nullopt;
    LinkBeat beat = links_.beat(sessionQuantum(beatsPerBar, factor_));
    // The quantum depends on the factor, so after a change of octave the beat is read again; the
    // first reading counted its bar by the old one.
    if (const double factor = octaveFactor(beat.tempo); factor != factor_) {
        factor_ = factor;
        beat = links_.beat(sessionQuantum(beatsPerBar, factor_));
    }
    if (beat.nsPerBeat <= 0)
        return std::nullopt;
    sessionTempo_ = beat.tempo;
    state_.setTempo(shownTempo(beat.tempo * factor_));
    // With a factor of 0.5, a session beat of 250 ms makes a metronome beat of 500 ms.
    return Beat{beat.barNs, std::llround(beat.nsPerBeat / factor_)};
}
