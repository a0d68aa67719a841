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
}

void TransportBar::resized()
{
    auto area = getLocalBounds();
    playButton.setBounds (area.removeFromLeft (80));
    area.removeFromLeft (6);
    stopButton.setBounds (area.removeFromLeft (60));
    area.removeFromLeft (10);
    clock.setBounds (area.removeFromLeft (150));
    level.setBounds (area.removeFromRight (getWidth() >= 900 ? 180 : 120).reduced (0, 2));
    valuesNow.setBounds (area);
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
