#pragma once

#include <functional>

// On Linux, SIGTERM and SIGINT are how the system asks a program to quit (log
// out, kill, a service manager). They are turned into a call on the message
// thread, so the program quits the same way as when its window is closed.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();

private:
    std::function<void()> callback;
};
