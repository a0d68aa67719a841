#pragma once

#include "SequenceDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Every mistake the text was found to have, a row each, under the text; a
// click on one takes the text's caret to it.
class MistakeList : public juce::Component,
                    private juce::ListBoxModel
{
public:
    MistakeList();

    void show (const SequenceDocument::Mistakes& mistakes);
    int preferredHeight() const; // 0 when there are none
    std::function<void (const sequence::Error&)> onChosen;

    void resized() override;

private:
    int getNumRows() override { return (int) shown.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    static constexpr int rowHeight = 20, mostRowsShown = 4;
    juce::ListBox list { {}, this };
    std::vector<sequence::Error> shown;
    bool complete = true; // all the text's mistakes, or only the first found
};
