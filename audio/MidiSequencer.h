// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Plays a Standard MIDI File's events in time, reading them from the file's
// bytes as the song goes: nothing is parsed ahead, so a song costs its bytes
// and a cursor per track, however many events it holds, and one call sends at
// most kMaxEventsPerCall events. A song denser than that (a million
// controller events in a second) is played late, never by holding the
// thread that renders it.
//
// Tracks play together (formats 0, 1 and 2 alike); events due at the same
// tick go in track order, and a tempo event in any track sets the tempo of
// all, as synthesizers' own players do.
class MidiSequencer {
public:
    static constexpr size_t kMaxEventsPerCall = 512;

    class Sink {
    public:
        // A channel message: note on or off, key or channel pressure,
        // controller, program, pitch bend; `data2` is 0 for one-byte ones.
        virtual void channelMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
        // A system-exclusive message, without its leading F0 and closing F7.
        virtual void systemExclusive(const uint8_t* data, size_t size) = 0;

    protected:
        ~Sink() = default;
    };

    // `song` has passed checkMidiFile and outlives this.
    MidiSequencer(const std::vector<uint8_t>& song, int rate);

    // Back to the song's start.
    void restart();
    // Sends the events due at or before the song's frame `frame` (frames
    // from the start at the rate given), at most kMaxEventsPerCall.
    void sendDue(uint64_t frame, Sink& sink);
    // Every event has been sent.
    bool finished() const { return live_ == 0; }

private:
    struct Track {
        size_t pos;
        size_t end;
        uint64_t tick; // of the next event, whose delta has been read
        uint8_t running;
        bool done;
    };

    bool readDelta(Track& track);
    void sendEvent(Track& track, Sink& sink);
    double frameOf(uint64_t tick) const;
    Track* nextDue();

    const std::vector<uint8_t>& song_;
    const double rate_;
    unsigned ticksPerQuarter_ = 480;
    std::vector<Track> start_;
    std::vector<Track> tracks_;
    size_t live_ = 0;
    // The tempo in force and where it began.
    uint32_t tempo_ = 500000; // microseconds per quarter note
    uint64_t tempoTick_ = 0;
    double tempoFrame_ = 0;
};
