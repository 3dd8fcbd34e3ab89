// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MidiSynth.h"

#include "platform/shared/Exception.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr const char* kSystemSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

// FluidSynth's default gain (0.2) leaves a song far quieter than a WAV file
// (one piano note peaks near -30 dBFS with TimGM6mb); 0.5 lifts it by 8 dB
// while a dense passage of some fifteen voices still stays below clipping.
constexpr double kGain = 0.5;

// FluidSynth warns on stderr about every missing preset; only real errors are
// worth a line there.
void logError(int, const char* message, void*)
{
    std::fprintf(stderr, "fluidsynth: %s\n", message);
}

void quietLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, logError, nullptr);
        fluid_set_log_function(FLUID_ERR, logError, nullptr);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

// The SoundFont's samples are read in steps of this size. FluidSynth reads a
// font's whole sample chunk in one call (140 MB for FluidR3), and the kernel
// copies one read whole before the thread can be preempted: the display
// server then waited a quarter of a second behind it, however low the
// loading thread's priority.
constexpr fluid_long_long_t kReadStep = 1 << 20;

void* openFont(const char* path)
{
    return std::fopen(path, "rb");
}

int readFont(void* buf, fluid_long_long_t count, void* file)
{
    auto* at = static_cast<char*>(buf);
    while (count > 0) {
        const size_t step = size_t(std::min(count, kReadStep));
        if (std::fread(at, 1, step, static_cast<FILE*>(file)) != step)
            return FLUID_FAILED;
        at += step;
        count -= fluid_long_long_t(step);
    }
    return FLUID_OK;
}

int seekFont(void* file, fluid_long_long_t offset, int origin)
{
    return ::fseeko(static_cast<FILE*>(file), off_t(offset), origin) == 0 ? FLUID_OK
                                                                           : FLUID_FAILED;
}

fluid_long_long_t tellFont(void* file)
{
    return ::ftello(static_cast<FILE*>(file));
}

int closeFont(void* file)
{
    return std::fclose(static_cast<FILE*>(file)) == 0 ? FLUID_OK : FLUID_FAILED;
}

// FluidSynth's own SoundFont loader over the stepped reads; the synthesizer
// owns it. Added before the synthesizer has a font, as FluidSynth requires.
void addSteppedLoader(fluid_synth_t* synth, fluid_settings_t* settings)
{
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (!loader)
        return; // FluidSynth's default loader then reads the font
    fluid_sfloader_set_callbacks(loader, openFont, readFont, seekFont, tellFont, closeFont);
    fluid_synth_add_sfloader(synth, loader);
}

bool isUsableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

MidiSynth::~MidiSynth()
{
    if (synth_)
        delete_fluid_synth(synth_);
    if (settings_)
        delete_fluid_settings(settings_);
}

std::string MidiSynth::soundFontPath()
{
    const char* chosen = std::getenv("TEMPIVO_SOUNDFONT");
    return chosen && *chosen ? chosen : kSystemSoundFont;
}

fluid_synth_t* MidiSynth::prepare()
{
    std::string path = soundFontPath();
    if (!settings_)
        createSettings();
    renew();
    if (!font_ || path != fontPath_)
        load(path);
    return synth_;
}

void MidiSynth::createSettings()
{
    quietLog();
    settings_ = new_fluid_settings();
    if (!settings_)
        throw EMCIDeviceError("The MIDI synthesizer could not be started");
    fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
    fluid_settings_setnum(settings_, "synth.gain", kGain);
}

void MidiSynth::renew()
{
    fluid_synth_t* fresh = new_fluid_synth(settings_);
    if (!fresh)
        throw EMCIDeviceError("The MIDI synthesizer could not be started");
    addSteppedLoader(fresh, settings_);
    if (font_) {
        // A SoundFont's presets take the synthesizer as an argument: the font
        // can change hands. (Adding fails only once a synthesizer has handed
        // out 2^31 font ids; this one is new.)
        fluid_synth_remove_sfont(synth_, font_);
        fluid_synth_add_sfont(fresh, font_);
    }
    if (synth_)
        delete_fluid_synth(synth_);
    synth_ = fresh;
}

void MidiSynth::checkSoundFontExists()
{
    const std::string path = soundFontPath();
    if (isUsableFile(path))
        return;
    if (path == kSystemSoundFont)
        throw EMCIDeviceError(std::string("No General MIDI SoundFont is installed (") +
                              kSystemSoundFont +
                              " is missing); install one, for example the package "
                              "fluid-soundfont-gm, or name one in TEMPIVO_SOUNDFONT");
    throw EMCIDeviceError("The SoundFont named in TEMPIVO_SOUNDFONT does not exist or is "
                          "empty: " +
                          path);
}

void MidiSynth::load(const std::string& path)
{
    if (font_) {
        fluid_synth_sfunload(synth_, fluid_sfont_get_id(font_), 1);
        font_ = nullptr;
        fontPath_.clear();
    }
    checkSoundFontExists();
    ++loads_;
    int id = fluid_synth_sfload(synth_, path.c_str(), 1);
    if (id == FLUID_FAILED)
        throw EMCIDeviceError("The General MIDI SoundFont could not be loaded: " + path);
    font_ = fluid_synth_get_sfont_by_id(synth_, id);
    fontPath_ = path;
}
