#include "LazyMediaService.h"

#include "AudioModule.h"
#include "Exception.h"

#include <stdexcept>

LazyMediaService::LazyMediaService() = default;

LazyMediaService::~LazyMediaService() = default;

void LazyMediaService::load()
{
    if (service_)
        return;
    using Factory = MediaService* (*)();
    service_.reset(AudioModule::instance().function<Factory>("tempivo_create_media_service")());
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
