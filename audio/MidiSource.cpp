// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MidiSource.h"

#include "audio/BulkWork.h"
#include "platform/shared/Exception.h"
#include "audio/MediaFile.h"
#include "audio/MidiFileCheck.h"
#include "audio/MidiSynth.h"

#include <algorithm>
#include <cmath>

namespace {

// Below 16-bit resolution: what is left of a reverb tail there is inaudible.
constexpr float kSilence = 1.0f / 32768;

// A note that is never released (a held pedal, a missing note-off) would keep
// the song going for ever; like the sequencer of a MIDI device, the medium
// then ends this long after its last event.
constexpr double kMaxRingSeconds = 2.0;

// FluidSynth renders in blocks of this many frames; events are sent between
// them, as its own player does.
constexpr size_t kEventFrames = 64;

} // namespace

MidiSource::MidiSource(std::shared_ptr<MidiSynth> synth, std::vector<uint8_t> song)
    : synths_(std::move(synth)), song_(std::move(song))
{
    sequencer_.emplace(song_, MidiSynth::kRate);
}

MidiSource::MidiSource(std::shared_ptr<MidiSynth> synth, std::unique_ptr<MediaFile> unread)
    : synths_(std::move(synth)), unread_(std::move(unread))
{
}

MidiSource::~MidiSource()
{
    if (holding_)
        synths_->giveBack();
}

void MidiSource::start()
{
    if (!holding_) {
        synths_->take();
        holding_ = true;
    }
    // The first start of a large song reads and checks it, and the first
    // song of all loads the SoundFont: bulk work, done below the reader's
    // priority. A replay only makes a fresh synthesizer.
    auto prepare = [this] {
        if (unread_) {
            song_ = unread_->readAll();
            checkMidiFile(song_, unread_->path());
            unread_.reset();
            sequencer_.emplace(song_, MidiSynth::kRate);
        }
        synth_ = synths_->prepare();
    };
    if (unread_ || synths_->loads() == 0)
        runAtLowerPriority(prepare);
    else
        prepare();
    voices_.assign(size_t(fluid_synth_get_polyphony(synth_)) + 1, nullptr);
    sequencer_->restart();
    frame_ = 0;
    framesAfterEvents_ = 0;
    done_ = false;
}

int MidiSource::rate() const
{
    return MidiSynth::kRate;
}

void MidiSource::rewind()
{
    synth_ = nullptr; // a fresh one at the next render
}

size_t MidiSource::render(float* out, size_t frames)
{
    if (!synth_)
        start();
    if (done_)
        return 0;
    for (size_t done = 0; done < frames;) {
        sequencer_->sendDue(frame_, *this);
        const size_t block = std::min(kEventFrames - frame_ % kEventFrames, frames - done);
        float* at = out + 2 * done;
        fluid_synth_write_float(synth_, static_cast<int>(block), at, 0, 2, at, 1, 2);
        frame_ += block;
        done += block;
    }
    if (ended(out, frames)) {
        done_ = true;
        return 0; // silent, or cut after kMaxRingSeconds
    }
    return frames;
}

bool MidiSource::ended(const float* block, size_t frames)
{
    if (!sequencer_->finished())
        return false;
    framesAfterEvents_ += frames;
    if (framesAfterEvents_ >= kMaxRingSeconds * MidiSynth::kRate)
        return true;
    for (size_t i = 0; i < frames * 2; ++i)
        if (std::fabs(block[i]) >= kSilence)
            return false;
    return !anyVoiceHeld();
}

// A released voice still counts as active for about a third of a second after
// it has fallen below 16-bit resolution; waiting for the count to reach zero
// would delay the end that long. A voice whose key or pedal is still down may
// sound again, though, so the end waits for those.
bool MidiSource::anyVoiceHeld()
{
    fluid_synth_get_voicelist(synth_, voices_.data(), int(voices_.size()), -1);
    for (fluid_voice_t* voice : voices_) {
        if (!voice)
            break;
        if (fluid_voice_is_on(voice) || fluid_voice_is_sustained(voice) ||
            fluid_voice_is_sostenuto(voice))
            return true;
    }
    return false;
}

void MidiSource::channelMessage(uint8_t status, uint8_t data1, uint8_t data2)
{
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth_, channel, data1);
        break;
    case 0x90:
        if (data2 == 0)
            fluid_synth_noteoff(synth_, channel, data1);
        else
            fluid_synth_noteon(synth_, channel, data1, data2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth_, channel, data1, data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth_, channel, data1, data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth_, channel, data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth_, channel, data1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth_, channel, data1 | data2 << 7);
        break;
    }
}

void MidiSource::systemExclusive(const uint8_t* data, size_t size)
{
    fluid_synth_sysex(synth_, reinterpret_cast<const char*>(data), int(size), nullptr, nullptr,
                      nullptr, 0);
}
