#include "MainWindow.h"

MainWindow::MainWindow (const juce::String& title, juce::PropertySet* settings)
    : StandaloneFilterWindow (title,
                              juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                              settings,
                              false,
                              {},
                              nullptr,
                              {},
                              false)
    , stateFiles (*pluginHolder)
{
}

juce::Component* MainWindow::findOptionsButton()
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == "Options")
            return button;
    return nullptr;
}

void MainWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (2, TRANS ("Save current state..."));
    menu.addItem (3, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (4, TRANS ("Reset to default state"));

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (findOptionsButton()),
                        juce::ModalCallbackFunction::forComponent (menuCallback, this));
}

void MainWindow::menuCallback (int result, MainWindow* window)
{
    // A result arriving after the window has gone finds no window.
    if (window != nullptr)
        window->handleOptionsMenuResult (result);
}

void MainWindow::handleOptionsMenuResult (int result)
{
    switch (result)
    {
        case 1: pluginHolder->showAudioSettingsDialog(); break;
        case 2: stateFiles.askUserToSaveState(); break;
        case 3: stateFiles.askUserToLoadState(); break;
        case 4: resetToDefaultState(); break;
        default: break;
    }
}
