#include "SequencesWindow.h"

#include "Devices.h"
#include "SafeXml.h"
#include "SettingsFile.h"

namespace
{
constexpr int maxRecent = 10;
constexpr int timerHz = 20;
constexpr int checkDelayTicks = 3; // text is checked 150 ms after the last key
// What Ctrl+N starts from: a sequence that plays, saying what each line does.
const char* const newSequenceText = R"(# A new sequence. Everything after a # is a comment.
title = "Untitled"
duration = "20:00"       # how long it plays, as m:ss or h:mm:ss

[start]                  # the pair of tones at 0:00
carrier = 200            # Hz, the pitch heard between the ears
beat = 10                # Hz, how far apart the left and right tones are
tone = -20               # dB, the tones' level

[[point]]                # by this time the values have glided here
at = "15:00"
beat = 4

[[point]]
at = "20:00"
tone = -60
)";

const juce::Colour errorColour (0xffff6b6b), messageColour (0xffb8c0cc);

juce::File userSequences()
{
    return command_line::sequenceFolders().getLast();
}
} // namespace

SequencesPanel::SequencesPanel (juce::AudioDeviceManager& d, SettingsFile& s)
    : devices (d)
    , settings (s)
    , playback (d)
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (menuBar);
    addAndMakeVisible (list);
    list.onOpen = [this] (const juce::File& f)
    {
        grabKeyboardFocus(); // the keys are the window's, not the list's
        whenEditsAreSafe ([this, f]
                          { openFile (f); });
    };

    title.setFont (juce::Font (20.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, juce::Colour (0xffeef2f6));
    description.setFont (13.0f);
    description.setColour (juce::Label::textColourId, messageColour);
    description.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (title);
    addAndMakeVisible (description);

    addAndMakeVisible (plot);
    plot.onSeek = [this] (double seconds)
    {
        playback.seekTo (seconds);
        updateTransport();
    };

    transport.onPlay = [this]
    { perform (playCommand); };
    transport.onStop = [this]
    { perform (stopCommand); };
    // The listening level is kept between sessions; exports never hear it.
    const auto listeningLevel = (float) juce::jlimit (-60.0, 0.0, settings.getDoubleValue ("listeningLevel", 0.0));
    transport.setLevel (listeningLevel);
    playback.setListeningLevel (listeningLevel);
    transport.onLevel = [this] (float decibels)
    {
        playback.setListeningLevel (decibels);
        settings.setValue ("listeningLevel", decibels);
    };
    addAndMakeVisible (transport);

    editor.onShortcut = [this] (const juce::KeyPress& key)
    { return shortcut (key); };
    addAndMakeVisible (editor);
    document.text.addListener (this);
    addChildComponent (mistakeList);
    mistakeList.onChosen = [this] (const sequence::Error& mistake)
    {
        const juce::CodeDocument::Position at (document.text, mistake.line - 1, juce::jmax (0, mistake.column - 1));
        editor.moveCaretTo (at, false);
        editor.scrollToKeepCaretOnScreen();
        editor.grabKeyboardFocus();
    };

    status.setColour (juce::Label::textColourId, messageColour);
    addAndMakeVisible (status);
    caret.setColour (juce::Label::textColourId, messageColour);
    caret.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (caret);
    addChildComponent (exportBar);
    cancelExport.onClick = [this]
    {
        if (exporting != nullptr)
            exporting->cancel();
    };
    addChildComponent (cancelExport);

    verticalLayout.setItemLayout (0, 120, -1.0, -0.6); // the plot
    verticalLayout.setItemLayout (1, 6, 6, 6);         // the divider
    verticalLayout.setItemLayout (2, 80, -1.0, -0.4);  // the text
    divider = std::make_unique<juce::StretchableLayoutResizerBar> (&verticalLayout, 1, false);
    addAndMakeVisible (*divider);

    playback.onProblem = [this] (const juce::String& message)
    { showMessage ("Cannot play: " + message, true); };
    playback.onStopped = [this] (const juce::String& message)
    { showMessage (message, true); };
    playback.onStateChange = [this]
    { updateTransport(); };

    // Another copy of the program keeps its recent files too: both lists are kept.
    // The settings are saved once more after the window has gone: the merge
    // holds nothing of the window's.
    // The list on the disk is the base: what this copy opened since its last
    // save goes in front, and a list another copy cleared stays cleared.
    settings.beforeSave = [recent = recentSinceSave] (juce::StringPairArray& ours, const juce::StringPairArray& onDisk)
    {
        if (! std::exchange (recent->cleared, false))
            ours.set ("recentFiles", mergedRecent (recent->opened.joinIntoString ("\n"), onDisk["recentFiles"]).joinIntoString ("\n"));
        recent->opened.clear();
    };

    setSize (juce::jlimit (640, 8192, settings.getIntValue ("windowWidth", 1100)), juce::jlimit (480, 8192, settings.getIntValue ("windowHeight", 720)));
    updateTransport();
    updateTitle();
    startTimerHz (timerHz);
}

