/*
 * Keeps a copy of the mistakes last given to show() and serves them to the list box as its model,
 * hiding the whole component when there are none.
 */
#include "MistakeList.h"

MistakeList::MistakeList()
{
    list.setRowHeight (rowHeight);
    list.setWantsKeyboardFocus (false); // the keys are the window's and the text's
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1f1618));
    list.setOutlineThickness (0);
    addAndMakeVisible (list);
}

void MistakeList::show (const SequenceDocument::Mistakes& mistakes)
{
    shown = mistakes.list;
    complete = mistakes.complete;
    // The list asks for the row count here, so the new mistakes have to be in place first.
    list.updateContent();
    list.deselectAllRows();
    list.repaint();
    setVisible (! shown.empty());
}

int MistakeList::preferredHeight() const
{
    // Two mistakes take 44 pixels and ten take 84, the rest being scrolled to; the 4 is the margin
    // resized() leaves above and below.
    return shown.empty() ? 0 : rowHeight * juce::jmin ((int) shown.size(), mostRowsShown) + 4;
}

void MistakeList::resized()
{
    list.setBounds (getLocalBounds().reduced (0, 2));
}

void MistakeList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may also ask for rows beyond the last one.
    if (row < 0 || row >= (int) shown.size())
        return;
    if (selected)
        g.fillAll (juce::Colour (0xff3a2226));
    g.setColour (juce::Colour (0xffff8a8a));
    g.setFont (13.0f);
    // "2 of 3"; "2 of 3+" where there may be more than were looked for.
    const auto counted = shown.size() > 1 || ! complete ? juce::String (row + 1) + " of " + juce::String (shown.size()) + (complete ? "" : "+") + "   " : juce::String();
    g.drawText (counted + placeOf (shown[(size_t) row]), 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void MistakeList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row >= 0 && row < (int) shown.size() && onChosen)
        onChosen (shown[(size_t) row]);
}
