#pragma once

#include <cstddef>
#include <functional>

namespace ferrowind::testing
{
// What one thread did while a ScopedRealtimeCheck was alive on it.
struct RealtimeCounters
{
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    std::size_t mutexLocks = 0;
};

// Counts heap allocations (global operator new/delete) and pthread mutex locks made by the
// current thread while alive. The counting hooks live in RealtimeGuard.cpp, which replaces the
// global allocation functions of the test executable.
class ScopedRealtimeCheck
{
public:
    ScopedRealtimeCheck();
    ~ScopedRealtimeCheck();

    ScopedRealtimeCheck (const ScopedRealtimeCheck&) = delete;
    ScopedRealtimeCheck& operator= (const ScopedRealtimeCheck&) = delete;

    RealtimeCounters counters() const;

private:
    bool wasActive;
};

// True when mutex locks are counted in this build (ThreadSanitizer owns the pthread
// interceptors, so lock counting is off there).
bool mutexLocksAreCounted();

// Runs `work` in a forked child that may make no system call other than read, write and exit
// (seccomp strict mode): any other call kills the child. Returns true when the child ran `work`
// to the end. Sanitizer runtimes make their own system calls, so sanitizer builds report
// `available() == false` and callers skip the check.
struct SystemCallFreeRunner
{
    static bool available();
    static bool run (const std::function<void()>& work);
};
} // namespace ferrowind::testing
