#include "WindowLook.h"

namespace
{
void outlineFocus (juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area)
{
    if (! component.hasKeyboardFocus (false))
        return;
    g.setColour (juce::Colour (WindowLook::focusColour));
    g.drawRoundedRectangle (area.reduced (1.0f), 4.0f, 2.0f);
}
} // namespace

juce::Array<int> WindowLook::getWidthsForTextButtons (juce::AlertWindow& window, const juce::Array<juce::TextButton*>& buttons)
{
    auto widths = juce::LookAndFeel_V4::getWidthsForTextButtons (window, buttons);
    for (auto& width : widths)
        width = juce::jmax (96, width + 28);
    return widths;
}

void WindowLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool highlighted, bool down)
{
    juce::LookAndFeel_V4::drawButtonBackground (g, button, background, highlighted, down);
    outlineFocus (g, button, button.getLocalBounds().toFloat());
}

void WindowLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    juce::LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
    outlineFocus (g, button, button.getLocalBounds().toFloat());
}

void WindowLook::drawComboBox (juce::Graphics& g, int width, int height, bool down, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    juce::LookAndFeel_V4::drawComboBox (g, width, height, down, buttonX, buttonY, buttonW, buttonH, box);
    outlineFocus (g, box, juce::Rectangle<int> (width, height).toFloat());
}

void WindowLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position, float minimum, float maximum,
                                   juce::Slider::SliderStyle style, juce::Slider& slider)
{
    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, position, minimum, maximum, style, slider);
    outlineFocus (g, slider, slider.getLocalBounds().toFloat());
}
