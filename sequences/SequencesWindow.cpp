#include "SequencesWindow.h"

#include "Devices.h"
#include "SafeXml.h"
#include "SettingsFile.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
constexpr int maxRecent = 10;
constexpr size_t longestLine = 4096;
constexpr int timerHz = 20;
constexpr int checkDelayTicks = 3; // text is checked 150 ms after the last key
const juce::Colour errorColour (0xffff6b6b), messageColour (0xffb8c0cc);

// Written to a hidden file beside the target and moved over it only once
// every byte is on the disk: a failed save leaves the file as it was.
std::optional<juce::String> writeWhole (const juce::File& named, const juce::String& text)
{
    // A link stays a link: the file it points to is the one replaced.
    const auto target = named.isSymbolicLink() ? named.getLinkedTarget() : named;
    const auto bytes = text.toUTF8();
    const auto size = bytes.sizeInBytes() - 1;
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return "cannot write in " + target.getParentDirectory().getFullPathName() + ": " + out.getStatus().getErrorMessage();
        if (! out.write (bytes.getAddress(), size))
            return "cannot write " + target.getFullPathName() + " (is the disk full?)";
        out.flush();
        if (out.getStatus().failed())
            return "cannot write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage();
    }
    if (temp.getFile().getSize() != (juce::int64) size)
        return "cannot write " + target.getFullPathName() + " (is the disk full?)";
#if ! JUCE_WINDOWS
    // The replaced file's permissions, not the temporary file's.
    struct stat existing;
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0
        && ::chmod (temp.getFile().getFullPathName().toRawUTF8(), existing.st_mode & 07777) != 0)
        return "cannot give the new " + target.getFileName() + " the permissions of the old";
#endif
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return std::nullopt;
}

// A file's text, at most 1 MiB; or why not.
std::optional<juce::String> readText (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (file.isDirectory())
        return file.getFullPathName() + ": is a folder, not a sequence file";
    if (! file.existsAsFile())
        return file.getFullPathName() + ": no such file";
    if (! command_line::isRegularFile (file))
        return file.getFullPathName() + ": not a regular file (a pipe or a device); open a file";
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return file.getFullPathName() + ": cannot read it";
    constexpr size_t largest = 1024 * 1024;
    if ((size_t) stream.readIntoMemoryBlock (bytes, (ssize_t) largest + 1) > largest)
        return file.getFullPathName() + ": larger than 1 MiB; not a sequence file";
    // The editor lays out a whole line at every paint.
    const auto* text = static_cast<const char*> (bytes.getData());
    size_t line = 1, length = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i, ++length)
        if (text[i] == '\n')
            ++line, length = 0;
        else if (length >= longestLine)
            return file.getFullPathName() + ": line " + juce::String ((juce::int64) line) + " is longer than " + juce::String (longestLine)
                   + " characters; not a sequence file";
    return std::nullopt;
}

juce::String placeOf (const sequence::Error& error)
{
    if (error.line <= 0)
        return error.message;
    return "line " + juce::String (error.line) + ", column " + juce::String (error.column) + ": " + error.message;
}

juce::File userSequences()
{
    return command_line::sequenceFolders().getLast();
}
} // namespace

SequencesPanel::SequencesPanel (juce::AudioDeviceManager& d, SettingsFile& s) : devices (d), settings (s), playback (d)
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (menuBar);
    addAndMakeVisible (list);
    list.onOpen = [this] (const juce::File& f)
    {
        grabKeyboardFocus(); // the keys are the window's, not the list's
        whenEditsAreSafe ([this, f] { openFile (f); });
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

    playButton.setWantsKeyboardFocus (false);
    playButton.onClick = [this] { perform (playCommand); };
    addAndMakeVisible (playButton);
    clock.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain));
    clock.setColour (juce::Label::textColourId, juce::Colour (0xffeef2f6));
    valuesNow.setColour (juce::Label::textColourId, messageColour);
    addAndMakeVisible (clock);
    addAndMakeVisible (valuesNow);

    editor.onShortcut = [this] (const juce::KeyPress& key) { return shortcut (key); };
    addAndMakeVisible (editor);
    document.setSavePoint(); // an empty new document has nothing to lose
    document.addListener (this);

    status.setColour (juce::Label::textColourId, messageColour);
    addAndMakeVisible (status);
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

    playback.onProblem = [this] (const juce::String& message) { showMessage ("Cannot play: " + message, true); };
    playback.onStateChange = [this] { updateTransport(); };

    setSize (juce::jlimit (640, 8192, settings.getIntValue ("windowWidth", 1100)), juce::jlimit (480, 8192, settings.getIntValue ("windowHeight", 720)));
    updateTransport();
    updateTitle();
    startTimerHz (timerHz);
}

