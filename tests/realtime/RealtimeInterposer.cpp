// Loaded with LD_PRELOAD ahead of the C library, this library stands in front
// of the allocator, locks, waits, sleeps and the common system-call wrappers,
// forwards each call to the next definition (dlsym RTLD_NEXT), and counts it
// when the calling thread is armed (see RealtimeInterposer.h).
//
// It deliberately includes none of the C library's declaring headers: the
// definitions below use plain types, so they cannot clash with the headers'
// exception specifications, and nothing here is declared twice.
#include "RealtimeInterposer.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <new>

#define ORVANTEL_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
using realtime::Kind;

// Initial-exec TLS lives in the static block set up with the thread: reading
// it never calls the allocator (a lazily allocated block would, recursively).
thread_local realtime::Report* armedReport __attribute__ ((tls_model ("initial-exec"))) = nullptr;
thread_local bool resolving __attribute__ ((tls_model ("initial-exec"))) = false;

void note (Kind kind, const void* object, const void* caller, bool contended = false)
{
    auto* report = armedReport;
    if (report == nullptr)
        return;

    ++report->counts[(int) kind];
    report->contended += contended ? 1 : 0;
    if (report->numEvents < realtime::Report::maxEvents)
        report->events[report->numEvents] = { kind, object, caller, contended };
    ++report->numEvents;
}

// dlsym may itself ask for memory (calloc for its error state) before the
// allocator is resolved; those requests are served from here and never freed.
alignas (16) char bootstrap[64 * 1024];
std::atomic<size_t> bootstrapUsed { 0 };

void* bootstrapAllocate (size_t size)
{
    const size_t rounded = (size + sizeof (size_t) + 15) & ~(size_t) 15;
    const size_t start = bootstrapUsed.fetch_add (rounded);
    if (start + rounded > sizeof (bootstrap))
        __builtin_trap();
    auto* block = bootstrap + start;
    std::memcpy (block, &size, sizeof (size_t));
    return block + 16;
}

bool fromBootstrap (const void* p)
{
    return p >= bootstrap && p < bootstrap + sizeof (bootstrap);
}

template <typename Function>
Function next (std::atomic<Function>& slot, const char* name)
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        resolving = true;
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        resolving = false;
        if (function == nullptr)
            __builtin_trap();
        slot.store (function, std::memory_order_release);
    }
    return function;
}

// Each wrapper's next definition, resolved when this library loads so that
// no lookup (which allocates and locks) happens on an armed thread.
#define ORVANTEL_NEXT(ret, name, params)                                                    \
    namespace                                                                               \
    {                                                                                       \
        using name##_t = ret (*) params;                                                    \
        std::atomic<name##_t> real_##name { nullptr };                                      \
        [[maybe_unused]] const bool resolved_##name = next (real_##name, #name) != nullptr; \
    }

ORVANTEL_NEXT (void*, malloc, (size_t))
ORVANTEL_NEXT (void*, calloc, (size_t, size_t))
ORVANTEL_NEXT (void*, realloc, (void*, size_t))
ORVANTEL_NEXT (void*, reallocarray, (void*, size_t, size_t))
ORVANTEL_NEXT (void, free, (void*))
ORVANTEL_NEXT (void*, aligned_alloc, (size_t, size_t))
ORVANTEL_NEXT (int, posix_memalign, (void**, size_t, size_t))
ORVANTEL_NEXT (void*, memalign, (size_t, size_t))
ORVANTEL_NEXT (void*, valloc, (size_t))
ORVANTEL_NEXT (void*, pvalloc, (size_t))
ORVANTEL_NEXT (int, pthread_mutex_lock, (void*))
ORVANTEL_NEXT (int, pthread_mutex_trylock, (void*))

void* allocate (size_t size)
{
    if (real_malloc.load (std::memory_order_acquire) == nullptr && resolving)
        return bootstrapAllocate (size);
    return next (real_malloc, "malloc") (size);
}

void release (void* p)
{
    if (p != nullptr && ! fromBootstrap (p))
        next (real_free, "free") (p);
}

