// Linked into every suite labelled "threads". QtTest's watchdog thread is started,
// woken and joined inside the uninstrumented Qt libraries, so ThreadSanitizer never
// sees the edges that order its end before its memory is freed, and reports them as
// races when the test ends. Neither pattern can match a report about our code:
// called_from_lib ignores only the sanitizer calls made by Qt's test library itself
// (the watchdog freed by QTest::qRun, its wait), never frames of ours, which a plain
// race: pattern on QTest::qRun would also hide, as every test body runs below it; and
// no code of ours holds a QWaitCondition, so the second line concerns Qt's own
// condition (the watchdog's) destroyed while the sanitizer believes it still in use.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Test.so\n"
           "race:QWaitCondition::~QWaitCondition\n";
}
