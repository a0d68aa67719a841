#include "Terminal.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#if JUCE_WINDOWS
 #include <conio.h>
 #include <io.h>
#else
 #include <poll.h>
 #include <termios.h>
 #include <unistd.h>
#endif

struct Terminal::Saved
{
#if ! JUCE_WINDOWS
    termios settings {};
#endif
};

Terminal::Terminal()
    : saved (std::make_unique<Saved>())
{
#if JUCE_WINDOWS
    keys = _isatty (0) != 0;
    status = _isatty (1) != 0;
#else
    status = isatty (STDOUT_FILENO) == 1 && tcgetpgrp (STDOUT_FILENO) == getpgrp(); // a background job keeps quiet
    // Only in the foreground: a background job that changes the terminal is
    // stopped by it (SIGTTOU).
    if (isatty (STDIN_FILENO) == 1 && tcgetpgrp (STDIN_FILENO) == getpgrp() && tcgetattr (STDIN_FILENO, &saved->settings) == 0)
    {
        auto raw = saved->settings;
        raw.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        keys = tcsetattr (STDIN_FILENO, TCSANOW, &raw) == 0;
    }
#endif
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

void Terminal::showStatus (const juce::String& line)
{
    if (! status)
        return;
    // Padded rather than cleared with an escape code, which not every console takes.
    std::cout << "\r" << line.paddedRight (' ', 78).toStdString() << std::flush;
    shown = true;
}

void Terminal::endStatus()
{
    if (shown)
        std::cout << "\n" << std::flush;
    shown = false;
}
