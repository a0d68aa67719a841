#pragma once

// Counts heap allocations and mutex locks made by the current thread while a
// probe is open. The test binary routes malloc, operator new and
// pthread_mutex_lock through these counters (see RealtimeProbe.cpp).
namespace realtime_probe
{
struct Counts
{
    long allocations = 0;
    long locks = 0;
};

class Scope
{
public:
    Scope();
    ~Scope();
    Counts counts() const;
};
} // namespace realtime_probe
