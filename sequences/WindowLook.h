#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look: the framework's own, with the control that has the
// keyboard focus outlined, so that Tab can be followed through a window or
// a question; a question's buttons have room around their words.
class WindowLook : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 focusColour = 0xff6cb4ff;

    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float position, float minimum, float maximum,
                           juce::Slider::SliderStyle, juce::Slider&) override;
};
