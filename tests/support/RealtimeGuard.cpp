/*
 * Counts the heap and mutex calls a thread makes, and runs work in a child process that the kernel
 * kills for a forbidden system call. Replacements for global new, delete and the pthread lock
 * functions add to thread-local counters while the thread's checking flag is set, then pass the
 * request on. ScopedRealtimeCheck zeroes the counters and raises the flag, so what other threads
 * do is left out. The child process check uses neither the flag nor the counters.
 */
#include "RealtimeGuard.h"

#include <cstdlib>
#include <dlfcn.h>
#include <linux/seccomp.h>
#include <new>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define FERROWIND_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define FERROWIND_SANITIZED 1
 #endif
#endif

#if defined(__SANITIZE_THREAD__)
 #define FERROWIND_TSAN 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define FERROWIND_TSAN 1
 #endif
#endif

namespace
{
thread_local bool checking = false;
thread_local ferrowind::testing::RealtimeCounters threadCounters;

void* allocate (std::size_t size)
{
    if (checking)
        ++threadCounters.allocations;

    // malloc may return null for zero bytes, which operator new must not do, so an empty request
    // takes one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (checking)
        ++threadCounters.allocations;

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc is given a whole multiple of the alignment: 100 bytes at 64 become 163 / 64 *
    // 64 = 128, and 0 bytes become 64.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (void* p = std::aligned_alloc (align, rounded))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr && checking)
        ++threadCounters.deallocations;

    // Memory from malloc and from aligned_alloc both goes back through free, so one function
    // serves the plain, sized and aligned deletes.
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception must be caught here, since leaving a noexcept function with it would end the
    // program.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

#if ! defined(FERROWIND_TSAN)
// Interposes the pthread mutex entry points of the test executable, so that any lock taken by
// code under test (std::mutex, juce::CriticalSection, ...) is counted.
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    // RTLD_NEXT finds the definition after this one in the search order; a call by name would come
    // straight back here.
    static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (checking)
        ++threadCounters.mutexLocks;

    return real (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));

    if (checking)
        ++threadCounters.mutexLocks;

    return real (m);
}
}
#endif

namespace ferrowind::testing
{
ScopedRealtimeCheck::ScopedRealtimeCheck() : wasActive (checking)
{
    // Nested checks on a thread share these counters, so an inner check restarts the count.
    threadCounters = {};
    checking = true;
}

// Restoring the earlier flag, not clearing it, lets an outer check go on counting.
ScopedRealtimeCheck::~ScopedRealtimeCheck() { checking = wasActive; }

RealtimeCounters ScopedRealtimeCheck::counters() const { return threadCounters; }

bool mutexLocksAreCounted()
{
#if defined(FERROWIND_TSAN)
    return false;
#else
    return true;
#endif
}

bool SystemCallFreeRunner::available()
{
#if defined(FERROWIND_SANITIZED)
    return false;
#else
    return true;
#endif
}

bool SystemCallFreeRunner::run (const std::function<void()>& work)
{
    const pid_t child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        if (prctl (PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0)
            _exit (3);

        // The child works on its own copy of memory, so what work stores there does not reach the
        // caller.
        work();
        // exit_group is not allowed in strict mode; the plain exit call is.
        syscall (SYS_exit, 0);
    }

    int status = 0;
    if (waitpid (child, &status, 0) != child)
        return false;

    // A child killed by a signal has not exited normally, so WIFEXITED is false and so is the
    // result.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace ferrowind::testing
