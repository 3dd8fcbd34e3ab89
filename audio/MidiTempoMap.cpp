// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MidiTempoMap.h"

#include "audio/MidiBytes.h"

#include <algorithm>
#include <map>
#include <queue>
#include <tuple>

namespace {

constexpr uint32_t kDefaultMicrosPerQuarter = 500000; // 120 BPM
// A song's distinct tempos, beyond which the map is not worth its memory:
// real music, even a performance's tempo map, sets far fewer.
constexpr size_t kMaxDistinctTempos = size_t(1) << 17;
// Events read between two looks at the stop request: well under a millisecond.
constexpr unsigned kEventsBetweenStopChecks = 1u << 14;
// Tempo changes kept to place the beats, and beats placed: beyond them a
// file (a stress test, no song) is given its tempo but no beats.
constexpr size_t kMaxKeptChanges = size_t(1) << 20;
constexpr size_t kMaxBeats = size_t(1) << 18;

struct TempoChange {
    uint64_t tick;
    uint32_t microsPerQuarter;
};

struct Unreadable {};
struct Stopped {};

// One track's events, read only as far as its next tempo change, so that
// the tracks can be walked side by side in time without holding their
// changes: memory stays bounded whatever the number of changes.
class TrackCursor {
public:
    TrackCursor(const std::vector<uint8_t>& data, size_t begin, size_t end)
        : data_(&data), pos_(begin), end_(end)
    {
    }

    // The next tempo change, or nothing at the track's end. A track cut
    // short ends at the cut, keeping what was read before it.
    std::optional<TempoChange> next(uint64_t& lastTick, const std::atomic<bool>* stop)
    {
        try {
            while (pos_ < end_) {
                if (++events_ % kEventsBetweenStopChecks == 0 && stop &&
                    stop->load(std::memory_order_relaxed))
                    throw Stopped{};
                tick_ += varLength();
                lastTick = std::max(lastTick, tick_);
                if (std::optional<uint32_t> micros = event())
                    return TempoChange{tick_, *micros};
            }
        } catch (const Unreadable&) {
        }
        pos_ = end_;
        return std::nullopt;
    }

    // The tick of the track's first note read so far, if any.
    std::optional<uint64_t> firstNote() const { return firstNote_; }

private:
    uint8_t byte()
    {
        if (pos_ >= end_)
            throw Unreadable{};
        return (*data_)[pos_++];
    }
    uint32_t varLength()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = byte();
            value = value << 7 | (b & 0x7f);
            if (!(b & 0x80))
                return value;
        }
        throw Unreadable{};
    }
    void skip(size_t n)
    {
        if (end_ - pos_ < n)
            throw Unreadable{};
        pos_ += n;
    }

    // Reads one event; gives the tempo it sets, if it sets one.
    std::optional<uint32_t> event()
    {
        uint8_t b = byte();
        if (b == 0xff) {
            uint8_t type = byte();
            uint32_t length = varLength();
            if (type == 0x2f) {
                pos_ = end_;
                return std::nullopt;
            }
            if (type == 0x51 && length == 3) {
                uint32_t micros = uint32_t(byte()) << 16;
                micros |= uint32_t(byte()) << 8;
                micros |= byte();
                if (micros > 0)
                    return micros;
            } else {
                skip(length);
            }
        } else if (b == 0xf0 || b == 0xf7) {
            skip(varLength());
        } else {
            if (b & 0x80)
                status_ = b;
            else if (status_ == 0)
                throw Unreadable{};
            else
                --pos_; // running status: b was the first data byte
            uint8_t kind = status_ & 0xf0;
            if (kind == 0x90 && !firstNote_ && end_ - pos_ >= 2 && (*data_)[pos_ + 1] > 0)
                firstNote_ = tick_;
            skip(kind == 0xc0 || kind == 0xd0 ? 1 : 2);
        }
        return std::nullopt;
    }

    const std::vector<uint8_t>* data_;
    size_t pos_;
    size_t end_;
    uint64_t tick_ = 0;
    uint8_t status_ = 0;
    unsigned events_ = 0;
    std::optional<uint64_t> firstNote_;
};

