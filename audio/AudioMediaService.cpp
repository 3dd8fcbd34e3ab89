// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioMediaService.h"

#include "platform/shared/Exception.h"

#include "audio/DamagedFiles.h"
#include "audio/MediaFile.h"
#include "audio/MidiFileCheck.h"
#include "audio/MidiSource.h"
#include "audio/PulsePlayerOutput.h"
#include "audio/ReadAheadSource.h"
#include "audio/SndfileSource.h"

#include <algorithm>
#include <optional>

namespace {

// A MIDI file up to this size is read and checked by Open itself, in a
// millisecond or two, so that a damaged one is refused there with its reason.
// Songs are far smaller than this; a larger file (tens of megabytes of
// generated events) is read and checked on the reader thread instead, and a
// fault in it is told by the next look at the mode, as a late failure is.
constexpr int64_t kMidiCheckedOnOpen = 1 << 20;

} // namespace

AudioMediaService::AudioMediaService() : synth_(std::make_shared<MidiSynth>())
{
}

AudioMediaService::~AudioMediaService()
{
    output_.reset();
    kept_.reset();
}

void AudioMediaService::open(const std::string& path)
{
    close();
    const std::optional<FileStamp> stamp = stampOf(path);
    if (stamp)
        if (std::optional<std::string> why = DamagedFiles::found(path, *stamp))
            throw EMCIDeviceError(*why);
    std::unique_ptr<PulsePlayerOutput> output;
    if (kept_ && stamp && path == keptPath_ && *stamp == keptStamp_ && kept_->failure().empty()) {
        kept_->setLooping(seamless_); // before the reader can reach the end again
        kept_->rewind();              // on the read-ahead thread; play waits for it
        output = std::move(kept_);
    } else {
        kept_.reset();
        output = std::make_unique<PulsePlayerOutput>(openSource(path), path);
        // Connects on the stream's own thread, while the window goes on.
        output->open();
    }
    output_ = std::move(output);
    path_ = path;
    stamp_ = stamp.value_or(FileStamp{});
}

std::unique_ptr<AudioSource> AudioMediaService::openSource(const std::string& path)
{
    ++mediaOpened_;
    auto file = std::make_unique<MediaFile>(path);
    std::unique_ptr<AudioSource> decoder;
    if (file->isStandardMidi()) {
        MidiSynth::checkSoundFontExists();
        if (file->size() > kMidiCheckedOnOpen) {
            decoder = std::make_unique<MidiSource>(synth_, std::move(file));
        } else {
            std::vector<uint8_t> song = file->readAll();
            checkMidiFile(song, path);
            decoder = std::make_unique<MidiSource>(synth_, std::move(song));
        }
    } else {
        decoder = std::make_unique<SndfileSource>(*file);
    }
    // Files are read, and songs synthesised, on a thread of their own, never
    // in the sound's callback or here: FluidSynth reads the whole song at its
    // first render, and allocates and frees at every render with reverb or
    // chorus (its effects run in an OpenMP region of one thread, whose team
    // libgomp makes and frees each time).
    return std::make_unique<ReadAheadSource>(std::move(decoder), seamless_);
}

void AudioMediaService::play()
{
    if (output_)
        output_->play();
}

bool AudioMediaService::close()
{
    dropKeptIfStale();
    if (!output_)
        return true;
    // Silent at once; the medium and its stream are kept for a replay.
    output_->stop();
    kept_ = std::move(output_);
    keptPath_ = path_;
    keptStamp_ = stamp_;
    keptSince_ = std::chrono::steady_clock::now();
    return true;
}

bool AudioMediaService::isOpen() const
{
    return output_ != nullptr;
}

MediaMode AudioMediaService::mode()
{
    // The poll asks every second: a medium kept for a reopen that did not
    // come is let go here.
    dropKeptIfStale();
    if (!output_)
        return MediaMode::NotReady;
    std::string why = output_->failure();
    // Found cut short by the file's tempo measurement, or by the reader.
    if (why.empty())
        why = DamagedFiles::found(path_, stamp_).value_or("");
    if (!why.empty()) {
        output_.reset(); // not kept: its stream, if any, is no good
        throw EMCIDeviceError(why);
    }
    switch (output_->state()) {
    case PulsePlayerOutput::State::Playing:
        return MediaMode::Playing;
    case PulsePlayerOutput::State::Ended:
        return MediaMode::Stopped;
    case PulsePlayerOutput::State::Ready:
        break;
    }
    return MediaMode::NotReady;
}

std::optional<int64_t> AudioMediaService::passStartNs() const
{
    return output_ ? output_->passStartNs() : std::nullopt;
}

void AudioMediaService::setSeamlessRepeat(bool on)
{
    seamless_ = on;
    if (output_)
        output_->setLooping(on);
}

void AudioMediaService::dropKeptIfStale()
{
    if (kept_ && std::chrono::steady_clock::now() - keptSince_ > kKeepClosed)
        kept_.reset();
}
