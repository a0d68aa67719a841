#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FocusWhenShown;

// Choosing a file to open or to write. Windows gets its own dialog; elsewhere
// the framework's file browser, where a whole path typed into the name box
// and Enter choose that file at once (the browser alone only moves to its
// folder, and waits for a second Enter).
class FileDialog
{
public:
    using Chosen = std::function<void (const juce::File&)>;

    // `chosen` runs once the dialog has gone, while `owner` lives, with the
    // file chosen or none (cancelled); it may delete this object.
    FileDialog (const juce::String& title, bool saving, const juce::File& initial, const juce::String& patterns, juce::Component& owner, Chosen chosen);
    ~FileDialog();

private:
    std::unique_ptr<juce::FileChooser> nativeChooser;
    std::unique_ptr<juce::WildcardFileFilter> filter;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    std::unique_ptr<juce::FileChooserDialogBox> box;
    std::unique_ptr<FocusWhenShown> focusName; // the name box, with its text selected
};
