// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Application.h"
#include "FakeClickService.h"
#include "FakeFileDialogService.h"
#include "FakeFileSearch.h"
#include "FakeFileTempoService.h"
#include "FakeLinkService.h"
#include "FakeMediaService.h"
#include "FakeMessageBoxes.h"
#include "FakeTickCount.h"
#include "FakeTimerService.h"
#include "U1.h"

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
