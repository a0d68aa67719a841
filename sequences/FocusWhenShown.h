#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives a component the keyboard focus as soon as its window is the focused
// one, and again within its first three seconds if the focus leaves it: a
// new window cannot pass the focus on before the system has given it the
// focus itself, and the one closed just before it (a question) hands the
// focus back to the window under it as it goes, which brings the new one to
// the front again, focused as a whole.
class FocusWhenShown : private juce::Timer
{
public:
    explicit FocusWhenShown (juce::Component& target, std::function<void()> focused = {})
        : component (&target)
        , then (std::move (focused))
    {
        startTimer (20);
    }

private:
    void timerCallback() override
    {
        if (component == nullptr || ++ticks > 150)
        {
            stopTimer();
            return;
        }
        auto* peer = component->getPeer();
        if (peer == nullptr || ! component->isShowing())
            return;
        if (! peer->isFocused())
        {
            // Taken back from another of the program's windows, never from
            // another program's.
            if (given && juce::Process::isForegroundProcess())
                peer->grabFocus();
            return;
        }
        if (! given)
        {
            given = true;
            component->grabKeyboardFocus();
            if (then)
                then();
        }
        else if (auto* window = component->getTopLevelComponent();
                 ! window->hasKeyboardFocus (true) || juce::Component::getCurrentlyFocusedComponent() == window)
            component->grabKeyboardFocus(); // the window itself, brought to the front, took it
    }

    juce::Component::SafePointer<juce::Component> component;
    std::function<void()> then;
    int ticks = 0;
    bool given = false;
};