SequencesPanel::~SequencesPanel()
{
    document.text.removeListener (this);
    exporting.reset();
    closeDialogs();
    if (audioSettings != nullptr)
        delete audioSettings.getComponent();
}

void SequencesPanel::saveWindowSize (juce::Rectangle<int> bounds)
{
    settings.setValue ("windowWidth", bounds.getWidth());
    settings.setValue ("windowHeight", bounds.getHeight());
}

void SequencesPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101216));
}

void SequencesPanel::resized()
{
    auto area = getLocalBounds();
    menuBar.setBounds (area.removeFromTop (24));
    list.setBounds (area.removeFromLeft (juce::jlimit (160, 280, getWidth() / 5)));
    area.reduce (10, 6);

    auto bottom = area.removeFromBottom (26);
    if (exportBar.isVisible())
    {
        cancelExport.setBounds (bottom.removeFromRight (80).reduced (2));
        exportBar.setBounds (bottom.removeFromRight (260).reduced (2));
    }
    caret.setBounds (bottom.removeFromRight (110));
    status.setBounds (bottom);
    mistakeList.setBounds (area.removeFromBottom (mistakeList.preferredHeight()));

    title.setBounds (area.removeFromTop (28));
    description.setBounds (area.removeFromTop (description.getText().isEmpty() ? 0 : 36));
    transport.setBounds (area.removeFromTop (transport.heightFor (area.getWidth())));

    juce::Component* parts[] { &plot, divider.get(), &editor };
    verticalLayout.layOutComponents (parts, 3, area.getX(), area.getY(), area.getWidth(), area.getHeight(), true, true);
}

// ---- opening and checking -------------------------------------------------

bool SequencesPanel::openFile (const juce::File& toOpen)
{
    juce::String text;
    if (auto problem = SequenceDocument::read (toOpen, text))
    {
        showMessage ("Cannot open " + toOpen.getFileName() + ": " + *problem, true);
        return false;
    }

    // Any text opens, a mistake and all, to be mended here; only a good
    // sequence plays and exports.
    loading = true;
    document.take (toOpen, text);
    loading = false;
    document.check();
    editor.moveCaretToTop (false);
    playback.pause(); // another sequence starts stopped, at its start
    if (document.sequence())
    {
        playback.setSequence (*document.sequence(), toOpen, document.model()->seconds);
        playback.seekTo (0.0);
    }
    else
        playback.clearSequence();
    show();
    addRecent (toOpen);
    settings.setValue ("lastFolder", toOpen.getParentDirectory().getFullPathName());
    list.showOpen (toOpen);
    if (const auto& mistake = document.mistake())
    {
        showMistakes();
        showMessage ("Opened " + toOpen.getFullPathName() + "; " + placeOf (*mistake), true);
        showingTextError = true;
    }
    else
    {
        showMistakes();
        showingTextError = false;
        showMessage ("Opened " + toOpen.getFullPathName(), false);
    }
    updateTitle();
    return true;
}

