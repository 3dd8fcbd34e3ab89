// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/AbletonLinkService.h"

#include "platform/shared/MonotonicClock.h"

#include <ableton/Link.hpp>
#include <chrono>
#include <climits>
#include <cmath>

namespace {
// CLOCK_MONOTONIC minus CLOCK_MONOTONIC_RAW at this moment: the two run at
// rates that differ by the time service's corrections (a few ppm), so the
// difference is taken afresh for every conversion. The monotonic reading
// sits between two raw ones; the closest pair of three tries is kept.
int64_t monotonicMinusRaw()
{
    int64_t closest = INT64_MAX;
    int64_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t before = clockNs(CLOCK_MONOTONIC_RAW);
        const int64_t monotonic = clockNs(CLOCK_MONOTONIC);
        const int64_t after = clockNs(CLOCK_MONOTONIC_RAW);
        if (after - before < closest) {
            closest = after - before;
            offset = monotonic - before - (after - before) / 2;
        }
    }
    return offset;
}

// Beats far enough apart that Link's whole microseconds give the beat's
// length to a nanosecond.
constexpr double SpanBeats = 1024;
} // namespace

struct AbletonLinkService::Peer {
    explicit Peer(double bpm) : link(bpm) {}
    ableton::Link link;
};

AbletonLinkService::AbletonLinkService() = default;

AbletonLinkService::~AbletonLinkService()
{
    leave();
}

void AbletonLinkService::setChanged(std::function<void()> changed)
{
    changed_ = std::move(changed);
}

void AbletonLinkService::join(double bpm)
{
    if (peer_)
        return;
    peer_ = std::make_unique<Peer>(bpm);
    peer_->link.setNumPeersCallback([this](std::size_t) {
        if (changed_)
            changed_();
    });
    peer_->link.setTempoCallback([this](double) {
        if (changed_)
            changed_();
    });
    peer_->link.enable(true);
}

// The library's peer stops its threads and closes its sockets as it goes.
void AbletonLinkService::leave()
{
    peer_.reset();
}

bool AbletonLinkService::joined() const
{
    return peer_ != nullptr;
}

int AbletonLinkService::peers() const
{
    return peer_ ? int(peer_->link.numPeers()) : 0;
}

LinkBeat AbletonLinkService::beat(double quantum) const
{
    if (!peer_)
        return {};
    const ableton::Link::SessionState state = peer_->link.captureAppSessionState();
    const std::chrono::microseconds now = peer_->link.clock().micros();
    const double bar = state.beatAtTime(now, quantum) - state.phaseAtTime(now, quantum);
    const std::chrono::microseconds start = state.timeAtBeat(bar, quantum);
    const std::chrono::microseconds later = state.timeAtBeat(bar + SpanBeats, quantum);
    LinkBeat beat;
    beat.tempo = state.tempo();
    beat.barNs = int64_t(start.count()) * 1000 + monotonicMinusRaw();
    beat.nsPerBeat = double((later - start).count()) * 1000.0 / SpanBeats;
    return beat;
}

void AbletonLinkService::setTempo(double bpm)
{
    if (!peer_)
        return;
    ableton::Link::SessionState state = peer_->link.captureAppSessionState();
    state.setTempo(bpm, peer_->link.clock().micros());
    peer_->link.commitAppSessionState(state);
}

void AbletonLinkService::startBarAt(int64_t ns, double quantum)
{
    if (!peer_ || peer_->link.numPeers() != 0)
        return;
    ableton::Link::SessionState state = peer_->link.captureAppSessionState();
    const std::chrono::microseconds at((ns - monotonicMinusRaw()) / 1000);
    state.requestBeatAtTime(0, at, quantum);
    peer_->link.commitAppSessionState(state);
}