SequencesPanel::~SequencesPanel()
{
    document.removeListener (this);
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
    status.setBounds (bottom);

    title.setBounds (area.removeFromTop (28));
    description.setBounds (area.removeFromTop (description.getText().isEmpty() ? 0 : 36));
    auto transport = area.removeFromTop (34).reduced (0, 3);
    playButton.setBounds (transport.removeFromLeft (80));
    transport.removeFromLeft (10);
    clock.setBounds (transport.removeFromLeft (150));
    valuesNow.setBounds (transport);

    juce::Component* parts[] { &plot, divider.get(), &editor };
    verticalLayout.layOutComponents (parts, 3, area.getX(), area.getY(), area.getWidth(), area.getHeight(), true, true);
}

// ---- opening and checking -------------------------------------------------

bool SequencesPanel::openFile (const juce::File& toOpen)
{
    juce::MemoryBlock bytes;
    if (auto problem = readText (toOpen, bytes))
    {
        showMessage ("Cannot open " + toOpen.getFileName() + ": " + *problem, true);
        return false;
    }
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    auto parsed = command_line::parseSequence (text, toOpen, std::nullopt);
    std::shared_ptr<const PlotModel> newModel;
    juce::String problem;
    if (parsed.error)
        problem = placeOf (*parsed.error);
    else
        try
        {
            newModel = PlotModel::make (*parsed.sequence, toOpen);
        }
        catch (const command_line::Failure& failure)
        {
            problem = failure.message;
        }
    if (problem.isNotEmpty())
    {
        showMessage ("Cannot open " + toOpen.getFileName() + ": " + problem, true);
        return false;
    }

    file = toOpen;
    loading = true;
    document.replaceAllContent (juce::String::fromUTF8 (text.data(), (int) text.size()));
    document.setSavePoint();
    document.clearUndoHistory();
    loading = false;
    editor.markLine (0);
    editor.scrollToLine (0);
    textIsValid = true;
    lastGood = std::move (*parsed.sequence);
    model = newModel;
    playback.pause(); // another sequence starts stopped, at its start
    playback.setSequence (*lastGood, file, model->seconds);
    playback.seekTo (0.0);
    show (*lastGood);
    addRecent (file);
    settings.setValue ("lastFolder", file.getParentDirectory().getFullPathName());
    showMessage ("Opened " + file.getFullPathName(), false);
    updateTitle();
    return true;
}

void SequencesPanel::show (const sequence::Sequence& shown)
{
    title.setText (shown.title.isNotEmpty() ? shown.title : documentFile().getFileNameWithoutExtension(), juce::dontSendNotification);
    description.setText (shown.description, juce::dontSendNotification);
    plot.setModel (model);
    resized();
    updateTransport();
}

void SequencesPanel::textChanged()
{
    if (loading)
        return;
    ticks = 0;
    textIsValid = false;
    updateTitle();
}

void SequencesPanel::checkText()
{
    const auto text = document.getAllContent().toStdString();
    auto parsed = command_line::parseSequence (text, documentFile(), std::nullopt);
    if (parsed.error)
    {
        editor.markLine (parsed.error->line);
        showMessage (placeOf (*parsed.error), true);
        showingTextError = true;
        return;
    }
    try
    {
        model = PlotModel::make (*parsed.sequence, documentFile());
    }
    catch (const command_line::Failure& failure)
    {
        editor.markLine (0);
        showMessage (failure.message, true);
        showingTextError = true;
        return;
    }
    editor.markLine (0);
    textIsValid = true;
    // An edit that changes nothing that sounds (a comment, spacing) leaves
    // the playing alone; any other starts it again from where it is.
    const bool sameSound = lastGood && sequence::toToml (*lastGood) == sequence::toToml (*parsed.sequence);
    lastGood = std::move (*parsed.sequence);
    if (! sameSound)
        playback.setSequence (*lastGood, documentFile(), model->seconds);
    show (*lastGood);
    updateTitle();
    if (std::exchange (showingTextError, false))
        showMessage ("", false); // other messages (a failed save, say) stay
}

// ---- saving ---------------------------------------------------------------

juce::File SequencesPanel::documentFile() const
{
    return file != juce::File() ? file : userSequences().getChildFile ("untitled.toml");
}

