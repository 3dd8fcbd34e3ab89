// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <fluidsynth.h>
#include <semaphore>
#include <string>

// FluidSynth with the General MIDI SoundFont. Loading the SoundFont takes tens
// to hundreds of milliseconds, so it happens at the first MIDI open and is kept
// for every later one (a repeat must not reload it).
//
// Each play gets a synthesizer of its own, though, created in a millisecond or
// two, with the SoundFont moved over to it, so that every play starts from
// the power-on state whatever the song before left set.
class MidiSynth {
public:
    static constexpr int kRate = 48000;

    MidiSynth() = default;
    ~MidiSynth();
    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

    // A new synthesizer in its power-on state with the SoundFont loaded; the
    // one given before is deleted. Call only while no output renders it and no
    // player is left on it. Throws EMCIDeviceError when no SoundFont is
    // installed or it cannot be loaded.
    fluid_synth_t* prepare();
    int loads() const { return loads_.load(); }

    // One source at a time renders: a source takes the synthesizer before
    // its first prepare() and gives it back when it is done with it. Songs
    // are rendered on their sources' reader threads, and the one a new song
    // follows may still be finishing a render.
    void take() { user_.acquire(); }
    void giveBack() { user_.release(); }

    // Throws the EMCIDeviceError that prepare() would for a SoundFont that
    // is not there at all, without loading it.
    static void checkSoundFontExists();

    // TEMPIVO_SOUNDFONT when set, else the system's General MIDI SoundFont.
    static std::string soundFontPath();

private:
    void createSettings();
    void renew();
    void load(const std::string& path);

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_sfont_t* font_ = nullptr; // owned by synth_
    std::string fontPath_;
    std::atomic<int> loads_{0};
    std::binary_semaphore user_{1};
};
