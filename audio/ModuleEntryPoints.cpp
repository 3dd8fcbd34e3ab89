// SPDX-License-Identifier: GPL-3.0-or-later
// The sound module's exported entry points, which the program's loader finds by name
// (see platform/sound/AudioModule).
#include "audio/AudioMediaService.h"
#include "platform/shared/AudioModuleInterface.h"
#include "audio/FileTempoMeasure.h"
#include "audio/PulseClickOutput.h"
#include "audio/PulseListener.h"

// C linkage keeps each name unmangled, so a lookup by plain name finds it; default visibility
// keeps it exported even when the build hides symbols.
#define TEMPIVO_EXPORT extern "C" __attribute__((visibility("default")))

TEMPIVO_EXPORT int tempivo_audio_module_interface()
{
    return kAudioModuleInterface;
}

// Each call makes a new object and keeps no pointer to it here, so its release is left to the
// caller.
TEMPIVO_EXPORT MediaService* tempivo_create_media_service()
{
    return new AudioMediaService();
}

// `stop` crosses as an untyped pointer but must point to a std::atomic<bool>; it and `result` are
// dereferenced unchecked, so neither may be null.
TEMPIVO_EXPORT void tempivo_measure_file_tempo(const char* path, const void* stop,
                                               FileTempo* result, void (*opened)())
{
    *result = measureFileTempo(path, *static_cast<const std::atomic<bool>*>(stop), opened);
}

TEMPIVO_EXPORT ClickService* tempivo_create_click_service()
{
    return new PulseClickOutput();
}

TEMPIVO_EXPORT ListenService* tempivo_create_listen_service()
{
    return new PulseListener();
}
