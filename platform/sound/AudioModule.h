// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shared/FileTempo.h"

#include <memory>
#include <string>
#include <vector>

class ClickService;
class ListenService;
class MediaService;

// The sound module, tempivo-audio.so: the sound libraries are large, so the
// program loads them at their first use rather than at start-up. Once loaded,
// the module stays loaded for the rest of the run (its libraries keep threads
// of their own).
class AudioModule {
public:
    // Loads the first of `candidates` that is a sound module of this very
    // program. Throws EMCIDeviceError naming each candidate's reason otherwise.
    explicit AudioModule(const std::vector<std::string>& candidates);
    ~AudioModule();
    AudioModule(const AudioModule&) = delete;
    AudioModule& operator=(const AudioModule&) = delete;

    // The module beside the program (build tree) or in its library folder
    // (installed), loaded once for the whole run. Throws as the constructor.
    static AudioModule& instance();

    // What the module makes: the player's media service, the metronome's click,
    // the listener and the entry point that measures a file's tempo. Each throws
    // EMCIDeviceError when the module lacks it.
    template <class Service> std::unique_ptr<Service> make() const;
    MeasureFileTempo fileTempoEntry() const;

    // A function the module exports; throws EMCIDeviceError when it has none.
    template <class Function> Function function(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    template <class Service> std::unique_ptr<Service> make(const char* factory) const
    {
        using Factory = Service* (*)();
        return std::unique_ptr<Service>(function<Factory>(factory)());
    }
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string path_;
};

template <> std::unique_ptr<MediaService> AudioModule::make<MediaService>() const;
template <> std::unique_ptr<ClickService> AudioModule::make<ClickService>() const;
template <> std::unique_ptr<ListenService> AudioModule::make<ListenService>() const;
