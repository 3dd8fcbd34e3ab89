// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every suite labelled "threads". QtTest's watchdog thread is started,
// woken and joined inside the uninstrumented Qt libraries, so ThreadSanitizer never
// sees the edges that order its end before its memory is freed, and reports them as
// races when the test ends. Neither pattern can match a report about our code:
// called_from_lib only quiets the calls that Qt's test library itself makes into the
// sanitizer (QTest::qRun freeing the watchdog, the watchdog's wait), whereas a race:
// pattern on a QtTest function would hide any race in which that function is a frame
// of either stack; and no code of ours holds a QWaitCondition, so the second line
// concerns only Qt's own (the watchdog's), destroyed as the test ends.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Test.so\n"
           "race:QWaitCondition::~QWaitCondition\n";
}
