// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RemoteCommands.h"
#include "app/RemoteOptions.h"
#include "app/U1.h"
#include "platform/desktop/Application.h"
#include "platform/desktop/MessageBoxes.h"
#include "platform/desktop/QtFileDialogService.h"
#include "platform/desktop/WindowThreads.h"
#include "platform/sound/BackgroundFileTempo.h"
#include "platform/sound/LazyClickService.h"
#include "platform/sound/LazyMediaService.h"
#include "platform/system/AbletonLinkService.h"
#include "platform/system/PosixFileSearch.h"
#include "platform/system/PosixTimerService.h"
#include "platform/system/ProcessStart.h"
#include "platform/system/TickCount.h"
#include "resources/ProgramInfo.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
// "--help" and "--version", exactly, as the first argument; anything else is the
// file to play, so a file named "--help" is opened as "./--help". Answered before
// the display is looked for, so they work in a terminal without one.
std::optional<int> answerInformationRequest(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tempivo %s\n", program::ProductVersion);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: tempivo [FILE]\n"
                    "       tempivo --tap | --start | --stop | --toggle | --tempo N ...\n"
                    "Tempivo %s, %s: press Space in time with the music to measure its tempo.\n"
                    "FILE, a WAV or MIDI file, plays at once and repeats until stopped.\n"
                    "The other options act on the Tempivo running in this session (starting\n"
                    "one if none runs), in the order given, and exit:\n"
                    "  --tap      a tap, as a press of Space, timed when the command started\n"
                    "  --start    start the metronome's strip\n"
                    "  --stop     stop the metronome's strip\n"
                    "  --toggle   start the strip, or stop it if it flashes\n"
                    "  --tempo N  set the metronome's tempo, N from 50 to 200 BPM\n"
                    "  --help     show this text and exit\n"
                    "  --version  show the version and exit\n",
                    program::ProductVersion, program::FileDescription);
        return 0;
    }
    return std::nullopt;
}

// The window's threads draw the strip and answer keys and clicks: a little
// above the programs that keep a desktop busy, as desktops raise the threads
// that draw what the user watches. Never real time: that is for the threads
// that keep time.
constexpr int WindowNiceLevel = -10;

bool environmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Qt aborts with a long message when it finds no display; say it in one line.
bool displayAvailable()
{
    return environmentSet("QT_QPA_PLATFORM") || environmentSet("DISPLAY") ||
           environmentSet("WAYLAND_DISPLAY");
}

// The Qt platform to ask for, or none to leave the choice to the user's
// QT_QPA_PLATFORM. A Wayland client can neither keep itself on top nor place
// itself, so wherever an X display answers (XWayland in a Wayland session) the
// window goes there; Wayland is the fallback when none does.
std::string displayPlatform()
{
    if (environmentSet("QT_QPA_PLATFORM"))
        return {};
    return environmentSet("DISPLAY") ? "xcb;wayland" : "wayland";
}

// When a command ("--tap"...) was started, read first thing: before the
// libraries' own set-up (the executable's preinit functions run before it).
// A tap from the command line counts from this moment.
int64_t commandStartedNs = 0;
void readStartTime(int argc, char** argv, char**)
{
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0)
        commandStartedNs = processStartNs();
}
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const readStartTimeFirst)(int, char**, char**) = readStartTime;

// `tempivo --tap` and the like: sent to the running instance, and the command exits.
int sendToRunningInstance(int argc, char** argv, int64_t startedNs)
{
    const RemoteRequest request =
        parseRemoteOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!request.error.empty()) {
        std::fprintf(stderr, "tempivo: %s\n", request.error.c_str());
        return 2;
    }
    int coreArgc = 1;
    QCoreApplication core(coreArgc, argv);
    return sendRemoteRequest(request, startedNs,
                             displayAvailable() ? QCoreApplication::applicationFilePath()
                                                : QString());
}
} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> code = answerInformationRequest(argc, argv))
        return *code;
    if (argc > 1 && isRemoteOption(argv[1]))
        return sendToRunningInstance(argc, argv, commandStartedNs);
    if (!displayAvailable()) {
        std::fprintf(stderr, "tempivo: no display to show the window on (DISPLAY is not set)\n");
        return 2;
    }
    // The command line arrives already split; the first argument is the file to play,
    // whatever it looks like. Qt sees only the program's name, so a file called
    // "-reverse" or "-style" is played, not taken for one of Qt's options.
    const std::string firstArgument = argc > 1 ? argv[1] : "";
    char platformOption[] = "-platform";
    std::string platform = displayPlatform();
    char* qtArgv[] = {argv[0], platformOption, platform.data(), nullptr};
    int qtArgc = platform.empty() ? 1 : 3;
    QApplication qapp(qtArgc, qtArgv);
    raiseWindowThreads(WindowNiceLevel);
    QApplication::setApplicationName(QStringLiteral("tempivo"));
    QApplication::setApplicationVersion(QString::fromUtf8(program::ProductVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(program::DesktopId));
    QApplication::setWindowIcon(resources::appIcon());

    QtMessageBoxes boxes;
    Application app(boxes);
    app.setTitle(QString::fromUtf8(program::Title));
    SystemTickCount ticks;
    PosixTimerService timers;
    LazyMediaService media;
    PosixFileSearch files;
    QtFileDialogService dialogs;
    LazyClickService clicks;
    AbletonLinkService links;
    BackgroundFileTempo fileTempo;

    std::unique_ptr<TF1> F1;
    try {
        F1 = std::make_unique<TF1>(
            TF1::Services{app, ticks, timers, media, files, dialogs, clicks, fileTempo, links},
            firstArgument);
    } catch (const std::exception& e) {
        return app.ShowFatal(e);
    }
    app.setMainForm(F1.get());
    F1->show();
    // Once the window is up: the session bus is no part of showing it.
    std::optional<RemoteCommands> remote(std::in_place, *F1, app);
    QTimer::singleShot(0, F1.get(), [&remote] { remote->listen(); });
    const int code = QApplication::exec();
    remote.reset();
    F1.reset();
    // A file's tempo still being measured a moment after the window is gone
    // ends with the process, which then ends at once: nothing is taken apart
    // under the measuring thread (the sound module it runs in stays loaded).
    if (!fileTempo.endAll()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