// The track chunks' places in the file; other chunks are skipped.
std::vector<TrackCursor> trackCursors(const std::vector<uint8_t>& data)
{
    if (data.size() < 14 || !std::equal(data.begin(), data.begin() + 4, "MThd"))
        throw Unreadable{};
    size_t pos = 8 + size_t(midiU32(data, 4));
    unsigned tracks = midiU16(data, 10);
    std::vector<TrackCursor> cursors;
    for (unsigned i = 0; i < tracks && pos <= data.size() && data.size() - pos >= 8; ++i) {
        bool isTrack = std::equal(data.begin() + long(pos), data.begin() + long(pos) + 4, "MTrk");
        size_t length = midiU32(data, pos + 4);
        pos += 8;
        size_t next = pos + std::min(length, data.size() - pos);
        if (isTrack)
            cursors.emplace_back(data, pos, next);
        pos = next;
    }
    return cursors;
}

// The quarter notes' times in seconds, from the tempo changes in order of
// their ticks, on the grid of quarters through the first note (tick 0's when
// there is none); none for a division in SMPTE frames, which has no quarter
// notes.
std::vector<double> quarterBeats(const std::vector<TempoChange>& changes, unsigned division,
                                 std::optional<uint64_t> firstNote, uint64_t lastTick)
{
    if (division == 0 || (division & 0x8000) != 0)
        return {};
    uint64_t tick = firstNote ? *firstNote % division : 0;
    std::vector<double> beats;
    long double seconds = 0; // at tick `since`
    uint64_t since = 0;
    uint32_t tempo = kDefaultMicrosPerQuarter;
    size_t next = 0;
    for (; tick <= lastTick && beats.size() < kMaxBeats; tick += division) {
        for (; next < changes.size() && changes[next].tick <= tick; ++next) {
            seconds += (long double)(changes[next].tick - since) * tempo / division / 1e6L;
            since = changes[next].tick;
            tempo = changes[next].microsPerQuarter;
        }
        beats.push_back(double(seconds + (long double)(tick - since) * tempo / division / 1e6L));
    }
    return beats;
}

} // namespace

std::optional<WrittenTempo> midiWrittenTempo(const std::vector<uint8_t>& data,
                                             const std::atomic<bool>* stop)
{
    try {
        std::vector<TrackCursor> tracks = trackCursors(data);
        uint64_t lastTick = 0;
        // Each track's next change, earliest first; at the same tick the
        // later track's comes last and so wins, as when the tracks play together.
        using Pending = std::tuple<uint64_t, size_t, uint32_t>;
        std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (std::optional<TempoChange> change = tracks[i].next(lastTick, stop))
                pending.emplace(change->tick, i, change->microsPerQuarter);

        // Ticks stand for time at the tempo in force, so a tempo's share of
        // the song is its ticks times its quarter length.
        std::map<uint32_t, long double> timeAt;
        std::vector<TempoChange> kept;
        bool keptAll = true;
        uint32_t tempo = kDefaultMicrosPerQuarter;
        uint64_t since = 0;
        auto holds = [&](uint64_t until) {
            if (until > since)
                timeAt[tempo] += (long double)(until - since) * tempo;
            if (timeAt.size() > kMaxDistinctTempos)
                throw Unreadable{};
        };
        while (!pending.empty()) {
            auto [tick, track, micros] = pending.top();
            pending.pop();
            holds(tick);
            tempo = micros;
            since = tick;
            if (keptAll && kept.size() < kMaxKeptChanges)
                kept.push_back({tick, micros});
            else
                keptAll = false;
            if (std::optional<TempoChange> change = tracks[track].next(lastTick, stop))
                pending.emplace(change->tick, track, change->microsPerQuarter);
        }
        holds(lastTick);
        WrittenTempo written;
        if (timeAt.empty()) { // no time passes: the tempo set last at the start holds
            written.bpm = 60e6 / tempo;
        } else {
            auto longest = std::max_element(
                timeAt.begin(), timeAt.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; });
            written.bpm = 60e6 / longest->first;
        }
        std::optional<uint64_t> firstNote;
        for (const TrackCursor& track : tracks)
            if (track.firstNote() && (!firstNote || *track.firstNote() < *firstNote))
                firstNote = track.firstNote();
        if (keptAll)
            written.beats = quarterBeats(kept, midiU16(data, 12), firstNote, lastTick);
        return written;
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const Stopped&) {
        return std::nullopt;
    }
}

std::optional<double> midiFileTempo(const std::vector<uint8_t>& data,
                                    const std::atomic<bool>* stop)
{
    std::optional<WrittenTempo> written = midiWrittenTempo(data, stop);
    return written ? std::optional<double>(written->bpm) : std::nullopt;
}
