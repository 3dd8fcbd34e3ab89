// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

// A Link session's beat as this machine runs it, on CLOCK_MONOTONIC.
struct LinkBeat {
    double tempo = 0;     // the session's tempo in BPM, as every peer shows it
    int64_t barNs = 0;    // a moment at which a bar (of the quantum asked for) starts
    double nsPerBeat = 0; // one session beat on this machine's clock
};

// Sharing the tempo and beat with other programs and devices on the local
// network (Ableton Link). Nothing is opened before the first join: until then,
// and after leave(), the service has no socket and no thread.
class LinkService {
public:
    virtual ~LinkService() = default;
    // Joins the session, bringing `bpm` as the tempo of a session of one.
    virtual void join(double bpm) = 0;
    // Leaves the session and closes everything join opened.
    virtual void leave() = 0;
    virtual bool joined() const = 0;
    // Other peers in the session.
    virtual int peers() const = 0;
    // The session's beat now, its bars `quantum` beats long; zeros while not joined.
    virtual LinkBeat beat(double quantum) const = 0;
    // Makes `bpm` the session's tempo, for every peer.
    virtual void setTempo(double bpm) = 0;
    // Alone in the session, moves its beats so that a bar of `quantum` beats
    // starts at `ns`; with other peers the session's beat is theirs and stays.
    virtual void startBarAt(int64_t ns, double quantum) = 0;
    // Set before join: called on a thread of the service's own whenever the
    // tempo or the number of peers changes.
    virtual void setChanged(std::function<void()> changed) = 0;
};