void SequencesPanel::show()
{
    const auto* shown = document.sequence() ? &*document.sequence() : nullptr;
    title.setText (shown != nullptr && shown->title.isNotEmpty() ? shown->title : document.place().getFileNameWithoutExtension(), juce::dontSendNotification);
    description.setText (shown != nullptr ? shown->description : juce::String(), juce::dontSendNotification);
    plot.setModel (document.model(), document.mistake() ? juce::String ("Nothing to plot until the text's mistakes are mended") : juce::String());
    transport.setModel (document.model());
    resized();
    updateTransport();
}

void SequencesPanel::showMistakes()
{
    std::vector<int> lines;
    for (const auto& mistake : document.mistakes().list)
        lines.push_back (mistake.line);
    editor.markLines (std::move (lines));
    const auto height = mistakeList.preferredHeight();
    mistakeList.show (document.mistakes());
    if (mistakeList.preferredHeight() != height)
        resized();
}

void SequencesPanel::textChanged()
{
    if (loading)
        return;
    ticks = 0;
    document.textChanged();
    updateTitle();
}

void SequencesPanel::checkText()
{
    const bool soundChanged = document.check();
    if (const auto& mistake = document.mistake())
    {
        showMistakes();
        showMessage (placeOf (*mistake), true);
        showingTextError = true;
        return;
    }
    showMistakes();
    // An edit that changes nothing that sounds (a comment, spacing) leaves
    // the playing alone; any other starts it again from where it is.
    if (soundChanged || playback.length() <= 0.0)
        playback.setSequence (*document.sequence(), document.place(), document.model()->seconds);
    show();
    updateTitle();
    if (std::exchange (showingTextError, false))
        showMessage ("", false); // other messages (a failed save, say) stay
}

// ---- saving ---------------------------------------------------------------

bool SequencesPanel::save (const juce::File& target)
{
    checkNow();
    if (auto problem = document.save (target))
    {
        showMessage ("Not saved: " + *problem + "; the file is as it was and your edits are still here", true);
        return false;
    }
    addRecent (target);
    settings.setValue ("lastFolder", target.getParentDirectory().getFullPathName());
    if (! document.isChecked())
        checkText(); // again, as the kind its new name says
    if (const auto& mistake = document.mistake())
    {
        showMessage ("Saved " + target.getFullPathName() + "; " + (mistake->line > 0 ? "line " + juce::String (mistake->line) + " still has a mistake" : "it still has a mistake: " + mistake->message), true);
        showingTextError = true;
    }
    else
        showMessage ("Saved " + target.getFullPathName(), false);
    if (command_line::sequenceFolders().contains (target.getParentDirectory()))
        list.refresh();
    list.showOpen (target);
    updateTitle();
    return true;
}

bool SequencesPanel::isUsersFolder (const juce::File& folder)
{
    // The shipped sequences are the program's, whatever the folder allows.
    return SequenceDocument::realFile (folder) != SequenceDocument::realFile (command_line::sequenceFolders().getFirst()) && folder.hasWriteAccess();
}

void SequencesPanel::saveToFile()
{
    // A shipped sequence is saved as the user's own copy.
    if (document.file() == juce::File() || ! isUsersFolder (document.file().getParentDirectory()))
    {
        saveAs();
        return;
    }
    whenDiskIsSeen ([this]
                    { save (document.file()); });
}

void SequencesPanel::checkNow()
{
    if (! document.isChecked())
        checkText();
}

void SequencesPanel::windowActivated()
{
    if (question == nullptr && fileDialog == nullptr)
        whenDiskIsSeen ({});
}

