#pragma once

#include <fluidsynth.h>
#include <string>

// The one FluidSynth synthesizer with the General MIDI SoundFont. Loading the
// SoundFont takes tens to hundreds of milliseconds, so it happens at the first
// MIDI open and is kept for every later one (a repeat must not reload it).
class MidiSynth {
public:
    static constexpr int kRate = 48000;

    MidiSynth() = default;
    ~MidiSynth();
    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

    // The synthesizer with the SoundFont loaded, reset to its power-on state.
    // Call only while no output renders it. Throws EMCIDeviceError when no
    // SoundFont is installed or it cannot be loaded.
    fluid_synth_t* prepare();
    int loads() const { return loads_; }

    // TEMPIVO_SOUNDFONT when set, else the system's General MIDI SoundFont.
    static std::string soundFontPath();

private:
    void create();
    void load(const std::string& path);

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int fontId_ = -1;
    std::string fontPath_;
    int loads_ = 0;
};
