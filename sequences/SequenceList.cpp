#include "SequenceList.h"

SequenceList::SequenceList()
{
    list.setRowHeight (36);
    list.setWantsKeyboardFocus (false); // Home and space are the window's
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1b1f26));
    addAndMakeVisible (list);
    empty.setColour (juce::Label::textColourId, juce::Colour (0xff8a93a0));
    empty.setFont (12.0f);
    empty.setJustificationType (juce::Justification::topLeft);
    addChildComponent (empty);
    refresh();
}

void SequenceList::refresh()
{
    // Big files are read when opened, not on every scan: the list is read
    // on the message thread, at the start and after saves into its folders.
    known = command_line::knownSequences (64 * 1024);
    list.updateContent();
    showOpen (open);
    list.repaint();
    if (known.empty())
    {
        juce::String where = "No sequences found. They are looked for in:\n";
        for (const auto& folder : command_line::sequenceFolders())
            where << "\n"
                  << folder.getFullPathName() << "\n";
        where << "\nSave a sequence into the last of these to list it here.";
        empty.setText (where, juce::dontSendNotification);
    }
    empty.setVisible (known.empty());
}

void SequenceList::showOpen (const juce::File& file)
{
    open = file;
    for (size_t row = 0; row < known.size(); ++row)
        if (known[row].file == file)
        {
            list.selectRow ((int) row);
            return;
        }
    list.deselectAllRows();
}

void SequenceList::resized()
{
    list.setBounds (getLocalBounds().withTrimmedTop (24));
    empty.setBounds (getLocalBounds().withTrimmedTop (24).reduced (4));
}

void SequenceList::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15181d));
    g.setColour (juce::Colour (0xffb8c0cc));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText ("Sequences", 8, 0, getWidth() - 16, 24, juce::Justification::centredLeft);
}

int SequenceList::getNumRows()
{
    return (int) known.size();
}

void SequenceList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) known.size())
        return;
    const auto& item = known[(size_t) row];
    if (selected)
        g.fillAll (juce::Colour (0xff2c4a6e));
    const auto name = item.title.isNotEmpty() ? item.title : item.file.getFileNameWithoutExtension();
    g.setColour (item.problem.isEmpty() ? juce::Colour (0xffdde3ea) : juce::Colour (0xff8a8f96));
    g.setFont (14.0f);
    g.drawText (name, 8, 2, width - 16, height / 2, juce::Justification::bottomLeft, true);
    g.setColour (juce::Colour (0xff8a93a0));
    g.setFont (12.0f);
    const auto detail = item.problem.isNotEmpty() ? juce::String ("cannot be read")
                        : item.seconds > 0.0      ? sequence::formatTime (item.seconds)
                                                  : juce::String();
    g.drawText (item.file.getFileName() + (detail.isNotEmpty() ? "  -  " + detail : juce::String()), 8, height / 2, width - 16,
                height / 2 - 2, juce::Justification::topLeft, true);
}

void SequenceList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    returnKeyPressed (row);
}

void SequenceList::returnKeyPressed (int row)
{
    if (row >= 0 && row < (int) known.size() && onOpen)
        onOpen (known[(size_t) row].file);
}

juce::String SequenceList::getTooltipForRow (int row)
{
    if (row < 0 || row >= (int) known.size())
        return {};
    const auto& item = known[(size_t) row];
    return item.problem.isNotEmpty() ? item.problem : item.file.getFullPathName();
}
