#include "SequenceEditor.h"

#include "SequenceTokeniser.h"

namespace
{
// Stateless, so one serves every editor; it outlives them all.
SequenceTokeniser* tokeniser()
{
    static SequenceTokeniser shared;
    return &shared;
}
} // namespace

SequenceEditor::SequenceEditor (juce::CodeDocument& text) : juce::CodeEditorComponent (text, tokeniser())
{
    setTabSize (4, true);
    setLineNumbersShown (true);
    setColour (backgroundColourId, juce::Colour (0xff1b1f26));
    setColour (defaultTextColourId, juce::Colour (0xffdde3ea));
    setColour (lineNumberBackgroundId, juce::Colour (0xff15181d));
    setColour (lineNumberTextId, juce::Colour (0xff7d8794));
    setColour (highlightColourId, juce::Colour (0xff3a5a80));
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
}

void SequenceEditor::markLines (std::vector<int> toMark)
{
    if (toMark != markedLines)
    {
        markedLines = std::move (toMark);
        repaint();
    }
}

bool SequenceEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    const bool editing = mods.isCommandDown() && juce::String ("cvxzyaCVXZYA").containsChar (code);
    if (mods.isCommandDown() && ! editing && onShortcut && onShortcut (key))
        return true;
    return juce::CodeEditorComponent::keyPressed (key);
}

void SequenceEditor::paintOverChildren (juce::Graphics& g)
{
    juce::CodeEditorComponent::paintOverChildren (g);
    for (const auto line : markedLines)
    {
        if (line < 1 || line > getDocument().getNumLines() + 1)
            continue;
        const auto row = line - 1 - getFirstLineOnScreen();
        if (row < 0 || row >= getNumLinesOnScreen() + 1)
            continue;
        const auto y = getCharacterBounds (juce::CodeDocument::Position (getDocument(), line - 1, 0)).getY();
        g.setColour (juce::Colour (0x60ff3030));
        g.fillRect (0, y, getWidth(), (int) getLineHeight());
        g.setColour (juce::Colour (0xffff5050));
        g.fillRect (0, y, 4, (int) getLineHeight());
    }
}

void SequenceEditor::editorViewportPositionChanged()
{
    juce::CodeEditorComponent::editorViewportPositionChanged();
    if (! markedLines.empty())
        repaint();
}
