// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/MidiSynth.h"

#include "platform/shared/Exception.h"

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
