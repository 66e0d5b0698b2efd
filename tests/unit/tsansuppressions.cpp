// ThreadSanitizer sees only instrumented code. GLib sets up the body of a
// GRWLock on its first use and publishes it with atomics of its own build,
// which the sanitizer cannot see, so a thread taking a lock that another
// thread set up earlier is reported as a race inside GLib's lock itself.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:g_rw_lock_reader_lock\n"
         "race:g_rw_lock_writer_lock\n";
}
#endif
