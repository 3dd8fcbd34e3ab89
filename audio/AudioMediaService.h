// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaService.h"
#include "MidiSynth.h"
#include "SdlDeviceThread.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class AudioSource;
class SdlOutput;

// The media service of this system: WAV and whatever else libsndfile reads,
// Standard MIDI Files through FluidSynth, played through SDL2's audio output.
// All calls come from one thread (the user interface's), and none of them
// waits on sound work: open() checks the file and returns; the medium is
// decoded or synthesised on its read-ahead thread (the SoundFont loaded
// there too), the devices are opened and closed on a thread of their own
// (SdlDeviceThread), and the sound is mixed on SDL's audio thread. Play
// sounds once the device and the first samples are ready. What fails only
// there (no sound output within SdlDeviceThread::kOpenWait, a SoundFont that
// does not load) is thrown by the next mode(), once, and closes the medium.
//
// A closed medium is kept for a moment without its device: the poll's
// replay closes the medium and opens the same file again at once, and that
// open rewinds it rather than reading or checking the file afresh.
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
    // How many sound devices were asked for: one per open.
    int devicesOpened() const { return devicesOpened_; }
    // How many media were read and checked afresh; a repeat rewinds the one it had.
    int mediaOpened() const { return mediaOpened_; }

    // How long a closed medium is kept for an open of the same file.
    static constexpr std::chrono::seconds kKeepClosed{2};

    // Tells one state of a file from another: a file rewritten since it was
    // opened is opened afresh.
    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0, changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

private:
    std::unique_ptr<AudioSource> openSource(const std::string& path);
    void requestDevice(const std::shared_ptr<SdlOutput>& output);
    void dropKeptIfStale();

    int outputRate_;
    SdlDeviceThread devices_; // outlives every device
    // Shared with the read-ahead threads that render it, which may outlive
    // their outputs by a render.
    std::shared_ptr<MidiSynth> synth_;
    std::shared_ptr<SdlOutput> output_;
    std::string path_;
    FileStamp stamp_;
    // The medium closed last, stopped, with its device.
    std::shared_ptr<SdlOutput> kept_;
    std::string keptPath_;
    FileStamp keptStamp_;
    std::chrono::steady_clock::time_point keptSince_;
    int devicesOpened_ = 0;
    int mediaOpened_ = 0;
    bool seamless_ = false;
};
