#include "MidiTempoMap.h"

#include "MidiBytes.h"

#include <algorithm>
#include <map>

namespace {

constexpr uint32_t kDefaultMicrosPerQuarter = 500000; // 120 BPM

struct TempoChange {
    uint64_t tick;
    uint32_t microsPerQuarter;
};

struct Unreadable {};

// Reads every track's events for their times; keeps the tempo changes.
class TempoMapReader {
public:
    explicit TempoMapReader(const std::vector<uint8_t>& data) : data_(data) {}

    void read()
    {
        if (data_.size() < 14 || !std::equal(data_.begin(), data_.begin() + 4, "MThd"))
            throw Unreadable{};
        size_t headerLength = u32(4);
        unsigned tracks = u16(10);
        pos_ = 8 + headerLength;
        for (unsigned i = 0; i < tracks && pos_ + 8 <= data_.size(); ++i)
            chunk();
    }

    const std::vector<TempoChange>& changes() const { return changes_; }
    uint64_t lastTick() const { return lastTick_; }

private:
    uint32_t u32(size_t at) const { return midiU32(data_, at); }
    unsigned u16(size_t at) const { return midiU16(data_, at); }

    uint8_t byte()
    {
        if (pos_ >= end_)
            throw Unreadable{};
        return data_[pos_++];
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

    // A chunk that is not a track is skipped; a track cut short keeps the
    // events read up to the cut.
    void chunk()
    {
        bool isTrack =
            std::equal(data_.begin() + long(pos_), data_.begin() + long(pos_) + 4, "MTrk");
        size_t length = u32(pos_ + 4);
        pos_ += 8;
        size_t next = pos_ + std::min(length, data_.size() - pos_);
        if (isTrack) {
            end_ = next;
            try {
                events();
            } catch (const Unreadable&) {
            }
        }
        pos_ = next;
    }

    void events()
    {
        uint64_t tick = 0;
        uint8_t status = 0;
        while (pos_ < end_) {
            tick += varLength();
            lastTick_ = std::max(lastTick_, tick);
            uint8_t b = byte();
            if (b == 0xff) {
                uint8_t type = byte();
                uint32_t length = varLength();
                if (type == 0x2f)
                    return;
                if (type == 0x51 && length == 3) {
                    uint32_t micros = uint32_t(byte()) << 16;
                    micros |= uint32_t(byte()) << 8;
                    micros |= byte();
                    if (micros > 0)
                        changes_.push_back({tick, micros});
                } else {
                    skip(length);
                }
            } else if (b == 0xf0 || b == 0xf7) {
                skip(varLength());
            } else {
                if (b & 0x80)
                    status = b;
                else if (status == 0)
                    throw Unreadable{};
                else
                    --pos_; // running status: b was the first data byte
                uint8_t kind = status & 0xf0;
                skip(kind == 0xc0 || kind == 0xd0 ? 1 : 2);
            }
        }
    }

    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
    size_t end_ = 0;
    std::vector<TempoChange> changes_;
    uint64_t lastTick_ = 0;
};

} // namespace

std::optional<double> midiFileTempo(const std::vector<uint8_t>& data)
{
    TempoMapReader reader(data);
    try {
        reader.read();
    } catch (const Unreadable&) {
        return std::nullopt;
    }
    std::vector<TempoChange> changes = reader.changes();
    // Tracks are read one after another; in time, a later change at the same
    // tick wins, as it does when the tracks play together.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    changes.insert(changes.begin(), {0, kDefaultMicrosPerQuarter});

    // Ticks stand for time at the tempo in force, so a tempo's share of the
    // song is its ticks times its quarter length.
    std::map<uint32_t, long double> timeAt;
    for (size_t i = 0; i < changes.size(); ++i) {
        uint64_t from = changes[i].tick;
        uint64_t to = i + 1 < changes.size() ? changes[i + 1].tick : reader.lastTick();
        if (to > from)
            timeAt[changes[i].microsPerQuarter] +=
                (long double)(to - from) * changes[i].microsPerQuarter;
    }
    if (timeAt.empty()) // no time passes: the tempo set last at the start holds
        return 60e6 / changes.back().microsPerQuarter;
    auto longest = std::max_element(timeAt.begin(), timeAt.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    return 60e6 / longest->first;
}
