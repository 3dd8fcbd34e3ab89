// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/MediaService.h"
#include "audio/FileStamp.h"
#include "audio/MidiSynth.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class AudioSource;
class PulsePlayerOutput;

// The media service of this system: WAV and whatever else libsndfile reads,
// Standard MIDI Files through FluidSynth, played through a stream of its own
// on the sound server (PulsePlayerOutput). All calls come from one thread
// (the user interface's), and none of them waits on sound work: open()
// checks the file and returns; the medium is decoded or synthesised on its
// read-ahead thread (the SoundFont loaded there too), and the stream is
// connected and written on its own mainloop thread. Play sounds once the
// stream and the first samples are ready. What fails only there (no sound
// server within PulsePlayerOutput::kOpenWait, a SoundFont that does not load)
// is thrown by the next mode(), once, and closes the medium.
//
// A closed medium is kept for a moment, silent: the poll's replay closes the
// medium and opens the same file again at once, and that open rewinds it
// rather than reading or checking the file afresh.
class AudioMediaService final : public MediaService {
public:
    AudioMediaService();
    ~AudioMediaService() override;

    void open(const std::string& path) override;
    void play() override;
    bool close() override;
    bool isOpen() const override;
    // NotReady while nothing is open and between open and play; Playing from
    // play until the medium and the sound queued after it have played;
    // Stopped then, or when the output refused to play. Throws the
    // EMCIDeviceError of a medium that failed after open(); nothing is open
    // then.
    MediaMode mode() override;
    std::optional<int64_t> passStartNs() const override;
    // While on, the open medium and every one opened later play again from
    // their start at their end, without a gap.
    void setSeamlessRepeat(bool on) override;

    // How many times a SoundFont was loaded; a repeat must not load it again.
    int soundFontLoads() const { return synth_->loads(); }
    // How many media were read and checked afresh; a repeat rewinds the one it had.
    int mediaOpened() const { return mediaOpened_; }

    // How long a closed medium is kept for an open of the same file.
    static constexpr std::chrono::seconds kKeepClosed{2};

private:
    std::unique_ptr<AudioSource> openSource(const std::string& path);
    void dropKeptIfStale();

    // Shared with the read-ahead threads that render it, which may outlive
    // their outputs by a render.
    std::shared_ptr<MidiSynth> synth_;
    std::unique_ptr<PulsePlayerOutput> output_;
    std::string path_;
    // A file rewritten since it was opened is opened afresh.
    FileStamp stamp_;
    // The medium closed last, stopped, with its stream.
    std::unique_ptr<PulsePlayerOutput> kept_;
    std::string keptPath_;
    FileStamp keptStamp_;
    std::chrono::steady_clock::time_point keptSince_;
    int mediaOpened_ = 0;
    bool seamless_ = false;
};
