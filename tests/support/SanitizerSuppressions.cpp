// Sanitiser suppressions for every test program that runs requests through cpprestsdk (it is
// compiled into each program that links the stand-in service, where the sanitiser runtimes
// find these hooks).
//
// Debian's libcpprest is not built with the sanitisers:
// - ThreadSanitizer cannot see the atomics with which its task and reference-count code hands
//   objects between its threads, so every object that crosses its thread pool shows as a race.
//   Races whose stacks pass through the library are left out; races between our own threads
//   (a request built while a header is written) still show, as their stacks never enter it.
//   One more of that kind has no frame of the library to match: a request message freed by
//   the thread that made it after the pool's thread copied its headers or body (the copy's
//   stack stops in libstdc++, which has no frame pointers). It is matched by the request
//   object's own frames (its destructor, or its shared block's release).
// - Its thread pool may still hold the operations of a cancelled or cut-off exchange when the
//   program ends; LeakSanitizer would report those on exit. The same holds for the per-thread
//   state OpenSSL's libcrypto keeps for the client's and the downloads' threads.
//
// Nor is Debian's libstdc++: an error handed between threads as an exception_ptr (a request's
// time-out, made on the library's timer thread and released on the waiting one) is freed after
// a reference count ThreadSanitizer cannot see, so the free shows as a race with the
// allocation. Only that release is left out.
//
// Two more races that ThreadSanitizer reports outside our code, in the download tests:
// - JUCE 7.0.5's curl stream (compiled with the sanitisers) checks its handle in isError(), which
//   every read() and getStatusCode() calls first, without the lock under which cancel() clears
//   it from another thread; a download task stopped between two reads shows that. The entry
//   names that one framework function, never our code (which takes its own lock around
//   cancel() and its own isError() calls).
// - glibc's time-zone set-up (tzset_internal, reached through mktime when two threads read zip
//   entry times at once) runs under glibc's own lock, which the sanitiser cannot see.

#define AURELITH_SANITIZER_HOOK extern "C" __attribute__ ((visibility ("default"), used))

AURELITH_SANITIZER_HOOK const char* __tsan_default_suppressions()
{
    return "race:libcpprest.so\n"
           "race:web::http::details::_http_request\n"
           "race:std::__exception_ptr::exception_ptr::_M_release\n"
           "race:juce::WebInputStream::Pimpl::isError\n"
           "race:tzset_internal\n";
}

AURELITH_SANITIZER_HOOK const char* __lsan_default_suppressions()
{
    return "leak:libcpprest.so\n"
           "leak:libcrypto.so\n";
}