// operator new as the standard describes it: retry through the new-handler.
void* newOrThrow (size_t size, size_t alignment)
{
    size = size == 0 ? 1 : size;
    for (;;)
    {
        void* p = nullptr;
        if (alignment <= alignof (std::max_align_t))
            p = allocate (size);
        else if (next (real_posix_memalign, "posix_memalign") (&p, alignment, size) != 0)
            p = nullptr;

        if (p != nullptr)
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* newOrNull (size_t size, size_t alignment) noexcept
{
    try
    {
        return newOrThrow (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

ORVANTEL_EXPORT void orvantel_realtime_arm (realtime::Report* report)
{
    *report = {};
    armedReport = report;
}

ORVANTEL_EXPORT void orvantel_realtime_disarm()
{
    armedReport = nullptr;
}

//==============================================================================
// The allocator.
#define ORVANTEL_CALLER __builtin_return_address (0)

ORVANTEL_EXPORT void* malloc (size_t size)
{
    note (Kind::allocation, (const void*) size, ORVANTEL_CALLER);
    return allocate (size);
}

ORVANTEL_EXPORT void* calloc (size_t n, size_t size)
{
    if (real_calloc.load (std::memory_order_acquire) == nullptr && resolving)
        return bootstrapAllocate (n * size); // the bootstrap block is still zero

    note (Kind::allocation, (const void*) (n * size), ORVANTEL_CALLER);
    return next (real_calloc, "calloc") (n, size);
}

ORVANTEL_EXPORT void* realloc (void* p, size_t size)
{
    note (Kind::allocation, (const void*) size, ORVANTEL_CALLER);
    if (fromBootstrap (p))
    {
        size_t old = 0;
        std::memcpy (&old, static_cast<char*> (p) - 16, sizeof (size_t));
        auto* moved = allocate (size);
        if (moved != nullptr)
            std::memcpy (moved, p, old < size ? old : size);
        return moved;
    }
    return next (real_realloc, "realloc") (p, size);
}

ORVANTEL_EXPORT void* reallocarray (void* p, size_t n, size_t size)
{
    note (Kind::allocation, (const void*) (n * size), ORVANTEL_CALLER);
    return next (real_reallocarray, "reallocarray") (p, n, size);
}

ORVANTEL_EXPORT void free (void* p)
{
    if (p == nullptr || fromBootstrap (p))
        return;
    note (Kind::deallocation, p, ORVANTEL_CALLER);
    next (real_free, "free") (p);
}

ORVANTEL_EXPORT void* aligned_alloc (size_t alignment, size_t size)
{
    note (Kind::allocation, (const void*) size, ORVANTEL_CALLER);
    return next (real_aligned_alloc, "aligned_alloc") (alignment, size);
}

ORVANTEL_EXPORT int posix_memalign (void** p, size_t alignment, size_t size)
{
    note (Kind::allocation, (const void*) size, ORVANTEL_CALLER);
    return next (real_posix_memalign, "posix_memalign") (p, alignment, size);
}

ORVANTEL_EXPORT void* memalign (size_t alignment, size_t size)
{
    note (Kind::allocation, (const void*) size, ORVANTEL_CALLER);
    return next (real_memalign, "memalign") (alignment, size);
}

ORVANTEL_EXPORT void* valloc (size_t size)
{
    note (Kind::allocation, (const void*) size, ORVANTEL_CALLER);
    return next (real_valloc, "valloc") (size);
}

ORVANTEL_EXPORT void* pvalloc (size_t size)
{
    note (Kind::allocation, (const void*) size, ORVANTEL_CALLER);
    return next (real_pvalloc, "pvalloc") (size);
}

// Every form of operator new and delete. They go straight to the next malloc
// and free, so that each is counted once, as itself.
#define ORVANTEL_NEW(signature, size, alignment, newFunction)    \
    __attribute__ ((visibility ("default"))) void* signature      \
    {                                                              \
        note (Kind::allocation, (const void*) size, ORVANTEL_CALLER); \
        return newFunction (size, alignment);                     \
    }

#define ORVANTEL_DELETE(signature)                            \
    __attribute__ ((visibility ("default"))) void signature noexcept \
    {                                                          \
        if (p == nullptr)                                      \
            return;                                            \
        note (Kind::deallocation, p, ORVANTEL_CALLER);         \
        release (p);                                           \
    }

ORVANTEL_NEW (operator new (size_t size), size, 0, newOrThrow)
ORVANTEL_NEW (operator new[] (size_t size), size, 0, newOrThrow)
ORVANTEL_NEW (operator new (size_t size, const std::nothrow_t&) noexcept, size, 0, newOrNull)
ORVANTEL_NEW (operator new[] (size_t size, const std::nothrow_t&) noexcept, size, 0, newOrNull)
ORVANTEL_NEW (operator new (size_t size, std::align_val_t a), size, (size_t) a, newOrThrow)
ORVANTEL_NEW (operator new[] (size_t size, std::align_val_t a), size, (size_t) a, newOrThrow)
ORVANTEL_NEW (operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept, size, (size_t) a, newOrNull)
ORVANTEL_NEW (operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept, size, (size_t) a, newOrNull)

ORVANTEL_DELETE (operator delete (void* p))
ORVANTEL_DELETE (operator delete[] (void* p))
ORVANTEL_DELETE (operator delete (void* p, const std::nothrow_t&))
ORVANTEL_DELETE (operator delete[] (void* p, const std::nothrow_t&))
ORVANTEL_DELETE (operator delete (void* p, size_t))
ORVANTEL_DELETE (operator delete[] (void* p, size_t))
ORVANTEL_DELETE (operator delete (void* p, std::align_val_t))
ORVANTEL_DELETE (operator delete[] (void* p, std::align_val_t))
ORVANTEL_DELETE (operator delete (void* p, size_t, std::align_val_t))
ORVANTEL_DELETE (operator delete[] (void* p, size_t, std::align_val_t))
ORVANTEL_DELETE (operator delete (void* p, std::align_val_t, const std::nothrow_t&))
ORVANTEL_DELETE (operator delete[] (void* p, std::align_val_t, const std::nothrow_t&))

//==============================================================================
// Mutexes. A lock first tries, so a lock that would have waited is seen as
// contended; then it takes the lock as asked.
ORVANTEL_EXPORT int pthread_mutex_lock (void* mutex)
{
    if (armedReport == nullptr)
        return next (real_pthread_mutex_lock, "pthread_mutex_lock") (mutex);

    const int tried = next (real_pthread_mutex_trylock, "pthread_mutex_trylock") (mutex);
    note (Kind::mutexLock, mutex, ORVANTEL_CALLER, tried == EBUSY);
    return tried == 0 ? 0 : next (real_pthread_mutex_lock, "pthread_mutex_lock") (mutex);
}

ORVANTEL_EXPORT int pthread_mutex_trylock (void* mutex)
{
    note (Kind::mutexTryLock, mutex, ORVANTEL_CALLER);
    return next (real_pthread_mutex_trylock, "pthread_mutex_trylock") (mutex);
}

// The rest forward as they are, counted as their kind. The object recorded is
// the first argument when that names a lock, a pointer or a descriptor.
#define ORVANTEL_FORWARD(kind, ret, name, params, args, object) \
    ORVANTEL_NEXT (ret, name, params)                           \
    ORVANTEL_EXPORT ret name params                             \
    {                                                           \
        note (kind, (const void*) (object), ORVANTEL_CALLER);   \
        return next (real_##name, #name) args;                  \
    }

using Timespec = const void*;

ORVANTEL_FORWARD (Kind::mutexLock, int, pthread_mutex_timedlock, (void* m, Timespec t), (m, t), m)
ORVANTEL_FORWARD (Kind::mutexLock, int, pthread_mutex_clocklock, (void* m, int c, Timespec t), (m, c, t), m)

ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_rdlock, (void* l), (l), l)
ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_wrlock, (void* l), (l), l)
ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_tryrdlock, (void* l), (l), l)
ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_trywrlock, (void* l), (l), l)
ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_timedrdlock, (void* l, Timespec t), (l, t), l)
ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_timedwrlock, (void* l, Timespec t), (l, t), l)
ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_clockrdlock, (void* l, int c, Timespec t), (l, c, t), l)
ORVANTEL_FORWARD (Kind::readWriteLock, int, pthread_rwlock_clockwrlock, (void* l, int c, Timespec t), (l, c, t), l)

