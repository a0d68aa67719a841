#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// Colours for both kinds of sequence text: TOML (comments, [tables], keys,
// strings, numbers) and .sbg (comments, "name:" definitions, times and tone
// specifications). A line's mistakes are the reader's to find, not this.
class SequenceTokeniser : public juce::CodeTokeniser
{
public:
    enum Token
    {
        plain,
        comment,
        key,
        text,
        number,
        table
    };

    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
};
