#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The sequence's text, editable, with the lines of its mistakes marked.
// Keys held with Ctrl (but the editing ones: copy, paste, undo and the like)
// go to the window's own shortcuts first.
class SequenceEditor : public juce::CodeEditorComponent
{
public:
    explicit SequenceEditor (juce::CodeDocument& document);

    // The mistakes' lines, counted from 1; none for none.
    void markLines (std::vector<int> toMark);

    std::function<bool (const juce::KeyPress&)> onShortcut;

    bool keyPressed (const juce::KeyPress& key) override;
    void paintOverChildren (juce::Graphics& g) override;
    void editorViewportPositionChanged() override;

private:
    std::vector<int> markedLines;
};
