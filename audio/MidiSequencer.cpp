// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MidiSequencer.h"

#include "audio/MidiBytes.h"

#include <algorithm>

// Turns a song's track chunks into cursors over its bytes and feeds their events to a sink in tick
// order, converted to frames. The constructor records where each track begins and ends, and
// restart() copies those cursors and reads each first delta. From then on a live track's tick is
// that of its next unsent event, so sendDue() picks the earliest, sends it and reads the following
// delta. A song under 14 bytes gets no tracks and counts as finished at once.
MidiSequencer::MidiSequencer(const std::vector<uint8_t>& song, int rate)
    : song_(song), rate_(rate)
{
    if (song_.size() < 14)
        return;
    // At least 1, since frameOf() divides by it.
    ticksPerQuarter_ = std::max(1u, midiU16(song_, 12));
    const unsigned count = midiU16(song_, 10);
    size_t pos = 14;
    for (unsigned i = 0; i < count && song_.size() - pos >= 8; ++i) {
        const size_t length = midiU32(song_, pos + 4);
        const size_t begin = pos + 8;
        const size_t end = std::min(song_.size(), begin + length);
        start_.push_back(Track{begin, end, 0, 0, false});
        pos = end;
    }
    restart();
}

void MidiSequencer::restart()
{
    tracks_ = start_;
    live_ = 0;
    for (Track& track : tracks_)
        if (readDelta(track))
            ++live_;
    tempo_ = 500000;
    tempoTick_ = 0;
    tempoFrame_ = 0;
}

// Stopping at the cap loses nothing: the cursors stay put and the next call resumes there.
void MidiSequencer::sendDue(uint64_t frame, Sink& sink)
{
    for (size_t sent = 0; sent < kMaxEventsPerCall; ++sent) {
        Track* track = nextDue();
        if (!track || frameOf(track->tick) > double(frame))
            return;
        sendEvent(*track, sink);
        // Either way the track is now done and nextDue() passes over it, so live_ drops once per
        // track.
        if (track->done || !readDelta(*track))
            --live_;
    }
}

MidiSequencer::Track* MidiSequencer::nextDue()
{
    Track* next = nullptr;
    // The strict comparison leaves a tie with the earlier track.
    for (Track& track : tracks_)
        if (!track.done && (!next || track.tick < next->tick))
            next = &track;
    return next;
}

// Counts from the last tempo change: at 48000 Hz, 480 ticks per quarter and tempo 500000, 480
// ticks later is 24000 frames later.
double MidiSequencer::frameOf(uint64_t tick) const
{
    return tempoFrame_ + double(tick - tempoTick_) * tempo_ * rate_ / (1e6 * ticksPerQuarter_);
}

// Seven bits per byte, high bit meaning more: 0x81 0x48 gives 128 + 72 = 200 ticks. A delta cut
// off or longer than four bytes ends the track.
bool MidiSequencer::readDelta(Track& track)
{
    uint32_t delta = 0;
    for (int i = 0; i < 4 && track.pos < track.end; ++i) {
        const uint8_t b = song_[track.pos++];
        delta = (delta << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            track.tick += delta;
            return true;
        }
    }
    track.done = true;
    return false;
}

void MidiSequencer::sendEvent(Track& track, Sink& sink)
{
    auto varlen = [&] {
        uint32_t value = 0;
        for (int i = 0; i < 4 && track.pos < track.end; ++i) {
            const uint8_t b = song_[track.pos++];
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return value;
    };
    if (track.pos >= track.end) {
        track.done = true;
        return;
    }
    uint8_t status = song_[track.pos];
    if (status & 0x80)
        ++track.pos;
    else
        status = track.running;
    track.running = status;
    const size_t left = track.end - track.pos;
    if (status == 0xF0 || status == 0xFF) {
        const uint8_t type = status == 0xFF && left > 0 ? song_[track.pos++] : 0;
        const size_t size = std::min<size_t>(varlen(), track.end - track.pos);
        const uint8_t* data = song_.data() + track.pos;
        track.pos += size;
        if (status == 0xF0)
            sink.systemExclusive(data, size > 0 && data[size - 1] == 0xF7 ? size - 1 : size);
        else if (type == 0x2F)
            track.done = true;
        else if (type == 0x51 && size == 3) {
            const uint32_t tempo = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
            if (tempo > 0) {
                // Must come first: frameOf() still needs the old tempo and its starting tick.
                tempoFrame_ = frameOf(track.tick);
                tempoTick_ = track.tick;
                tempo_ = tempo;
            }
        }
        return;
    }
    const uint8_t type = status & 0xF0;
    const size_t size = type == 0xC0 || type == 0xD0 ? 1 : 2;
    if (!(status & 0x80) || (status & 0xF0) == 0xF0 || left < size) {
        track.done = true; // the file was checked: this is its cut end
        return;
    }
    const uint8_t data1 = song_[track.pos] & 0x7F;
    const uint8_t data2 = size == 2 ? song_[track.pos + 1] & 0x7F : 0;
    track.pos += size;
    sink.channelMessage(status, data1, data2);
}
