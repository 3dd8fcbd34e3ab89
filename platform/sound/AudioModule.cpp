// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/AudioModule.h"

#include "platform/shared/AudioModuleInterface.h"
#include "platform/shared/ClickService.h"
#include "platform/shared/Exception.h"
#include "platform/shared/ListenService.h"
#include "platform/shared/MediaService.h"

#include <dlfcn.h>
#include <memory>
#include <unistd.h>

namespace {
// Where the module lies relative to the program: beside it in the build tree,
// in the library folder once installed.
std::vector<std::string> defaultCandidates()
{
    std::string folder = ".";
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so the string is built from the returned length. If it
    // fails, the folder stays the current directory.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length > 0) {
        const std::string exe(buffer.data(), size_t(length));
        // Cuts the program's own name off: /opt/bin/app gives /opt/bin.
        folder = exe.substr(0, exe.find_last_of('/'));
    }
    return {folder + "/tempivo-audio.so", folder + "/" TEMPIVO_AUDIO_MODULE_FROM_BINDIR};
}

// Unloads a candidate that is turned down, on every way out of the loop's body.
struct Closer {
    void operator()(void* handle) const { dlclose(handle); }
};
using Handle = std::unique_ptr<void, Closer>;
} // namespace

// Takes the first candidate that loads and has the right interface number. Each one turned down
// adds a line to the error, which is thrown only when none is left.
AudioModule::AudioModule(const std::vector<std::string>& candidates)
{
    std::string reasons;
    for (const std::string& path : candidates) {
        // RTLD_NOW makes a module with unresolved functions fail here rather than at a later call;
        // RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
        Handle module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!module) {
            reasons += std::string("\n") + dlerror();
            continue;
        }
        using Version = int (*)();
        auto version =
            reinterpret_cast<Version>(dlsym(module.get(), "tempivo_audio_module_interface"));
        if (version == nullptr) {
            reasons += "\n" + path + ": not a sound module of this program";
            continue;
        }
        // Checked before anything else in the module is used, since a class with another layout
        // would be called wrongly.
        if (const int found = version(); found != kAudioModuleInterface) {
            reasons += "\n" + path + ": made for another version of this program (interface " +
                       std::to_string(found) + ", this program needs " +
                       std::to_string(kAudioModuleInterface) + ")";
            continue;
        }
        // Ownership passes to the object; otherwise Closer would unload the module on return.
        handle_ = module.release();
        path_ = path;
        return;
    }
    throw EMCIDeviceError("The sound module could not be loaded:" + reasons);
}

AudioModule::~AudioModule()
{
    dlclose(handle_);
}

// If loading throws, the static stays uninitialised, so the next call tries again.
AudioModule& AudioModule::instance()
{
    // Never unloaded: threads the sound libraries started may outlive every caller.
    static AudioModule* const module = new AudioModule(defaultCandidates());
    return *module;
}

// The lookup knows nothing of types: the caller must ask for the one the module exports under that
// name.
void* AudioModule::symbol(const char* name) const
{
    void* found = dlsym(handle_, name);
    if (found == nullptr)
        throw EMCIDeviceError(path_ + ": the sound module has no " + name);
    return found;
}

template <> std::unique_ptr<MediaService> AudioModule::make<MediaService>() const
{
    return make<MediaService>("tempivo_create_media_service");
}

template <> std::unique_ptr<ClickService> AudioModule::make<ClickService>() const
{
    return make<ClickService>("tempivo_create_click_service");
}

template <> std::unique_ptr<ListenService> AudioModule::make<ListenService>() const
{
    return make<ListenService>("tempivo_create_listen_service");
}

// The function lies in the module, so the pointer is good only while the module stays loaded.
MeasureFileTempo AudioModule::fileTempoEntry() const
{
    return function<MeasureFileTempo>("tempivo_measure_file_tempo");
}
