#include "StateFileDialogs.h"

StateFileDialogs::StateFileDialogs (juce::StandalonePluginHolder& holderToUse) : holder (holderToUse) {}

StateFileDialogs::~StateFileDialogs()
{
    masterReference.clear();
}

juce::File StateFileDialogs::getLastFile() const
{
    juce::File file;

    if (auto* settings = holder.settings.get())
        file = juce::File (settings->getValue ("lastStateFile"));

    if (file == juce::File())
        file = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    return file;
}

void StateFileDialogs::rememberChosenFile (const juce::File& file)
{
    if (auto* settings = holder.settings.get())
        settings->setValue ("lastStateFile", file.getFullPathName());
}

void StateFileDialogs::askUserToSaveState()
{
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"), getLastFile(), "*", true);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;

    chooser->launchAsync (flags, [self = juce::WeakReference<StateFileDialogs> (this)] (const juce::FileChooser& fc)
    {
        const auto file = fc.getResult();

        if (self == nullptr || file == juce::File())
            return;

        self->rememberChosenFile (file);

        juce::MemoryBlock data;
        if (auto* processor = self->holder.processor.get())
            processor->getStateInformation (data);

        if (! file.replaceWithData (data.getData(), data.getSize()))
            self->showError (TRANS ("Error whilst saving"), TRANS ("Couldn't write to the specified file!"));
    });
}

void StateFileDialogs::askUserToLoadState()
{
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), getLastFile(), "*", true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    chooser->launchAsync (flags, [self = juce::WeakReference<StateFileDialogs> (this)] (const juce::FileChooser& fc)
    {
        const auto file = fc.getResult();

        if (self == nullptr || file == juce::File())
            return;

        self->rememberChosenFile (file);

        juce::MemoryBlock data;

        if (! file.loadFileAsData (data))
        {
            self->showError (TRANS ("Error whilst loading"), TRANS ("Couldn't read from the specified file!"));
            return;
        }

        if (auto* processor = self->holder.processor.get())
            processor->setStateInformation (data.getData(), (int) data.getSize());
    });
}

void StateFileDialogs::showError (const juce::String& title, const juce::String& message)
{
    alert = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::WarningIcon);
    alert->addButton (TRANS ("OK"), 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));

    auto* shown = alert.get();
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([self = juce::WeakReference<StateFileDialogs> (this), shown] (int)
    {
        // Dismissed: drop it later, outside its own button's click handling.
        juce::MessageManager::callAsync ([self, shown]
        {
            if (self != nullptr && self->alert.get() == shown)
                self->alert.reset();
        });
    }), false);
}
