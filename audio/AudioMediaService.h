#pragma once

#include "MediaService.h"
#include "MidiSynth.h"

#include <memory>

class SdlOutput;

// The media service of this system: WAV and whatever else libsndfile reads,
// Standard MIDI Files through FluidSynth, played through SDL2's audio output.
// All calls come from one thread (the user interface's); the sound is made on
// SDL's audio thread.
class AudioMediaService final : public MediaService {
public:
    // `outputRate` 0 opens the output at each medium's own rate and leaves any
    // conversion to the sound server; another value fixes the output's rate.
    explicit AudioMediaService(int outputRate = 0);
    ~AudioMediaService() override;

    void open(const std::string& path) override;
    void play() override;
    bool close() override;
    bool isOpen() const override;
    // NotReady while nothing is open and between open and play; Playing from
    // play until the medium and the sound queued after it have played;
    // Stopped then, or when the output refused to play.
    MediaMode mode() override;

    // How many times a SoundFont was loaded; a repeat must not load it again.
    int soundFontLoads() const { return synth_.loads(); }

private:
    int outputRate_;
    MidiSynth synth_; // outlives output_, whose callback renders it
    std::unique_ptr<SdlOutput> output_;
};
