#pragma once

#include "StateFileDialogs.h"

// The framework's standalone window, with the options menu opened against the
// "Options" button and state files handled by our own dialogs.
class MainWindow : public juce::StandaloneFilterWindow
{
public:
    MainWindow (const juce::String& title, juce::PropertySet* settings);

private:
    void buttonClicked (juce::Button*) override;
    static void menuCallback (int result, MainWindow* window);
    void handleOptionsMenuResult (int result);
    juce::Component* findOptionsButton();

    StateFileDialogs stateFiles;
};