void SequencesPanel::whenDiskIsSeen (std::function<void()> then)
{
    if (! document.changedOnDisk())
    {
        if (then)
            then();
        return;
    }
    const auto changed = document.file();
    // Keeping the window's text is the default (Return): reloading throws
    // the window's text away, so it is only ever chosen.
    ask (
        "Changed on disk", changed.getFileName() + " was changed on the disk by another program since this window read or saved it.", { "Keep This Text", "Reload" }, [this, changed, then] (int answer)
        {
        if (document.file() != changed)
            return;
        if (answer == 2)
        {
            openFile (changed);
            return;
        }
        // Kept (or cancelled): not asked again until the next change, and
        // the window's text, no longer the disk's, counts as unsaved.
        document.keepOverDisk();
        updateTitle();
        if (answer == 1 && then)
            then(); },
        true);
}

void SequencesPanel::saveAs (std::function<void()> afterSaving)
{
    auto folder = lastFolder();
    if (! isUsersFolder (folder))
        folder = userSequences(), folder.createDirectory();
    const auto initial = folder.getChildFile (document.file() != juce::File() ? document.file().getFileName() : juce::String ("untitled.toml"));
    chooseFile ("Save As", true, initial, [this, afterSaving] (const juce::File& chosen)
                {
        if (save (chosen) && afterSaving)
            afterSaving(); });
}

