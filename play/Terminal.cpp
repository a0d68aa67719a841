#include "Terminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#if JUCE_WINDOWS
 #include <conio.h>
 #include <io.h>
#else
 #include <poll.h>
 #include <sys/ioctl.h>
 #include <termios.h>
 #include <unistd.h>
#endif

struct Terminal::Saved
{
#if ! JUCE_WINDOWS
    termios settings {};
#endif
};

namespace
{
#if ! JUCE_WINDOWS
volatile std::sig_atomic_t continued = 0;
extern "C" void onContinue (int)
{
    continued = 1;
}
#endif
} // namespace

Terminal::Terminal (bool quiet)
    : saved (std::make_unique<Saved>())
{
#if JUCE_WINDOWS
    keys = _isatty (0) != 0;
    status = ! quiet && _isatty (1) != 0;
#else
    status = ! quiet && isatty (STDOUT_FILENO) == 1 && tcgetpgrp (STDOUT_FILENO) == getpgrp(); // a background job keeps quiet
    if (isatty (STDIN_FILENO) == 1 && tcgetpgrp (STDIN_FILENO) == getpgrp() && tcgetattr (STDIN_FILENO, &saved->settings) == 0)
    {
        takeKeys();
        // Typed ahead (the next command, say) is not ours.
        if (keys)
            tcflush (STDIN_FILENO, TCIFLUSH);
        struct sigaction action {};
        action.sa_handler = onContinue;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGCONT, &action, nullptr);
    }
#endif
}

// Keys without Enter or echo; only in the foreground, as a background job
// that changes the terminal is stopped by it (SIGTTOU).
void Terminal::takeKeys()
{
#if ! JUCE_WINDOWS
    if (tcgetpgrp (STDIN_FILENO) != getpgrp())
        return;
    auto raw = saved->settings;
    raw.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    keys = tcsetattr (STDIN_FILENO, TCSANOW, &raw) == 0 || keys;
#endif
}

int Terminal::width() const
{
#if ! JUCE_WINDOWS
    winsize size {};
    if (ioctl (STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

Terminal::~Terminal()
{
    endStatus();
#if ! JUCE_WINDOWS
    if (keys)
    {
        // Sent to the background since (Ctrl-Z, bg), the restore would stop
        // the program (SIGTTOU) unless that signal is ignored meanwhile.
        auto* const previous = std::signal (SIGTTOU, SIG_IGN);
        tcsetattr (STDIN_FILENO, TCSANOW, &saved->settings);
        std::signal (SIGTTOU, previous);
    }
#endif
}

Terminal::Key Terminal::nextKey (int milliseconds)
{
#if ! JUCE_WINDOWS
    // Back from Ctrl-Z: the shell gave the terminal back as it keeps it.
    if (continued != 0)
    {
        continued = 0;
        takeKeys();
    }
#endif
    if (! keys)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
        return none;
    }

#if JUCE_WINDOWS
    for (int waited = 0; ! _kbhit(); waited += 10)
    {
        if (waited >= milliseconds)
            return none;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    const auto c = _getch();
    if (c == 0 || c == 224) // an arrow: a second code follows
    {
        const auto arrow = _getch();
        return arrow == 75 ? back : arrow == 77 ? forward : none;
    }
#else
    pollfd in { STDIN_FILENO, POLLIN, 0 };
    if (poll (&in, 1, milliseconds) <= 0)
        return none;
    char c = 0;
    if (read (STDIN_FILENO, &c, 1) != 1)
        return none;
    if (c == 27) // an arrow is ESC [ C or ESC [ D
    {
        char sequence[2] = {};
        pollfd more { STDIN_FILENO, POLLIN, 0 };
        if (poll (&more, 1, 20) <= 0 || read (STDIN_FILENO, sequence, 2) != 2 || sequence[0] != '[')
            return none;
        return sequence[1] == 'D' ? back : sequence[1] == 'C' ? forward : none;
    }
#endif
    if (c == ' ')
        return playPause;
    if (c == 'q' || c == 'Q')
        return quit;
    return none;
}

void Terminal::showStatus (const juce::StringArray& parts)
{
    if (! status || parts.isEmpty())
        return;
    // One column short of the width, so the line never wraps; padded rather
    // than cleared with an escape code, which not every console takes.
    const auto room = std::max (1, width() - 1);
    auto line = parts[0].substring (0, room);
    for (int i = 1; i < parts.size(); ++i)
        if (line.length() + 2 + parts[i].length() <= room)
            line << "  " << parts[i];
    std::cout << "\r" << line.paddedRight (' ', room).toStdString() << std::flush;
    shown = true;
}

void Terminal::endStatus()
{
    if (shown)
        std::cout << "\n" << std::flush;
    shown = false;
}
