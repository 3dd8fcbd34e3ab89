// The entry point of the sound module that LazyMediaService loads.
#include "AudioMediaService.h"

extern "C" __attribute__((visibility("default"))) MediaService* tempivo_create_media_service()
{
    return new AudioMediaService();
}
