#include "TransportBar.h"

TransportBar::TransportBar (LivePlayback& p)
    : playback (p)
{
    playButton.setWantsKeyboardFocus (false); // space is the window's
    playButton.onClick = [this]
    {
        if (onPlay)
            onPlay();
    };
    addAndMakeVisible (playButton);
    stopButton.setWantsKeyboardFocus (false);
    stopButton.setTooltip ("Stop, and go back to the start");
    stopButton.onClick = [this]
    {
        if (onStop)
            onStop();
    };
    addAndMakeVisible (stopButton);
    clock.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain));
    clock.setColour (juce::Label::textColourId, juce::Colour (0xffeef2f6));
    valuesNow.setColour (juce::Label::textColourId, juce::Colour (0xffb8c0cc));
    // Every value shows: on two lines when one is not wide enough.
    valuesNow.setFont (12.5f);
    valuesNow.setMinimumHorizontalScale (1.0f);
    valuesNow.setJustificationType (juce::Justification::centredLeft);
    valuesNow.setBorderSize ({});
    level.setRange (-60.0, 0.0, 0.5);
    level.setValue (0.0, juce::dontSendNotification);
    level.setTextValueSuffix (" dB");
    level.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 20);
    level.setTooltip ("Listening level (exports are not changed by it)");
    level.setWantsKeyboardFocus (false); // the arrows are the window's
    level.onValueChange = [this]
    {
        if (onLevel)
            onLevel ((float) level.getValue());
    };
    addAndMakeVisible (level);
    addAndMakeVisible (clock);
    addAndMakeVisible (valuesNow);
}

void TransportBar::setModel (std::shared_ptr<const PlotModel> newModel)
{
    model = std::move (newModel);
    update();
    resized(); // the clock's width goes by the length
}

int TransportBar::clockWidth() const
{
    // As wide as the clock gets at this length, every digit as wide as a 0.
    const auto longest = model != nullptr ? sequence::formatTime (model->seconds) : juce::String ("0:00");
    const auto widest = (longest + ".0 / " + longest).replaceCharacters ("123456789", "000000000");
    return clock.getFont().getStringWidth (widest) + clock.getBorderSize().getLeftAndRight() + 8;
}

bool TransportBar::valuesBeside (int width) const
{
    return width - (80 + 6 + 60 + 10 + clockWidth() + levelWidth (width)) >= minimumValuesWidth;
}

int TransportBar::heightFor (int width) const
{
    return valuesBeside (width) ? rowHeight : rowHeight + valuesHeight;
}

void TransportBar::resized()
{
    auto area = getLocalBounds();
    const bool beside = valuesBeside (getWidth());
    auto row = beside ? area : area.removeFromTop (rowHeight);
    playButton.setBounds (row.removeFromLeft (80).reduced (0, 3));
    row.removeFromLeft (6);
    stopButton.setBounds (row.removeFromLeft (60).reduced (0, 3));
    row.removeFromLeft (10);
    clock.setBounds (row.removeFromLeft (clockWidth()));
    level.setBounds (row.removeFromRight (levelWidth (getWidth())).reduced (0, 5));
    // Too narrow for the values beside the rest: a line of their own below.
    valuesNow.setBounds (beside ? row : area);
}

void TransportBar::update()
{
    const auto at = playback.position();
    playButton.setButtonText (playback.isPlaying() ? "Pause" : "Play");
    playButton.setEnabled (model != nullptr);
    stopButton.setEnabled (model != nullptr);
    if (model != nullptr)
    {
        clock.setText (sequence::formatTime (at, 1) + " / " + sequence::formatTime (model->seconds), juce::dontSendNotification);
        valuesNow.setText (model->valuesAt (at), juce::dontSendNotification);
    }
    else
    {
        clock.setText ({}, juce::dontSendNotification);
        valuesNow.setText ({}, juce::dontSendNotification);
    }
}
