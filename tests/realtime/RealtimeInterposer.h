#pragma once

// What the real-time interposer (a library loaded with LD_PRELOAD) counts on a
// thread while that thread is armed: every call into the allocator, a lock, a
// wait, a sleep or the kernel. A host finds the two entry points below with
// dlsym, so it runs without the interposer too (and can say it is missing).
namespace realtime
{
enum class Kind
{
    allocation,        // malloc, calloc, realloc, aligned_alloc, posix_memalign, memalign, valloc, pvalloc, operator new
    deallocation,      // free, operator delete
    mutexLock,         // pthread_mutex_lock, _timedlock, _clocklock
    mutexTryLock,      // pthread_mutex_trylock
    readWriteLock,     // pthread_rwlock_*lock
    spinLock,          // pthread_spin_lock, _trylock
    condition,         // pthread_cond_wait, _timedwait, _clockwait, _signal, _broadcast
    semaphore,         // sem_wait, _timedwait, _clockwait, _trywait, _post
    sleep,             // nanosleep, clock_nanosleep, usleep, sleep, sched_yield
    systemCall,        // read, write, open, close, ioctl, poll, mmap, syscall() and other kernel entries
    count
};

inline const char* kindName (Kind kind)
{
    constexpr const char* names[] = { "allocation", "deallocation", "mutex lock", "mutex trylock", "rwlock",
                                      "spin lock", "condition variable", "semaphore", "sleep or yield", "system call" };
    static_assert (sizeof (names) / sizeof (names[0]) == (int) Kind::count);
    return names[(int) kind];
}

struct Event
{
    Kind kind;
    const void* object;   // the lock, or the pointer freed, or the bytes asked for; the number for syscall()
    const void* caller;   // the return address into whoever called
    bool contended;       // a mutex that was held elsewhere, so the lock would have waited
};

// Filled while armed. The host owns it, so arming itself allocates nothing.
struct Report
{
    static constexpr int maxEvents = 64;

    long counts[(int) Kind::count];
    long contended;
    int numEvents;        // all events, of which the first maxEvents are kept
    Event events[maxEvents];

    long total() const
    {
        long sum = 0;
        for (auto c : counts)
            sum += c;
        return sum;
    }
};

// void orvantel_realtime_arm (Report*): counts this thread's calls into the report from now on.
// void orvantel_realtime_disarm():      stops counting on this thread.
using ArmFunction = void (*) (Report*);
using DisarmFunction = void (*)();
constexpr const char* armSymbol = "orvantel_realtime_arm";
constexpr const char* disarmSymbol = "orvantel_realtime_disarm";
} // namespace realtime
