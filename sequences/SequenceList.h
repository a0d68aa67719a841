#pragma once

#include "CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The side panel: the shipped sequences and the user's own, by title and
// length; a click opens one.
class SequenceList : public juce::Component, private juce::ListBoxModel
{
public:
    SequenceList();

    // Reads the folders again (after a save into one of them, say).
    void refresh();
    // Highlights the open file's row, or none when it is not listed.
    void showOpen (const juce::File& file);

    std::function<void (const juce::File&)> onOpen;

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    juce::String getTooltipForRow (int row) override;

    std::vector<command_line::Listed> known;
    juce::File open;
    juce::Label empty; // where sequences are looked for, while none are found
    juce::ListBox list { "sequences", this };
};
