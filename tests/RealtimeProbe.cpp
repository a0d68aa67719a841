#include "RealtimeProbe.h"

#include <cstdlib>
#include <new>
#include <pthread.h>

namespace
{
thread_local bool probing = false;
thread_local realtime_probe::Counts counted;

void noteAllocation()
{
    if (probing)
        ++counted.allocations;
}
} // namespace

namespace realtime_probe
{
Scope::Scope()
{
    counted = {};
    probing = true;
}

Scope::~Scope() { probing = false; }

Counts Scope::counts() const { return counted; }
} // namespace realtime_probe

extern "C"
{
    void* __real_malloc (size_t);
    void* __real_calloc (size_t, size_t);
    void* __real_realloc (void*, size_t);
    int __real_pthread_mutex_lock (pthread_mutex_t*);
    int __real_pthread_mutex_trylock (pthread_mutex_t*);

    void* __wrap_malloc (size_t size)
    {
        noteAllocation();
        return __real_malloc (size);
    }

    void* __wrap_calloc (size_t n, size_t size)
    {
        noteAllocation();
        return __real_calloc (n, size);
    }

    void* __wrap_realloc (void* p, size_t size)
    {
        noteAllocation();
        return __real_realloc (p, size);
    }

    int __wrap_pthread_mutex_lock (pthread_mutex_t* m)
    {
        if (probing)
            ++counted.locks;
        return __real_pthread_mutex_lock (m);
    }

    int __wrap_pthread_mutex_trylock (pthread_mutex_t* m)
    {
        if (probing)
            ++counted.locks;
        return __real_pthread_mutex_trylock (m);
    }
}

void* operator new (std::size_t size)
{
    noteAllocation();

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
