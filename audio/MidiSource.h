// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioSource.h"

#include <cstdint>
#include <fluidsynth.h>
#include <memory>
#include <vector>

class MidiSynth;

// A Standard MIDI File played by FluidSynth. Nothing is loaded or read
// before the first render: the SoundFont's first load and FluidSynth's
// reading of the song happen on the thread that renders, never the caller's.
//
// FluidSynth's own end flag (FLUID_PLAYER_DONE) comes about two seconds after
// the last note has died away. The medium ends here instead once every event
// has been sent, the rendered block is silent and no voice is still held.
class MidiSource final : public AudioSource {
public:
    // `song` must already have passed checkMidiFile; `synth` gives it a fresh
    // synthesizer at its start and at each rewind, and is held from the
    // first render until this is destroyed, on the thread that renders.
    // render() and rewind() throw EMCIDeviceError.
    MidiSource(std::shared_ptr<MidiSynth> synth, std::vector<uint8_t> song);
    ~MidiSource() override;
    MidiSource(const MidiSource&) = delete;
    MidiSource& operator=(const MidiSource&) = delete;

    int rate() const override;
    int channels() const override { return 2; }
    size_t render(float* out, size_t frames) override;
    void rewind() override;

private:
    // Deleting a player also unlinks its sample timer from the synthesizer,
    // which outlives it and would otherwise go on calling the timer.
    struct PlayerDeleter {
        void operator()(fluid_player_t* player) const { delete_fluid_player(player); }
    };
    using Player = std::unique_ptr<fluid_player_t, PlayerDeleter>;

    void start();
    void startPlayer();
    bool ended(const float* block, size_t frames);
    bool anyVoiceHeld();

    std::shared_ptr<MidiSynth> synths_;
    bool holding_ = false; // the synthesizer is this source's
    fluid_synth_t* synth_ = nullptr;
    std::vector<uint8_t> song_;
    std::vector<fluid_voice_t*> voices_; // room for every voice, filled as it renders
    Player player_;
    size_t framesAfterEvents_ = 0; // rendered since the last event was sent
    bool done_ = false;
};
