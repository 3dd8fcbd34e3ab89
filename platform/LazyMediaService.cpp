#include "LazyMediaService.h"

#include "Exception.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Where the module lies relative to the program: beside it in the build tree,
// in the library folder once installed.
std::vector<std::string> moduleCandidates()
{
    std::string folder = ".";
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length > 0) {
        const std::string exe(buffer.data(), size_t(length));
        folder = exe.substr(0, exe.find_last_of('/'));
    }
    return {folder + "/tempivo-audio.so", folder + "/" TEMPIVO_AUDIO_MODULE_FROM_BINDIR};
}
} // namespace

LazyMediaService::LazyMediaService() = default;

// The module stays loaded: the sound libraries keep threads of their own.
LazyMediaService::~LazyMediaService() = default;

void LazyMediaService::load()
{
    if (service_)
        return;
    std::string reasons;
    for (const std::string& path : moduleCandidates()) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            reasons += std::string("\n") + dlerror();
            continue;
        }
        using Factory = MediaService* (*)();
        auto create = reinterpret_cast<Factory>(dlsym(module, "tempivo_create_media_service"));
        if (create != nullptr) {
            service_.reset(create());
            return;
        }
        reasons += "\n" + path + ": not a sound module of this program";
    }
    throw EMCIDeviceError("The sound module could not be loaded:" + reasons);
}

void LazyMediaService::open(const std::string& path)
{
    load();
    try {
        service_->open(path);
    } catch (const std::exception& e) {
        // Thrown afresh here, so the error's type belongs to the program, not the module.
        throw EMCIDeviceError(e.what());
    }
}

void LazyMediaService::play()
{
    if (service_)
        service_->play();
}

bool LazyMediaService::close()
{
    return service_ ? service_->close() : true;
}

bool LazyMediaService::isOpen() const
{
    return service_ && service_->isOpen();
}

MediaMode LazyMediaService::mode()
{
    return service_ ? service_->mode() : MediaMode::NotReady;
}
