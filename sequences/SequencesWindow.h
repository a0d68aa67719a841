#pragma once

#include "ExportJob.h"
#include "FileDialog.h"
#include "HelpPages.h"
#include "LivePlayback.h"
#include "MistakeList.h"
#include "SequenceDocument.h"
#include "SequenceEditor.h"
#include "SequenceList.h"
#include "SequencePlot.h"
#include "TransportBar.h"

#include <juce_audio_utils/juce_audio_utils.h>

class SettingsFile;

// The program's one window: the sequences on the left; the open one's title,
// plot, transport and text on the right; messages along the bottom.
class SequencesPanel : public juce::Component,
                       public juce::MenuBarModel,
                       public juce::FileDragAndDropTarget,
                       private juce::CodeDocument::Listener,
                       private juce::Timer
{
public:
    SequencesPanel (juce::AudioDeviceManager& devices, SettingsFile& settings);
    ~SequencesPanel() override;

    // Opens a sequence file, or says in the window why not, keeping what is open.
    bool openFile (const juce::File& file);

    // Asks about unsaved edits first; `then` runs unless the user cancels.
    void whenEditsAreSafe (std::function<void()> then);
    // The same, and about an export under way.
    void whenQuitIsSafe (std::function<void()> then);
    // The window came to the front: the file on the disk is looked at.
    void windowActivated();
    // Closes an open file dialog, as cancelled.
    void closeDialogs();
    void saveWindowSize (juce::Rectangle<int> bounds);
    // A line along the bottom of the window.
    void showMessage (const juce::String& text, bool isError);
    bool showsError() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress& key) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int id, int menuIndex) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    std::function<void (const juce::String&)> onTitleChange;

private:
    enum Command
    {
        openCommand = 1,
        newCommand,
        stopCommand,
        saveCommand,
        saveAsCommand,
        exportCommand,
        quitCommand,
        playCommand,
        startCommand,
        audioSettingsCommand,
        clearRecentCommand,
        recentBase = 100,
        helpBase = 200 // a page of the manual
    };

    bool shortcut (const juce::KeyPress& key);
    // A question with `buttons` and Cancel; `answered` hears the button's
    // number from 1, and 0 for Cancel when `tellCancel`.
    void ask (const juce::String& heading, const juce::String& text, const juce::StringArray& buttons, std::function<void (int)> answered,
              bool tellCancel = false);
    // A question of its own making; `answered` hears its button's result
    // (Cancel too) while the window still lives.
    void ask (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> answered);
    void perform (int command);
    void codeDocumentTextInserted (const juce::String&, int) override { textChanged(); }
    void codeDocumentTextDeleted (int, int) override { textChanged(); }
    void textChanged();
    void timerCallback() override;
    void checkText();    // parses the editor's text; a valid one is plotted and played
    void show();         // the title, description and plot of the document's sequence
    void showMistakes(); // marked in the text, and listed under it
    void checkNow();     // the text checked at once, if it has changed since its check
    // Another program changed the open file: asks whether to reload it.
    // `then` runs when the window's text is kept, unless cancelled.
    void whenDiskIsSeen (std::function<void()> then);
    void updateTitle();
    void updateTransport();

    void chooseFile (const juce::String& title, bool saving, const juce::File& initial, std::function<void (const juce::File&)> chosen);
    void open();
    void startNew();
    void seekBy (double seconds);
    bool save (const juce::File& file);
    void saveToFile(); // Save: to the open file, or Save As for a new one or a shipped one
    // A folder the user's own files may be written into: not the shipped sequences'.
    static bool isUsersFolder (const juce::File& folder);
    void saveAs (std::function<void()> afterSaving = {});
    void startExport();
    void exportTo (const ExportOptions& options);
    void startExportJob (const juce::File& target, const ExportOptions& options);
    void showAudioSettings();
    void showHelp (int page);

    juce::StringArray recentFiles() const;
    // The paths of `first`, then those of `then` not in it (ten at most).
    static juce::StringArray mergedRecent (const juce::String& first, const juce::String& then);
    void addRecent (const juce::File& file);
    juce::File lastFolder() const;

    juce::AudioDeviceManager& devices;
    SettingsFile& settings;
    LivePlayback playback;

    juce::MenuBarComponent menuBar { this };
    SequenceList list;
    juce::Label title, description;
    SequencePlot plot;
    TransportBar transport { playback };
    SequenceDocument document;
    SequenceEditor editor { document.text };
    MistakeList mistakeList;
    juce::Label status, caret;
    double exportProgress = 0.0;
    juce::ProgressBar exportBar { exportProgress };
    juce::TextButton cancelExport { "Cancel" };
    juce::StretchableLayoutManager verticalLayout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> divider;

    bool showingTextError = false;
    bool loading = false;
    std::unique_ptr<ExportJob> exporting;
    std::unique_ptr<FileDialog> fileDialog;
    int dialogs = 0; // dialogs opened: a late answer from an earlier one is ignored
    std::unique_ptr<juce::AlertWindow> question;
    int questionsAsked = 0; // the question up is the one asked last
    juce::Component::SafePointer<juce::DialogWindow> audioSettings;
    std::unique_ptr<HelpWindow> helpWindow;
    int ticks = 0;
    // Files opened since the settings were last saved (the last first), or
    // the list cleared since: what a save adds to the list on the disk.
    struct RecentSinceSave
    {
        juce::StringArray opened;
        bool cleared = false;
    };
    std::shared_ptr<RecentSinceSave> recentSinceSave = std::make_shared<RecentSinceSave>();
};

class SequencesWindow : public juce::DocumentWindow
{
public:
    SequencesWindow (juce::AudioDeviceManager& devices, SettingsFile& settings);
    ~SequencesWindow() override;

    SequencesPanel& panel() { return *content; }
    void closeButtonPressed() override;
    void resized() override;
    void activeWindowStatusChanged() override;
    // Keys with nothing focused (after a dialog, say) reach the window: they
    // are the panel's.
    bool keyPressed (const juce::KeyPress& key) override { return content != nullptr && content->keyPressed (key); }

private:
    SequencesPanel* content = nullptr;
    std::unique_ptr<juce::InterProcessLock> windowPlace; // held while the window is open
};
