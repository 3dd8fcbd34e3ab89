#pragma once

#include "AudioSource.h"

#include <cstdint>
#include <fluidsynth.h>
#include <vector>

// A Standard MIDI File played by FluidSynth.
//
// FluidSynth's own end flag (FLUID_PLAYER_DONE) comes about two seconds after
// the last note has died away. The medium ends here instead once every event
// has been sent, the rendered block is silent and no voice is still held.
class MidiSource final : public AudioSource {
public:
    // `song` must already have passed checkMidiFile; `synth` outlives this.
    MidiSource(fluid_synth_t* synth, std::vector<uint8_t> song);
    ~MidiSource() override;
    MidiSource(const MidiSource&) = delete;
    MidiSource& operator=(const MidiSource&) = delete;

    int rate() const override;
    int channels() const override { return 2; }
    size_t render(float* out, size_t frames) override;
    void rewind() override;

private:
    void startPlayer();
    bool ended(const float* block, size_t frames);
    bool anyVoiceHeld();

    fluid_synth_t* synth_;
    std::vector<uint8_t> song_;
    std::vector<fluid_voice_t*> voices_; // room for every voice, filled in the callback
    fluid_player_t* player_ = nullptr;
    size_t framesAfterEvents_ = 0; // rendered since the last event was sent
    bool done_ = false;
};
