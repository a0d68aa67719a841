#pragma once

#include "LivePlayback.h"
#include "PlotModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Play and pause, the time, and every curve's value at the playhead, above
// the plot. The playing itself is the LivePlayback's; this shows it.
class TransportBar : public juce::Component
{
public:
    explicit TransportBar (LivePlayback& playback);

    // The plot being played (none while nothing can play).
    void setModel (std::shared_ptr<const PlotModel> model);
    void update(); // the button, the time and the values, as they are now
    std::function<void()> onPlay, onStop;
    // The listening level, in dB (never applied to exports).
    std::function<void (float)> onLevel;
    void setLevel (float decibels) { level.setValue (decibels, juce::dontSendNotification); }

    // How tall the bar is at this width: the values go on a line of their
    // own when they do not fit beside the rest.
    int heightFor (int width) const;

    void resized() override;

private:
    static constexpr int rowHeight = 34, lineHeight = 15, mostLinesBelow = 4, minimumValuesWidth = 280;
    static int levelWidth (int width) { return width >= 900 ? 180 : 120; }
    int clockWidth() const;
    int besideWidth (int width) const; // the room for the values beside the rest
    bool valuesBeside (int width) const;
    // The values in lines that fit `width`.
    juce::StringArray linesOf (const juce::String& values, int width) const;

    LivePlayback& playback;
    std::shared_ptr<const PlotModel> model;
    juce::TextButton playButton { "Play" }, stopButton { "Stop" };
    juce::Label clock, valuesNow;
    juce::String sampleValues;
    juce::Slider level { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
};
