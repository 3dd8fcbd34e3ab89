#include "LazyClickService.h"

#include "AudioModule.h"
#include "Exception.h"

#include <stdexcept>

LazyClickService::LazyClickService() = default;

LazyClickService::~LazyClickService() = default;

void LazyClickService::open()
{
    if (!service_) {
        using Factory = ClickService* (*)();
        service_.reset(AudioModule::instance().function<Factory>("tempivo_create_click_service")());
    }
    try {
        service_->open();
    } catch (const std::exception& e) {
        // Thrown afresh here, so the error's type belongs to the program, not the module.
        throw EMCIDeviceError(e.what());
    }
}

void LazyClickService::close()
{
    if (service_)
        service_->close();
}

void LazyClickService::follow(int64_t firstBeatNs, int64_t periodNs)
{
    if (service_)
        service_->follow(firstBeatNs, periodNs);
}

void LazyClickService::join(int64_t firstBeatNs, int64_t periodNs)
{
    if (service_)
        service_->join(firstBeatNs, periodNs);
}

void LazyClickService::stop()
{
    if (service_)
        service_->stop();
}