void SequencesPanel::ask (const juce::String& heading, const juce::String& text, const juce::StringArray& buttons, std::function<void (int)> answered, bool tellCancel)
{
    // No icon: the look's large one sits under the heading.
    auto window = std::make_unique<juce::AlertWindow> (heading, text, juce::MessageBoxIconType::NoIcon);
    for (int i = 0; i < buttons.size(); ++i)
        window->addButton (buttons[i], i + 1, i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    ask (std::move (window), [answered, tellCancel] (int answer, juce::AlertWindow&)
         {
        if (answer > 0 || tellCancel)
            answered (answer); });
}

void SequencesPanel::ask (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> answered)
{
    // One question at a time: a second request (another quit, say) leaves
    // the first one up, in front.
    if (question != nullptr)
    {
        question->toFront (true);
        return;
    }
    question = std::move (window);
    // By number, not address: a question closed unanswered (by a quit) and
    // the next one asked can share an address.
    const auto asked = ++questionsAsked;
    question->enterModalState (true, juce::ModalCallbackFunction::create ([safe = SafePointer<SequencesPanel> (this), asked, answered] (int answer)
                                                                          {
        // Later, outside the alert's own button handling, which deleting it would cut short.
        juce::MessageManager::callAsync ([safe, asked, answered, answer]
        {
            if (safe == nullptr || safe->question == nullptr || safe->questionsAsked != asked)
                return;
            // Gone from the screen, but kept through the answer, which may
            // read it and may ask another question.
            const auto answeredWindow = std::move (safe->question);
            answeredWindow->setVisible (false);
            answered (answer, *answeredWindow);
        }); }),
                               false);
}

void SequencesPanel::whenEditsAreSafe (std::function<void()> then)
{
    if (! document.isEdited())
    {
        then();
        return;
    }
    ask ("Unsaved changes", "Save the changes to " + document.place().getFileName() + " first?", { "Save", "Don't Save" }, [this, then] (int answer)
         {
        if (answer == 2)
            then();
        else if (document.file() == juce::File())
            saveAs (then);
        else
            whenDiskIsSeen ([this, then]
            {
                if (save (document.file()))
                    then();
            }); });
}

void SequencesPanel::closeDialogs()
{
    ++dialogs; // its late answer is ignored
    fileDialog.reset();
    // Export's options are a dialog too; the other questions stay.
    if (dynamic_cast<ExportOptionsWindow*> (question.get()) != nullptr)
        question.reset();
}

void SequencesPanel::whenQuitIsSafe (std::function<void()> then)
{
    whenEditsAreSafe ([this, then]
                      {
        if (exporting == nullptr)
        {
            then();
            return;
        }
        ask ("Export running", "An export is running. Stop it, leaving no file, and quit?", { "Stop and Quit" }, [this, then] (int)
        {
            exporting.reset(); // cancels, waits, and leaves no file
            then();
        }); });
}

// ---- files chosen ---------------------------------------------------------

juce::File SequencesPanel::lastFolder() const
{
    const juce::File remembered (juce::File::isAbsolutePath (settings.getValue ("lastFolder")) ? settings.getValue ("lastFolder") : juce::String());
    if (remembered != juce::File() && remembered.isDirectory())
        return remembered;
    userSequences().createDirectory();
    return userSequences().isDirectory() ? userSequences() : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void SequencesPanel::chooseFile (const juce::String& dialogTitle, bool saving, const juce::File& initial, std::function<void (const juce::File&)> chosen)
{
    if (fileDialog != nullptr)
        return; // one dialog at a time
    const auto generation = ++dialogs;
    fileDialog = std::make_unique<FileDialog> (dialogTitle, saving, initial, saving ? "*" : "*.toml;*.sbg", *this, [this, chosen, generation] (const juce::File& result)
                                               {
        if (generation != dialogs)
            return;
        fileDialog.reset();
        if (result != juce::File())
            chosen (result); });
}

void SequencesPanel::startNew()
{
    whenEditsAreSafe ([this]
                      {
        loading = true;
        document.startNew (newSequenceText);
        loading = false;
        playback.clearSequence();
        checkText();
        list.showOpen ({});
        editor.moveCaretTo (juce::CodeDocument::Position (document.text, 0, 0), false);
        editor.scrollToLine (0);
        showMessage ("A new sequence: edit it, then save it (Ctrl+S)", false);
        updateTitle(); });
}

void SequencesPanel::seekBy (double seconds)
{
    if (! document.sequence())
        return;
    playback.seekTo (playback.position() + seconds);
    updateTransport();
}

void SequencesPanel::open()
{
    whenEditsAreSafe ([this]
                      { chooseFile ("Open", false, lastFolder(), [this] (const juce::File& chosen)
                                    { openFile (chosen); }); });
}

juce::StringArray SequencesPanel::mergedRecent (const juce::String& first, const juce::String& then)
{
    // Ten absolute paths at most, whatever the settings file holds.
    juce::StringArray recent;
    for (const auto* text : { &first, &then })
        for (const auto& line : juce::StringArray::fromLines (*text))
            if (recent.size() < maxRecent && line.length() < 4096 && juce::File::isAbsolutePath (line) && ! recent.contains (line))
                recent.add (line);
    return recent;
}

juce::StringArray SequencesPanel::recentFiles() const
{
    return mergedRecent (settings.getValue ("recentFiles"), {});
}

void SequencesPanel::addRecent (const juce::File& added)
{
    auto recent = recentFiles();
    recent.removeString (added.getFullPathName());
    recent.insert (0, added.getFullPathName());
    while (recent.size() > maxRecent)
        recent.remove (maxRecent);
    settings.setValue ("recentFiles", recent.joinIntoString ("\n"));
    recentSinceSave->opened.removeString (added.getFullPathName());
    recentSinceSave->opened.insert (0, added.getFullPathName());
    menuItemsChanged();
}

// ---- export ---------------------------------------------------------------

void SequencesPanel::startExport()
{
    if (exporting != nullptr)
    {
        showMessage ("An export is running: wait for it, or Cancel it", true);
        return;
    }
    checkNow();
    if (! document.isGood())
    {
        if (const auto& mistake = document.mistake())
            showMessage ("Nothing to export: the text has a mistake at " + placeOf (*mistake), true);
        else
            showMessage ("Nothing to export: open a sequence first", true);
        return;
    }
    ask (std::make_unique<ExportOptionsWindow> (ExportOptions::load (settings)), [this] (int answer, juce::AlertWindow& window)
         {
        // The file dialog once the options' window is gone: it takes the
        // keyboard focus with it as it goes.
        if (answer == 1)
            juce::MessageManager::callAsync ([safe = SafePointer<SequencesPanel> (this), options = static_cast<ExportOptionsWindow&> (window).chosen()]
                                             {
                if (safe != nullptr)
                    safe->exportTo (options); }); });
}

void SequencesPanel::exportTo (const ExportOptions& options)
{
    options.save (settings);
    auto folder = lastFolder();
    if (! isUsersFolder (folder))
        folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).isDirectory() ? juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                                                                                               : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto* shown = document.sequence() ? &*document.sequence() : nullptr;
    const auto initial = options.fileFor (folder, shown != nullptr && shown->title.isNotEmpty() ? shown->title : document.place().getFileNameWithoutExtension());
    chooseFile ("Export", true, initial, [this, options] (const juce::File& named)
                {
        if (exporting != nullptr || ! document.sequence())
            return;
        auto chosen = named;
        const auto used = options.forFile (chosen);
        used.save (settings);
        settings.setValue ("lastFolder", chosen.getParentDirectory().getFullPathName());
        // The dialog asked about replacing the name as typed; the format's
        // extension, added to it, can name another file that is there.
        if (chosen != named && chosen.existsAsFile())
            ask ("Replace file", chosen.getFileName() + " is already in " + chosen.getParentDirectory().getFullPathName() + ". Replace it?", { "Replace" }, [this, chosen, used] (int)
                 { startExportJob (chosen, used); });
        else
            startExportJob (chosen, used); });
}

void SequencesPanel::startExportJob (const juce::File& target, const ExportOptions& options)
{
    if (exporting != nullptr || ! document.sequence())
        return;
    try
    {
        exporting = std::make_unique<ExportJob> (*document.sequence(), document.place(), target, options);
    }
    catch (const command_line::Failure& failure)
    {
        showMessage ("Export failed: " + failure.message, true);
        return;
    }
    exportProgress = 0.0;
    exportBar.setVisible (true);
    cancelExport.setVisible (true);
    showMessage ("Exporting to " + target.getFullPathName(), false);
    resized();
}

// ---- the device -----------------------------------------------------------

void SequencesPanel::showAudioSettings()
{
    if (audioSettings != nullptr)
    {
        audioSettings->toFront (true);
        return;
    }
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (devices, 0, 0, 2, 2, false, false, true, false);
    selector->setSize (500, 400);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = juce::Colour (0xff1b1f26);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    audioSettings = options.launchAsync();
}

void SequencesPanel::showHelp (int page)
{
    if (helpWindow == nullptr)
    {
        helpWindow = std::make_unique<HelpWindow> (page);
        auto width = helpWindow->getWidth(), height = helpWindow->getHeight();
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            width = juce::jmin (width, display->userArea.getWidth() - 40), height = juce::jmin (height, display->userArea.getHeight() - 60);
        helpWindow->centreAroundComponent (this, width, height);
    }
    else
        helpWindow->showPage (page);
    helpWindow->setVisible (true);
    helpWindow->toFront (true);
}

// ---- keys, menus and the transport ----------------------------------------

bool SequencesPanel::shortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (! mods.isCommandDown())
        return false;
    if (code == 'o')
        perform (openCommand);
    else if (code == 'n')
        perform (newCommand);
    else if (code == 's')
        perform (mods.isShiftDown() ? saveAsCommand : saveCommand);
    else if (code == 'e')
        perform (exportCommand);
    else if (code == 'q')
        perform (quitCommand);
    else if (key.getKeyCode() == juce::KeyPress::spaceKey) // in the text, where space is a space
        perform (playCommand);
    else
        return false;
    return true;
}