ORVANTEL_FORWARD (Kind::spinLock, int, pthread_spin_lock, (void* l), (l), l)
ORVANTEL_FORWARD (Kind::spinLock, int, pthread_spin_trylock, (void* l), (l), l)

ORVANTEL_FORWARD (Kind::condition, int, pthread_cond_wait, (void* c, void* m), (c, m), c)
ORVANTEL_FORWARD (Kind::condition, int, pthread_cond_timedwait, (void* c, void* m, Timespec t), (c, m, t), c)
ORVANTEL_FORWARD (Kind::condition, int, pthread_cond_clockwait, (void* c, void* m, int k, Timespec t), (c, m, k, t), c)
ORVANTEL_FORWARD (Kind::condition, int, pthread_cond_signal, (void* c), (c), c)
ORVANTEL_FORWARD (Kind::condition, int, pthread_cond_broadcast, (void* c), (c), c)

ORVANTEL_FORWARD (Kind::semaphore, int, sem_wait, (void* s), (s), s)
ORVANTEL_FORWARD (Kind::semaphore, int, sem_timedwait, (void* s, Timespec t), (s, t), s)
ORVANTEL_FORWARD (Kind::semaphore, int, sem_clockwait, (void* s, int c, Timespec t), (s, c, t), s)
ORVANTEL_FORWARD (Kind::semaphore, int, sem_trywait, (void* s), (s), s)
ORVANTEL_FORWARD (Kind::semaphore, int, sem_post, (void* s), (s), s)

