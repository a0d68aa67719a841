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
    // What the values take room for: their text at the start.
    sampleValues = model != nullptr ? model->valuesAt (0.0) : juce::String();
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

int TransportBar::besideWidth (int width) const
{
    return width - (80 + 6 + 60 + 10 + clockWidth() + levelWidth (width));
}

bool TransportBar::valuesBeside (int width) const
{
    const auto room = besideWidth (width);
    return room >= minimumValuesWidth && linesOf (sampleValues, room).size() <= 2;
}

int TransportBar::heightFor (int width) const
{
    if (valuesBeside (width))
        return rowHeight;
    const auto lines = juce::jlimit (1, mostLinesBelow, linesOf (sampleValues, width).size());
    return rowHeight + lines * lineHeight + 4;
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
    // Too narrow for the values beside the rest: lines of their own below.
    valuesNow.setBounds (beside ? row : area);
    update();
}

juce::StringArray TransportBar::linesOf (const juce::String& values, int width) const
{
    // The values come as groups three spaces apart, one a voice: a line
    // breaks between groups where it can, not inside one.
    juce::StringArray lines;
    const auto room = (float) (width - valuesNow.getBorderSize().getLeftAndRight());
    const auto font = valuesNow.getFont();
    juce::String line;
    for (int start = 0; start < values.length();)
    {
        auto end = values.indexOf (start, "   ");
        if (end < 0)
            end = values.length();
        const auto group = values.substring (start, end);
        start = end + 3;
        const auto longer = line.isEmpty() ? group : line + "   " + group;
        if (line.isEmpty() || font.getStringWidthFloat (longer) <= room)
            line = longer;
        else
        {
            lines.add (line);
            line = group;
        }
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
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
        valuesNow.setText (linesOf (model->valuesAt (at), valuesNow.getWidth()).joinIntoString ("\n"), juce::dontSendNotification);
    }
    else
    {
        clock.setText ({}, juce::dontSendNotification);
        valuesNow.setText ({}, juce::dontSendNotification);
    }
}
