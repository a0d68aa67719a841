#pragma once

#include "StandaloneShell.h"

// "Save current state..." and "Load a saved state...": a state file holds the
// raw state blob. An error alert belongs to this object and closes with it,
// so no alert outlives the window and holder it reports on.
class StateFileDialogs
{
public:
    explicit StateFileDialogs (juce::StandalonePluginHolder& holderToUse);
    ~StateFileDialogs();

    void askUserToSaveState();
    void askUserToLoadState();

private:
    // Runs the callback only for a file the user chose, while this object lives.
    void chooseFile (const juce::String& title, int flags, std::function<void (const juce::File&)> onChosen);
    juce::File getLastFile() const;
    void rememberChosenFile (const juce::File& file);
    void showError (const juce::String& title, const juce::String& message);

    juce::StandalonePluginHolder& holder;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> alert;
    juce::WeakReference<StateFileDialogs>::Master masterReference;
    friend class juce::WeakReference<StateFileDialogs>;
};