ORVANTEL_FORWARD (Kind::sleep, int, nanosleep, (Timespec t, void* r), (t, r), nullptr)
ORVANTEL_FORWARD (Kind::sleep, int, clock_nanosleep, (int c, int f, Timespec t, void* r), (c, f, t, r), nullptr)
ORVANTEL_FORWARD (Kind::sleep, int, usleep, (unsigned u), (u), nullptr)
ORVANTEL_FORWARD (Kind::sleep, unsigned, sleep, (unsigned s), (s), nullptr)
ORVANTEL_FORWARD (Kind::sleep, int, sched_yield, (), (), nullptr)

using Size = size_t;
using Offset = long;

ORVANTEL_FORWARD (Kind::systemCall, long, read, (int fd, void* b, Size n), (fd, b, n), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, write, (int fd, const void* b, Size n), (fd, b, n), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, pread, (int fd, void* b, Size n, Offset o), (fd, b, n, o), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, pread64, (int fd, void* b, Size n, Offset o), (fd, b, n, o), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, pwrite, (int fd, const void* b, Size n, Offset o), (fd, b, n, o), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, pwrite64, (int fd, const void* b, Size n, Offset o), (fd, b, n, o), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, readv, (int fd, const void* v, int n), (fd, v, n), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, writev, (int fd, const void* v, int n), (fd, v, n), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, int, close, (int fd), (fd), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, int, creat, (const char* path, unsigned mode), (path, mode), nullptr)
ORVANTEL_FORWARD (Kind::systemCall, int, poll, (void* f, unsigned long n, int t), (f, n, t), nullptr)
ORVANTEL_FORWARD (Kind::systemCall, int, ppoll, (void* f, unsigned long n, Timespec t, const void* s), (f, n, t, s), nullptr)
ORVANTEL_FORWARD (Kind::systemCall, int, select, (int n, void* r, void* w, void* e, void* t), (n, r, w, e, t), nullptr)
ORVANTEL_FORWARD (Kind::systemCall, int, epoll_wait, (int fd, void* e, int n, int t), (fd, e, n, t), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, void*, mmap, (void* a, Size n, int p, int f, int fd, Offset o), (a, n, p, f, fd, o), a)
ORVANTEL_FORWARD (Kind::systemCall, void*, mmap64, (void* a, Size n, int p, int f, int fd, Offset o), (a, n, p, f, fd, o), a)
ORVANTEL_FORWARD (Kind::systemCall, int, munmap, (void* a, Size n), (a, n), a)
ORVANTEL_FORWARD (Kind::systemCall, int, mprotect, (void* a, Size n, int p), (a, n, p), a)
ORVANTEL_FORWARD (Kind::systemCall, int, madvise, (void* a, Size n, int advice), (a, n, advice), a)
ORVANTEL_FORWARD (Kind::systemCall, long, send, (int fd, const void* b, Size n, int f), (fd, b, n, f), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, recv, (int fd, void* b, Size n, int f), (fd, b, n, f), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, sendto, (int fd, const void* b, Size n, int f, const void* a, unsigned l), (fd, b, n, f, a, l), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, recvfrom, (int fd, void* b, Size n, int f, void* a, void* l), (fd, b, n, f, a, l), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, sendmsg, (int fd, const void* m, int f), (fd, m, f), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, long, recvmsg, (int fd, void* m, int f), (fd, m, f), (long) fd)
ORVANTEL_FORWARD (Kind::systemCall, void*, fopen, (const char* path, const char* mode), (path, mode), nullptr)
ORVANTEL_FORWARD (Kind::systemCall, int, fclose, (void* f), (f), f)
ORVANTEL_FORWARD (Kind::systemCall, Size, fread, (void* b, Size s, Size n, void* f), (b, s, n, f), f)
ORVANTEL_FORWARD (Kind::systemCall, Size, fwrite, (const void* b, Size s, Size n, void* f), (b, s, n, f), f)
ORVANTEL_FORWARD (Kind::systemCall, int, fflush, (void* f), (f), f)
ORVANTEL_FORWARD (Kind::systemCall, int, fputs, (const char* s, void* f), (s, f), f)
ORVANTEL_FORWARD (Kind::systemCall, int, puts, (const char* s), (s), nullptr)

