#include "StateFileDialogs.h"

namespace
{
// Written to a hidden file beside the target and moved over it only once every
// byte is on the disk: a full disk or any other write error leaves the previous
// file whole. (The framework's replaceWithData moves the new file over the old
// one without checking that its data was written.)
bool replaceWholeFile (const juce::File& file, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }
    return temp.getFile().getSize() == (juce::int64) data.getSize() && temp.overwriteTargetFileWithTemporary();
}
} // namespace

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

void StateFileDialogs::chooseFile (const juce::String& title, int flags, std::function<void (const juce::File&)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (title, getLastFile(), "*", true);

    chooser->launchAsync (flags, [self = juce::WeakReference<StateFileDialogs> (this), onChosen] (const juce::FileChooser& fc)
    {
        const auto file = fc.getResult();

        // A cancelled dialog changes nothing; a chosen file is remembered
        // before it is written or read.
        if (self == nullptr || file == juce::File())
            return;

        self->rememberChosenFile (file);
        onChosen (file);
    });
}

void StateFileDialogs::askUserToSaveState()
{
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;

    chooseFile (TRANS ("Save current state"), flags, [this] (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (auto* processor = holder.processor.get())
            processor->getStateInformation (data);

        if (! replaceWholeFile (file, data))
            showError (TRANS ("Error whilst saving"), TRANS ("Couldn't write to the specified file!"));
    });
}

void StateFileDialogs::askUserToLoadState()
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    chooseFile (TRANS ("Load a saved state"), flags, [this] (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data))
        {
            showError (TRANS ("Error whilst loading"), TRANS ("Couldn't read from the specified file!"));
            return;
        }

        if (auto* processor = holder.processor.get())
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
