// ThreadSanitizer sees only instrumented code. GLib sets up the body of a
// GRWLock on its first use and publishes it with atomics of its own build,
// which the sanitizer cannot see, so a thread taking a lock that another
// thread set up earlier is reported as a race inside GLib's lock itself.
//
// The local service's workers hand a connection to one another through the
// kernel's epoll set: re-arming a socket (EPOLL_CTL_MOD) orders everything
// before it ahead of the worker that is woken for it, but the sanitizer takes
// only EPOLL_CTL_ADD as a release, so the re-arming call's look at the
// descriptor seems to race with the next worker closing it. The connection's
// own memory is handed over with an atomic the sanitizer does see.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:g_rw_lock_reader_lock\n"
         "race:g_rw_lock_writer_lock\n"
         "race:readySet::watch\n";
}
#endif
