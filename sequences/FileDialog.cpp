#include "FileDialog.h"

#include "FocusWhenShown.h"

FileDialog::FileDialog (const juce::String& title, bool saving, const juce::File& initial, const juce::String& patterns, juce::Component& owner, Chosen chosen)
{
    const auto flags = (saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                               : juce::FileBrowserComponent::openMode) |
                       juce::FileBrowserComponent::canSelectFiles;
    auto whenChosen = [safe = juce::Component::SafePointer<juce::Component> (&owner), chosen] (const juce::File& file)
    {
        // Later, outside the dialog's own handling, which may then delete it.
        juce::MessageManager::callAsync ([safe, chosen, file]
                                         {
            if (safe != nullptr)
                chosen (file); });
    };

#if JUCE_WINDOWS
    nativeChooser = std::make_unique<juce::FileChooser> (title, initial, patterns, true);
    nativeChooser->launchAsync (flags, [whenChosen] (const juce::FileChooser& fc)
                                { whenChosen (fc.getResult()); });
#else
    filter = std::make_unique<juce::WildcardFileFilter> (patterns, "*", "files");
    browser = std::make_unique<juce::FileBrowserComponent> (flags, initial, filter.get(), nullptr);
    box = std::make_unique<juce::FileChooserDialogBox> (title, juce::String(), *browser, saving, browser->findColour (juce::AlertWindow::backgroundColourId));

    // The name box is the browser's one text editor.
    juce::TextEditor* nameBox = nullptr;
    for (auto* child : browser->getChildren())
        if (auto* name = dynamic_cast<juce::TextEditor*> (child))
        {
            nameBox = name;
            auto browserReturn = name->onReturnKey;
            name->onReturnKey = [name, browserReturn, b = browser.get()]
            {
                const bool wholePath = name->getText().containsChar (juce::File::getSeparatorChar());
                if (browserReturn)
                    browserReturn();
                if (const auto file = b->getSelectedFile (0); wholePath && file != juce::File() && ! file.isDirectory())
                    b->fileDoubleClicked (file); // as if chosen in the list: the dialog's OK, with its checks
            };
        }

    box->centreAroundComponent (owner.getTopLevelComponent(), 600, 500);
    box->setVisible (true);
    // The box may be gone by the time this runs (its owner closed it).
    box->enterModalState (true, juce::ModalCallbackFunction::create ([b = browser.get(), shown = juce::Component::SafePointer<juce::Component> (box.get()), whenChosen] (int result)
                                                                     {
        if (shown == nullptr)
        {
            whenChosen ({});
            return;
        }
        shown->setVisible (false);
        whenChosen (result != 0 ? b->getSelectedFile (0) : juce::File()); }),
                          false);
    // Typing goes to the name at once, and replaces it: a name or a whole
    // path. The focus can only be given once the dialog's window has it.
    if (nameBox != nullptr)
    {
        focusName = std::make_unique<FocusWhenShown> (*nameBox, [nameBox]
                                                      { nameBox->selectAll(); });
        // Escape in the name is the dialog's Cancel, as anywhere else in it.
        nameBox->onEscapeKey = [shown = juce::Component::SafePointer<juce::Component> (box.get())]
        {
            if (shown != nullptr)
                shown->exitModalState (0);
        };
    }
#endif
}

FileDialog::~FileDialog() = default;