bool SequencesPanel::save (const juce::File& target)
{
    if (auto problem = writeWhole (target, document.getAllContent()))
    {
        showMessage ("Not saved: " + *problem + "; the file is as it was and your edits are still here", true);
        return false;
    }
    const bool renamed = target != file;
    file = target;
    document.setSavePoint();
    addRecent (file);
    settings.setValue ("lastFolder", file.getParentDirectory().getFullPathName());
    showMessage ("Saved " + file.getFullPathName(), false);
    if (renamed)
        ticks = 0, textIsValid = false; // checked again as the kind its name says
    if (command_line::sequenceFolders().contains (file.getParentDirectory()))
        list.refresh();
    updateTitle();
    return true;
}

void SequencesPanel::saveAs (std::function<void()> afterSaving)
{
    auto initial = file != juce::File() ? lastFolder().getChildFile (file.getFileName()) : lastFolder().getChildFile ("untitled.toml");
    chooseFile ("Save As", true, initial, [this, afterSaving] (const juce::File& chosen)
    {
        if (save (chosen) && afterSaving)
            afterSaving();
    });
}

void SequencesPanel::ask (const juce::String& heading, const juce::String& text, const juce::StringArray& buttons, std::function<void (int)> answered)
{
    // One question at a time: a second request (another quit, say) leaves
    // the first one up, in front.
    if (question != nullptr)
    {
        question->toFront (true);
        return;
    }
    question = std::make_unique<juce::AlertWindow> (heading, text, juce::MessageBoxIconType::QuestionIcon);
    for (int i = 0; i < buttons.size(); ++i)
        question->addButton (buttons[i], i + 1, i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    auto* shown = question.get();
    question->enterModalState (true, juce::ModalCallbackFunction::create ([safe = SafePointer<SequencesPanel> (this), shown, answered] (int answer)
    {
        // Later, outside the alert's own button handling, which deleting it would cut short.
        juce::MessageManager::callAsync ([safe, shown, answered, answer]
        {
            if (safe == nullptr || safe->question.get() != shown)
                return;
            safe->question.reset();
            if (answer > 0)
                answered (answer);
        });
    }), false);
}

void SequencesPanel::whenEditsAreSafe (std::function<void()> then)
{
    if (! document.hasChangedSinceSavePoint())
    {
        then();
        return;
    }
    ask ("Unsaved changes", "Save the changes to " + documentFile().getFileName() + " first?", { "Save", "Don't Save" }, [this, then] (int answer)
    {
        if (answer == 2)
            then();
        else if (file != juce::File() && save (file))
            then();
        else if (file == juce::File())
            saveAs (then);
    });
}

void SequencesPanel::closeDialogs()
{
    ++dialogs; // its late answer is ignored
    fileDialog.reset();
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
        });
    });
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
            chosen (result);
    });
}

void SequencesPanel::open()
{
    whenEditsAreSafe ([this]
    {
        chooseFile ("Open", false, lastFolder(), [this] (const juce::File& chosen) { openFile (chosen); });
    });
}

juce::StringArray SequencesPanel::recentFiles() const
{
    // Ten absolute paths at most, whatever the settings file holds.
    auto lines = juce::StringArray::fromLines (settings.getValue ("recentFiles"));
    juce::StringArray recent;
    for (const auto& line : lines)
        if (recent.size() < maxRecent && line.length() < 4096 && juce::File::isAbsolutePath (line) && ! recent.contains (line))
            recent.add (line);
    return recent;
}