bool SequencesPanel::keyPressed (const juce::KeyPress& key)
{
    if (shortcut (key))
        return true;
    const auto mods = key.getModifiers();
    if ((key.getKeyCode() == juce::KeyPress::leftKey || key.getKeyCode() == juce::KeyPress::rightKey) && ! mods.isCommandDown() && ! mods.isAltDown())
    {
        seekBy ((key.getKeyCode() == juce::KeyPress::leftKey ? -1.0 : 1.0) * (mods.isShiftDown() ? 5.0 : 30.0));
        return true;
    }
    if (mods.isAnyModifierKeyDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::F1Key)
        showHelp (0);
    else if (key.getKeyCode() == juce::KeyPress::spaceKey)
        perform (playCommand);
    else if (key.getKeyCode() == juce::KeyPress::homeKey)
        perform (startCommand);
    else
        return false;
    return true;
}

void SequencesPanel::perform (int command)
{
    switch (command)
    {
        case openCommand:
            open();
            break;
        case newCommand:
            startNew();
            break;
        case stopCommand:
            playback.pause();
            playback.seekTo (0.0);
            updateTransport();
            break;
        case saveCommand:
            saveToFile();
            break;
        case saveAsCommand:
            saveAs();
            break;
        case exportCommand:
            startExport();
            break;
        case quitCommand:
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
            break;
        case playCommand:
            checkNow();
            if (document.sequence())
                playback.togglePlaying();
            updateTransport();
            break;
        case startCommand:
            playback.seekTo (0.0);
            updateTransport();
            break;
        case audioSettingsCommand:
            showAudioSettings();
            break;
        case clearRecentCommand:
            recentSinceSave->opened.clear();
            recentSinceSave->cleared = true;
            settings.setValue ("recentFiles", juce::String());
            menuItemsChanged();
            break;
        default:
            if (command >= helpBase && command < helpBase + (int) help::pages().size())
                showHelp (command - helpBase);
            else if (command >= recentBase && command < recentBase + maxRecent)
            {
                const juce::File chosen (recentFiles()[command - recentBase]);
                whenEditsAreSafe ([this, chosen]
                                  { openFile (chosen); });
            }
    }
}

