// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioSource.h"
#include "audio/MidiSequencer.h"

#include <cstdint>
#include <fluidsynth.h>
#include <memory>
#include <optional>
#include <vector>

class MediaFile;
class MidiSynth;

// A Standard MIDI File played by FluidSynth, its events sent by our own
// sequencer as the song goes (MidiSequencer), so that no song, however long
// or dense, is read whole into memory or holds its thread. Nothing is loaded
// before the first render: the SoundFont's first load happens on the thread
// that renders, never the caller's.
//
// The medium ends once every event has been sent, the rendered block is
// silent and no voice is still held.
class MidiSource final : public AudioSource, private MidiSequencer::Sink {
public:
    // `song` must already have passed checkMidiFile; `synth` gives it a fresh
    // synthesizer at its start and at each rewind, and is held from the
    // first render until this is destroyed, on the thread that renders.
    // render() and rewind() throw EMCIDeviceError.
    MidiSource(std::shared_ptr<MidiSynth> synth, std::vector<uint8_t> song);
    // A song so large that reading and checking it would hold the caller: it
    // is read and checked at the first render instead, which throws
    // EMCIDeviceError for a file that cannot be played.
    MidiSource(std::shared_ptr<MidiSynth> synth, std::unique_ptr<MediaFile> unread);
    ~MidiSource() override;
    MidiSource(const MidiSource&) = delete;
    MidiSource& operator=(const MidiSource&) = delete;

    int rate() const override;
    int channels() const override { return 2; }
    size_t render(float* out, size_t frames) override;
    void rewind() override;

private:
    void channelMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
    void systemExclusive(const uint8_t* data, size_t size) override;
    void start();
    bool ended(const float* block, size_t frames);
    bool anyVoiceHeld();

    std::shared_ptr<MidiSynth> synths_;
    bool holding_ = false; // the synthesizer is this source's
    fluid_synth_t* synth_ = nullptr;
    std::unique_ptr<MediaFile> unread_;
    std::vector<uint8_t> song_;
    std::vector<fluid_voice_t*> voices_; // room for every voice, filled as it renders
    std::optional<MidiSequencer> sequencer_; // over song_, once it is read
    uint64_t frame_ = 0;           // of the song, rendered since its start
    size_t framesAfterEvents_ = 0; // rendered since the last event was sent
    bool done_ = false;
};
