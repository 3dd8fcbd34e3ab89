#include "AudioMediaService.h"

#include "MediaFile.h"
#include "MidiFileCheck.h"
#include "MidiSource.h"
#include "ReadAheadSource.h"
#include "SdlOutput.h"
#include "SndfileSource.h"

AudioMediaService::AudioMediaService(int outputRate) : outputRate_(outputRate) {}

AudioMediaService::~AudioMediaService()
{
    close();
}

void AudioMediaService::open(const std::string& path)
{
    close();
    MediaFile file(path);
    std::unique_ptr<AudioSource> source;
    if (file.isStandardMidi()) {
        std::vector<uint8_t> song = file.readAll();
        checkMidiFile(song, path);
        // No output runs now (closed above): the synthesizer is free to renew.
        source = std::make_unique<MidiSource>(synth_, std::move(song));
    } else {
        // Files are read on a thread of their own, never in the sound's callback.
        source = std::make_unique<ReadAheadSource>(std::make_unique<SndfileSource>(file));
    }
    output_ = std::make_unique<SdlOutput>(std::move(source), outputRate_, path);
}

void AudioMediaService::play()
{
    if (output_)
        output_->play();
}

bool AudioMediaService::close()
{
    output_.reset();
    return true;
}

bool AudioMediaService::isOpen() const
{
    return output_ != nullptr;
}

MediaMode AudioMediaService::mode()
{
    if (!output_)
        return MediaMode::NotReady;
    switch (output_->state()) {
    case SdlOutput::State::Playing:
        return MediaMode::Playing;
    case SdlOutput::State::Ended:
        return MediaMode::Stopped;
    case SdlOutput::State::Ready:
        break;
    }
    return MediaMode::NotReady;
}