juce::StringArray SequencesPanel::getMenuBarNames()
{
    return { "File", "Play", "Options", "Help" };
}

juce::PopupMenu SequencesPanel::getMenuForIndex (int index, const juce::String&)
{
    juce::PopupMenu menu;
    auto item = [&] (int id, const juce::String& text, const juce::String& keys, bool enabled = true)
    {
        juce::PopupMenu::Item entry (text);
        entry.itemID = id;
        entry.isEnabled = enabled;
        entry.shortcutKeyDescription = keys;
        menu.addItem (entry);
    };
    if (index == 0)
    {
        item (newCommand, "New", "Ctrl+N");
        item (openCommand, "Open...", "Ctrl+O");
        juce::PopupMenu recent;
        const auto files = recentFiles();
        for (int i = 0; i < files.size(); ++i)
            recent.addItem (recentBase + i, files[i]);
        if (! files.isEmpty())
            recent.addSeparator(), recent.addItem (clearRecentCommand, "Clear the list");
        menu.addSubMenu ("Open Recent", recent, ! files.isEmpty());
        menu.addSeparator();
        item (saveCommand, "Save", "Ctrl+S", document.sequence().has_value() || document.text.getNumCharacters() > 0);
        item (saveAsCommand, "Save As...", "Ctrl+Shift+S", document.text.getNumCharacters() > 0);
        item (exportCommand, "Export...", "Ctrl+E", document.isGood() || (! document.isChecked() && document.sequence().has_value()));
        menu.addSeparator();
        item (quitCommand, "Quit", "Ctrl+Q");
    }
    else if (index == 1)
    {
        item (playCommand, playback.isPlaying() ? "Pause" : "Play", "Space", document.sequence().has_value());
        item (stopCommand, "Stop", {}, document.sequence().has_value());
        item (startCommand, "Go to the Start", "Home", document.sequence().has_value());
    }
    else if (index == 2)
        item (audioSettingsCommand, "Audio Settings...", {});
    else
        for (size_t page = 0; page < help::pages().size(); ++page)
        {
            if (page + 1 == help::pages().size())
                menu.addSeparator(); // About, after the manual's pages
            item (helpBase + (int) page, help::pages()[page].title, page == 0 ? "F1" : juce::String());
        }
    return menu;
}

