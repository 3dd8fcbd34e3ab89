// Linked into every suite labelled "threads". Under ThreadSanitizer the QtTest
// watchdog thread is joined inside the uninstrumented Qt libraries, so the
// sanitizer never sees that edge and reports the watchdog's wait condition as
// raced when the test ends. Both patterns match only frames that call straight
// into the sanitizer from Qt's own code, never our instrumented code.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QTest::qRun\n";
}
