#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The sequence's text, editable, with the line of its first error marked.
// Keys held with Ctrl (but the editing ones: copy, paste, undo and the like)
// go to the window's own shortcuts first.
class SequenceEditor : public juce::CodeEditorComponent
{
public:
    explicit SequenceEditor (juce::CodeDocument& document);

    // The error's line, counted from 1; 0 for none.
    void markLine (int line);

    std::function<bool (const juce::KeyPress&)> onShortcut;

    bool keyPressed (const juce::KeyPress& key) override;
    void paintOverChildren (juce::Graphics& g) override;
    void editorViewportPositionChanged() override;

private:
    int markedLine = 0;
};