void SequencesPanel::menuItemSelected (int id, int)
{
    perform (id);
}

bool SequencesPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1;
}

void SequencesPanel::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.size() == 1)
        whenEditsAreSafe ([this, dropped = juce::File (files[0])]
                          { openFile (dropped); });
}

bool SequencesPanel::showsError() const
{
    return status.getText().isNotEmpty() && status.findColour (juce::Label::textColourId) == errorColour;
}

void SequencesPanel::showMessage (const juce::String& text, bool isError)
{
    status.setColour (juce::Label::textColourId, isError ? errorColour : messageColour);
    status.setText (text, juce::dontSendNotification);
}

void SequencesPanel::updateTitle()
{
    const auto& file = document.file();
    juce::String name = file != juce::File() ? file.getFileName() : juce::String ("untitled");
    if (document.isEdited())
        name << " (edited)";
    if (onTitleChange)
        onTitleChange (document.sequence() || file != juce::File() ? name + " - Orvantel Sequences" : juce::String ("Orvantel Sequences"));
}

void SequencesPanel::updateTransport()
{
    plot.setPlayhead (playback.position());
    transport.update();
}

void SequencesPanel::timerCallback()
{
    const auto at = editor.getCaretPos();
    caret.setText ("Ln " + juce::String (at.getLineNumber() + 1) + ", Col " + juce::String (at.getIndexInLine() + 1), juce::dontSendNotification);
    if (++ticks == checkDelayTicks && ! document.isChecked())
        checkText();
    // The playhead moves at 20 Hz, the time and values (tenths of a second) at 10 Hz.
    if (playback.isPlaying() && ticks % 2 == 0)
        updateTransport();
    else if (playback.isPlaying())
        plot.setPlayhead (playback.position());
    if (exporting != nullptr)
    {
        exportProgress = exporting->progress();
        if (exporting->isDone())
        {
            showMessage (exporting->outcome(), ! exporting->succeeded());
            exporting.reset();
            exportBar.setVisible (false);
            cancelExport.setVisible (false);
            resized();
        }
    }
}

// ---- the window -----------------------------------------------------------

SequencesWindow::SequencesWindow (juce::AudioDeviceManager& devices, SettingsFile& settings)
    : juce::DocumentWindow ("Orvantel Sequences", juce::Colour (0xff101216), juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    content = new SequencesPanel (devices, settings);
    content->onTitleChange = [this] (const juce::String& text)
    { setName (text); };
    setContentOwned (content, true);
    setResizable (true, true);
    setResizeLimits (640, 480, 8192, 8192);
    // The size kept from last time, within the screen this time.
    auto width = getWidth(), height = getHeight();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        width = juce::jmin (width, display->userArea.getWidth()), height = juce::jmin (height, display->userArea.getHeight());
    centreWithSize (width, height);
    setName ("Orvantel Sequences");

    // Another copy of the program running for the same user: this window
    // opens a step down and to the right of it, not exactly over it.
    const auto user = juce::String::toHexString (settings.getFile().getFullPathName().hashCode64());
    for (int place = 0; place < 8; ++place)
    {
        auto lock = std::make_unique<juce::InterProcessLock> ("orvantel-sequences-" + user + "-" + juce::String (place));
        if (lock->enter (0))
        {
            windowPlace = std::move (lock);
            setTopLeftPosition (getX() + 32 * place, getY() + 32 * place);
            break;
        }
    }
}

SequencesWindow::~SequencesWindow()
{
    clearContentComponent();
}

void SequencesWindow::resized()
{
    juce::DocumentWindow::resized();
    if (content != nullptr && isShowing())
        content->saveWindowSize (content->getLocalBounds());
}

void SequencesWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    if (content != nullptr && isActiveWindow())
        content->windowActivated();
}

void SequencesWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
