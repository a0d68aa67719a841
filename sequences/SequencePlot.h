#pragma once

#include "PlotModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The whole sequence over time in three strips (carriers, beats, levels),
// its points marked along the top and a playhead. The curves are drawn once
// into an image for each size and sequence; playing only moves the playhead,
// repainting the two narrow columns it leaves and enters.
class SequencePlot : public juce::Component
{
public:
    SequencePlot();

    // With no model, `emptyText` says why there is nothing to plot.
    void setModel (std::shared_ptr<const PlotModel> model, const juce::String& emptyText = {});
    void setPlayhead (double seconds);

    // A click or a drag asks to play from a time; the playhead follows the
    // mouse meanwhile.
    std::function<void (double seconds)> onSeek;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The area the time axis spans, in this component.
    juce::Rectangle<int> plotArea() const;

private:
    void drawCurves();
    double timeAt (int x) const;
    int xOf (double seconds) const;
    juce::Rectangle<int> playheadColumn (double seconds) const;

    std::shared_ptr<const PlotModel> model;
    juce::String emptyText;
    juce::Image curves;
    double playhead = 0.0;
    std::optional<double> dragging;
};
