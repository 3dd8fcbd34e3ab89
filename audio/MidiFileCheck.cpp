// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MidiFileCheck.h"

#include "platform/shared/Exception.h"
#include "audio/MidiBytes.h"

#include <algorithm>
#include <cstdint>

namespace {

// Limits of FluidSynth's reader (2.3.1, src/midi/fluid_midi.c), past which it
// plays a file as nothing, silently:
// - it holds at most 128 tracks and reads the count through a signed byte, so
//   128 tracks or more load none (MAX_NUMBER_OF_TRACKS, fluid_midi_file_read_mthd);
constexpr unsigned kMaxTracks = 127;
// - it reads a track's length into a signed 32-bit int: 0x80000000 and above
//   are negative, an empty track (fluid_getlength);
// - it skips what is left of a track by adding the track's length to its
//   position in the file as a signed 32-bit int: where that passes INT32_MAX
//   the seek fails and nothing plays (fluid_midi_file_skip; for a first track
//   the lengths 0x7FFFFFEA to 0x7FFFFFFF).
constexpr uint64_t kMaxTrackEnd = INT32_MAX;

struct CutShort {};
struct Damaged {
    const char* what;
};
struct TooManyTracks {};
struct Stopped {};
// Events read between two looks at the stop request: well under a millisecond.
constexpr unsigned kEventsBetweenStopChecks = 1u << 14;

// Walks the file as FluidSynth's reader does (2.3): one MThd of length 6,
// format 0-2, metrical time; then per track an MTrk chunk with its events until an end-of-track
// event or the chunk's stated length, whichever comes first. A stated length beyond the end of the
// file is accepted when the events end before it, as the synthesizer accepts it.
class Reader {
public:
    Reader(const std::vector<uint8_t>& data, const std::atomic<bool>* stop)
        : data_(data), stop_(stop)
    {
    }

    void check()
    {
        if (data_.size() < 14)
            throw CutShort{};
        if (u32(4) != 6)
            throw Damaged{"its header has an unexpected size"};
        if (u16(8) > 2)
            throw Damaged{"its format is unknown"};
        if (data_[12] & 0x80)
            throw Damaged{"it counts time in SMPTE frames, which is not supported"};
        tracks_ = u16(10);
        if (tracks_ > kMaxTracks)
            throw TooManyTracks{};
        pos_ = 14;
        for (unsigned i = 0; i < tracks_; ++i)
            track();
    }

    unsigned tracks() const { return tracks_; }

private:
    uint32_t u32(size_t at) const { return midiU32(data_, at); }
    unsigned u16(size_t at) const { return midiU16(data_, at); }

    void need(size_t n) const
    {
        if (data_.size() - pos_ < n)
            throw CutShort{};
    }
    uint8_t byte()
    {
        need(1);
        return data_[pos_++];
    }
    void skip(size_t n)
    {
        need(n);
        pos_ += n;
    }
    uint32_t varlen()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return value;
        }
        throw Damaged{"a length in it is longer than four bytes"};
    }

    void track()
    {
        need(8);
        // FluidSynth (2.3) loses its way after a chunk of another kind in place
        // of a track and then plays nothing: such files are refused here.
        if (u32(pos_) != 0x4D54726B) // "MTrk"
            throw Damaged{"it holds an unknown chunk where a track should be"};
        size_t length = u32(pos_ + 4);
        pos_ += 8;
        if (pos_ + length > kMaxTrackEnd)
            throw Damaged{"a track's stated length is too large"};
        events(length);
    }

    void events(size_t length)
    {
        size_t start = pos_;
        int running = -1;
        while (pos_ - start < length) {
            if (++events_ % kEventsBetweenStopChecks == 0 && stop_ &&
                stop_->load(std::memory_order_relaxed))
                throw Stopped{};
            varlen();
            int status = byte();
            if (!(status & 0x80)) {
                if (running < 0)
                    throw Damaged{"an event in it has no status byte"};
                --pos_;
                status = running;
            }
            running = status;
            if (status == 0xF0) {
                skip(varlen());
            } else if (status == 0xFF) {
                uint8_t type = byte();
                uint32_t size = varlen();
                size_t data = pos_;
                skip(size);
                if (type == 0x2F) {
                    if (size != 0)
                        throw Damaged{"its end-of-track event carries data"};
                    break;
                }
                meta(type, size, data);
            } else if ((status & 0xF0) == 0xF0) {
                throw Damaged{"an event in it is of an unknown kind"};
            } else {
                int type = status & 0xF0;
                skip(type == 0xC0 || type == 0xD0 ? 1 : 2);
            }
        }
        // Like the synthesizer, skip what is left of the chunk, even past the end.
        if (pos_ - start < length)
            pos_ = std::min(data_.size(), start + length);
    }

    void meta(uint8_t type, uint32_t size, size_t data) const
    {
        if ((type == 0x51 && size != 3) || (type == 0x54 && size != 5) ||
            (type == 0x58 && size != 4) || (type == 0x59 && size != 2))
            throw Damaged{"a tempo, time or key event in it has the wrong size"};
        // The synthesizer divides by the tempo (FluidSynth 2.3.1,
        // fluid_player_update_tempo): zero is an infinite beat there.
        if (type == 0x51 && !(data_[data] | data_[data + 1] | data_[data + 2]))
            throw Damaged{"a tempo in it is zero"};
    }

    const std::vector<uint8_t>& data_;
    const std::atomic<bool>* stop_;
    size_t pos_ = 0;
    unsigned tracks_ = 0;
    unsigned events_ = 0;
};

} // namespace

void checkMidiFile(const std::vector<uint8_t>& data, const std::string& path,
                   const std::atomic<bool>* stop)
{
    Reader reader(data, stop);
    try {
        reader.check();
    } catch (const Stopped&) {
        return;
    } catch (const CutShort&) {
        throw EMCIDeviceError("The MIDI file is cut short: " + path);
    } catch (const Damaged& d) {
        throw EMCIDeviceError(std::string("The MIDI file is damaged (") + d.what + "): " + path);
    } catch (const TooManyTracks&) {
        throw EMCIDeviceError("The MIDI file has more tracks than the synthesizer plays (at most " +
                              std::to_string(kMaxTracks) + "): " + path);
    }
    if (reader.tracks() == 0)
        throw EMCIDeviceError("The MIDI file has no tracks: " + path);
}
