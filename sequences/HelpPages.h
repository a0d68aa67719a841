#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The manual's pages the Help menu shows, built into the program so that
// they are there wherever it is installed: the README's parts on sequence
// files and on this window, and the page on .sbg files, as plain text.
namespace help
{
struct Page
{
    juce::String title; // as the Help menu lists it
    juce::String text;
};

const std::vector<Page>& pages();

// Markdown as a reader takes it in plain text: headings underlined, no
// pictures, links as their words, no markup characters.
juce::String plainText (const juce::String& markdown);
} // namespace help

// A window showing one of the pages, chosen from the list at its top.
class HelpWindow : public juce::DocumentWindow
{
public:
    explicit HelpWindow (int page);
    void showPage (int page);
    void closeButtonPressed() override { setVisible (false); }

private:
    class Content;
    Content* content = nullptr; // owned by the window
};
