// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiSource.h"

#include "Exception.h"
#include "MidiSynth.h"

#include <cmath>

namespace {

// Below 16-bit resolution: what is left of a reverb tail there is inaudible.
constexpr float kSilence = 1.0f / 32768;

// A note that is never released (a held pedal, a missing note-off) would keep
// the song going for ever; like the sequencer of a MIDI device, the medium
// then ends this long after its last event.
constexpr double kMaxRingSeconds = 2.0;

} // namespace

MidiSource::MidiSource(std::shared_ptr<MidiSynth> synth, std::vector<uint8_t> song)
    : synths_(std::move(synth)), song_(std::move(song))
{
}

MidiSource::~MidiSource()
{
    player_.reset();
    if (holding_)
        synths_->giveBack();
}

void MidiSource::start()
{
    if (!holding_) {
        synths_->take();
        holding_ = true;
    }
    synth_ = synths_->prepare();
    voices_.assign(size_t(fluid_synth_get_polyphony(synth_)) + 1, nullptr);
    startPlayer();
}

int MidiSource::rate() const
{
    return MidiSynth::kRate;
}

void MidiSource::startPlayer()
{
    Player player(new_fluid_player(synth_));
    if (!player || fluid_player_add_mem(player.get(), song_.data(), song_.size()) != FLUID_OK ||
        fluid_player_play(player.get()) != FLUID_OK)
        throw EMCIDeviceError("The MIDI player could not be started");
    player_ = std::move(player);
    framesAfterEvents_ = 0;
    done_ = false;
}

void MidiSource::rewind()
{
    player_.reset();
    synth_ = nullptr; // a fresh one at the next render
}

size_t MidiSource::render(float* out, size_t frames)
{
    if (!synth_)
        start();
    if (done_)
        return 0;
    fluid_synth_write_float(synth_, static_cast<int>(frames), out, 0, 2, out, 1, 2);
    if (ended(out, frames)) {
        done_ = true;
        return 0; // silent, or cut after kMaxRingSeconds
    }
    return frames;
}

bool MidiSource::ended(const float* block, size_t frames)
{
    bool eventsSent =
        fluid_player_get_status(player_.get()) == FLUID_PLAYER_DONE ||
        fluid_player_get_current_tick(player_.get()) >= fluid_player_get_total_ticks(player_.get());
    // The player reads the song in the first render, before this test.
    if (!eventsSent)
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