void SequencesPanel::addRecent (const juce::File& added)
{
    auto recent = recentFiles();
    recent.removeString (added.getFullPathName());
    recent.insert (0, added.getFullPathName());
    while (recent.size() > maxRecent)
        recent.remove (maxRecent);
    settings.setValue ("recentFiles", recent.joinIntoString ("\n"));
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
    if (! lastGood || ! textIsValid)
    {
        showMessage ("Nothing to export: " + juce::String (lastGood ? "the text has an error" : "open a sequence first"), true);
        return;
    }
    const auto initial = lastFolder().getChildFile (documentFile().getFileNameWithoutExtension() + ".wav");
    chooseFile ("Export", true, initial, [this] (const juce::File& chosen)
    {
        if (exporting != nullptr || ! lastGood)
            return;
        settings.setValue ("lastFolder", chosen.getParentDirectory().getFullPathName());
        try
        {
            exporting = std::make_unique<ExportJob> (*lastGood, documentFile(), chosen);
        }
        catch (const command_line::Failure& failure)
        {
            showMessage ("Export failed: " + failure.message, true);
            return;
        }
        exportProgress = 0.0;
        exportBar.setVisible (true);
        cancelExport.setVisible (true);
        showMessage ("Exporting to " + chosen.getFullPathName(), false);
        resized();
    });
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

// ---- keys, menus and the transport ----------------------------------------

bool SequencesPanel::shortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (! mods.isCommandDown())
        return false;
    if (code == 'o')
        perform (openCommand);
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
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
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
        case openCommand: open(); break;
        case saveCommand:
            if (file != juce::File())
                save (file);
            else
                saveAs();
            break;
        case saveAsCommand: saveAs(); break;
        case exportCommand: startExport(); break;
        case quitCommand: juce::JUCEApplication::getInstance()->systemRequestedQuit(); break;
        case playCommand:
            if (lastGood)
                playback.togglePlaying();
            updateTransport();
            break;
        case startCommand:
            playback.seekTo (0.0);
            updateTransport();
            break;
        case audioSettingsCommand: showAudioSettings(); break;
        case clearRecentCommand:
            settings.setValue ("recentFiles", juce::String());
            menuItemsChanged();
            break;
        default:
            if (command >= recentBase && command < recentBase + maxRecent)
            {
                const juce::File chosen (recentFiles()[command - recentBase]);
                whenEditsAreSafe ([this, chosen] { openFile (chosen); });
            }
    }
}

juce::StringArray SequencesPanel::getMenuBarNames()
{
    return { "File", "Play", "Options" };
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
        item (openCommand, "Open...", "Ctrl+O");
        juce::PopupMenu recent;
        const auto files = recentFiles();
        for (int i = 0; i < files.size(); ++i)
            recent.addItem (recentBase + i, files[i]);
        if (! files.isEmpty())
            recent.addSeparator(), recent.addItem (clearRecentCommand, "Clear the list");
        menu.addSubMenu ("Open Recent", recent, ! files.isEmpty());
        menu.addSeparator();
        item (saveCommand, "Save", "Ctrl+S", lastGood.has_value() || document.getNumCharacters() > 0);
        item (saveAsCommand, "Save As...", "Ctrl+Shift+S", document.getNumCharacters() > 0);
        item (exportCommand, "Export...", "Ctrl+E", lastGood.has_value());
        menu.addSeparator();
        item (quitCommand, "Quit", "Ctrl+Q");
    }
    else if (index == 1)
    {
        item (playCommand, playback.isPlaying() ? "Pause" : "Play", "Space", lastGood.has_value());
        item (startCommand, "Go to the Start", "Home", lastGood.has_value());
    }
    else
        item (audioSettingsCommand, "Audio Settings...", {});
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
        whenEditsAreSafe ([this, dropped = juce::File (files[0])] { openFile (dropped); });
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
    juce::String name = file != juce::File() ? file.getFileName() : juce::String ("untitled");
    if (document.hasChangedSinceSavePoint())
        name << " (edited)";
    if (onTitleChange)
        onTitleChange (lastGood || file != juce::File() ? name + " - Orvantel Sequences" : juce::String ("Orvantel Sequences"));
}

void SequencesPanel::updateTransport()
{
    const auto at = playback.position();
    playButton.setButtonText (playback.isPlaying() ? "Pause" : "Play");
    playButton.setEnabled (lastGood.has_value());
    plot.setPlayhead (at);
    if (model != nullptr)
    {
        clock.setText (sequence::formatTime (at, 1) + " / " + sequence::formatTime (model->seconds), juce::dontSendNotification);
        valuesNow.setText (model->valuesAt (at), juce::dontSendNotification);
    }
    else
    {
        clock.setText ({}, juce::dontSendNotification);
        valuesNow.setText ({}, juce::dontSendNotification);
    }
}

void SequencesPanel::timerCallback()
{
    if (++ticks == checkDelayTicks && ! textIsValid)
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
    content->onTitleChange = [this] (const juce::String& text) { setName (text); };
    setContentOwned (content, true);
    setResizable (true, true);
    setResizeLimits (640, 480, 8192, 8192);
    // The size kept from last time, within the screen this time.
    auto width = getWidth(), height = getHeight();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        width = juce::jmin (width, display->userArea.getWidth()), height = juce::jmin (height, display->userArea.getHeight());
    centreWithSize (width, height);
    setName ("Orvantel Sequences");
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

void SequencesWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
