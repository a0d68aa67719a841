/*
 * Carries a signal from its handler to the event loop through a pipe, whose read end wakes the
 * loop to run the callback. The pipe is shared file-wide, so only one object may exist at a time.
 */
#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>

namespace
{
int wakePipe[2] = { -1, -1 };

// Only async-signal-safe work here: one byte into a pipe.
void onSignal (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequest) : callback (std::move (onQuitRequest))
{
    if (::pipe (wakePipe) != 0)
        return;

    // Non-blocking, so the read loop below ends once the pipe is empty and a full pipe cannot
    // stall the handler.
    for (int fd : wakePipe)
    {
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }

    juce::LinuxEventLoop::registerFdCallback (wakePipe[0], [this] (int fd)
    {
        // Emptied before the call: three signals already waiting make one request.
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
        callback();
    });

    // Installed last, when the pipe and its reader are ready.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Without a pipe, no handler was installed.
    if (wakePipe[0] < 0)
        return;

    ::signal (SIGTERM, SIG_DFL);
    ::signal (SIGINT, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (wakePipe[0]);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}
#else
QuitSignals::QuitSignals (std::function<void()> onQuitRequest) : callback (std::move (onQuitRequest)) {}
QuitSignals::~QuitSignals() = default;
#endif
