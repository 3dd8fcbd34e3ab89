// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a sound module the program must refuse: built once as a module
// of an older program (another interface number), once as a library that is no
// sound module at all.
#ifdef OTHER_INTERFACE
extern "C" __attribute__((visibility("default"))) int tempivo_audio_module_interface()
{
    return OTHER_INTERFACE;
}
#endif

extern "C" __attribute__((visibility("default"))) void* tempivo_create_media_service()
{
    return nullptr;
}
