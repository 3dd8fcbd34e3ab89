// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/Application.h"
#include "tests/fakes/FakeClickService.h"
#include "tests/fakes/FakeFileDialogService.h"
#include "tests/fakes/FakeFileSearch.h"
#include "tests/fakes/FakeFileTempoService.h"
#include "tests/fakes/FakeLinkService.h"
#include "tests/fakes/FakeMediaService.h"
#include "tests/fakes/FakeMessageBoxes.h"
#include "tests/fakes/FakeTickCount.h"
#include "tests/fakes/FakeTimerService.h"
#include "app/U1.h"

// Every service the main window needs, as fakes, and the window's wiring of them.
// Widget suites build TF1(fakes.services(), argument).
struct FakeWindowServices {
    FakeTickCount ticks;
    FakeMessageBoxes boxes;
    FakeTimerService timers;
    FakeMediaService media;
    FakeFileSearch files;
    FakeFileDialogService dialogs;
    FakeClickService clicks;
    FakeFileTempoService fileTempo;
    FakeLinkService links;
    Application app{boxes};

    FakeWindowServices() { app.setTitle(QStringLiteral("Tempivo v0.3")); }
    TF1::Services services()
    {
        return {app, ticks, timers, media, files, dialogs, clicks, fileTempo, links};
    }
};
