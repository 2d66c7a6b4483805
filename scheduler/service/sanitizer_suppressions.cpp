// Only in ThreadSanitizer builds. libpulse recycles its objects through
// lock-free free lists with atomics compiled outside the sanitizer's view,
// so memory one of its threads frees and another reuses looks like a race
// inside the library. Only reports with a frame in the library are
// dropped; its mutexes stay visible, so our code and the engine's
// callbacks stay checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\n";
}
