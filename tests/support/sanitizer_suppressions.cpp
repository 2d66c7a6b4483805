// ThreadSanitizer cannot see libpulse's own synchronisation: the library
// recycles its objects through lock-free free lists shared by every
// connection in the process, with atomics compiled outside the sanitizer's
// view, so memory one connection's thread frees and another's reuses looks
// like a race. Only the accesses the library itself makes through
// intercepted calls (memcpy, recvmsg, mutexes) are let through; our own
// code, callbacks included, stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulsecommon\n"
           "called_from_lib:libpulse.so\n"
           // libpulse resolves TCP addresses on a thread of libasyncns.
           "called_from_lib:libasyncns\n";
}