// The variadic ones: the optional argument is read only when the call has it.
ORVANTEL_NEXT (int, open, (const char*, int, ...))
ORVANTEL_NEXT (int, open64, (const char*, int, ...))
ORVANTEL_NEXT (int, openat, (int, const char*, int, ...))
ORVANTEL_NEXT (int, openat64, (int, const char*, int, ...))
ORVANTEL_NEXT (int, ioctl, (int, unsigned long, ...))
ORVANTEL_NEXT (int, fcntl, (int, int, ...))
ORVANTEL_NEXT (long, syscall, (long, ...))

namespace
{
constexpr int openCreate = 0100, openTemporaryFile = 020200000; // O_CREAT, O_TMPFILE on Linux

bool takesMode (int flags)
{
    return (flags & openCreate) != 0 || (flags & openTemporaryFile) == openTemporaryFile;
}

unsigned modeArgument (int flags, va_list& args)
{
    return takesMode (flags) ? va_arg (args, unsigned) : 0u;
}
} // namespace

#define ORVANTEL_OPEN(name)                                        \
    ORVANTEL_EXPORT int name (const char* path, int flags, ...)    \
    {                                                              \
        note (Kind::systemCall, nullptr, ORVANTEL_CALLER);         \
        va_list args;                                              \
        va_start (args, flags);                                    \
        const unsigned mode = modeArgument (flags, args);          \
        va_end (args);                                             \
        return next (real_##name, #name) (path, flags, mode);      \
    }

#define ORVANTEL_OPENAT(name)                                                 \
    ORVANTEL_EXPORT int name (int directory, const char* path, int flags, ...) \
    {                                                                         \
        note (Kind::systemCall, nullptr, ORVANTEL_CALLER);                    \
        va_list args;                                                         \
        va_start (args, flags);                                               \
        const unsigned mode = modeArgument (flags, args);                     \
        va_end (args);                                                        \
        return next (real_##name, #name) (directory, path, flags, mode);      \
    }

ORVANTEL_OPEN (open)
ORVANTEL_OPEN (open64)
ORVANTEL_OPENAT (openat)
ORVANTEL_OPENAT (openat64)

ORVANTEL_EXPORT int ioctl (int fd, unsigned long request, ...)
{
    note (Kind::systemCall, (const void*) (long) fd, ORVANTEL_CALLER);
    va_list args;
    va_start (args, request);
    void* argument = va_arg (args, void*);
    va_end (args);
    return next (real_ioctl, "ioctl") (fd, request, argument);
}

ORVANTEL_EXPORT int fcntl (int fd, int command, ...)
{
    note (Kind::systemCall, (const void*) (long) fd, ORVANTEL_CALLER);
    va_list args;
    va_start (args, command);
    void* argument = va_arg (args, void*);
    va_end (args);
    return next (real_fcntl, "fcntl") (fd, command, argument);
}

// syscall() is how futex and other calls without a wrapper are made; the
// event records the call's number.
ORVANTEL_EXPORT long syscall (long number, ...)
{
    note (Kind::systemCall, (const void*) number, ORVANTEL_CALLER);
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& x : a)
        x = va_arg (args, long);
    va_end (args);
    return next (real_syscall, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
