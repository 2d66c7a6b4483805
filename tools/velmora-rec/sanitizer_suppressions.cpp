// Only in ThreadSanitizer builds, as for the tests (tests/support/): the
// recorder shares one PulseAudio connection on libpulse's own loop thread,
// and the sanitizer cannot see that library's synchronisation (lock-free
// pools, atomics compiled outside its view). Calls the library makes itself
// are let through; the recorder's and the engine's code, callbacks
// included, stay checked (the engine tells the sanitizer of the loop's lock).
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulsecommon\n"
           "called_from_lib:libpulse.so\n"
           "called_from_lib:libasyncns\n";
}
