#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SettingsFile;
class FocusWhenShown;

// What an export writes: its format, rate, bit depth and (for the lossy
// formats) quality, as orvantel-render's --rate, --bits and --quality take
// them. Kept in the settings, so the next export starts from the last one.
struct ExportOptions
{
    juce::String extension = "wav"; // without the dot: wav, flac, ogg, opus or mp3
    int rate = 0;                   // 0: the sequence's own (or the one the format takes)
    int bits = 0;                   // 0: the format's usual depth; wav and flac only
    int quality = 8;                // 0 (smallest) to 10 (best): ogg, opus and mp3 only

    static ExportOptions load (const SettingsFile& settings);
    void save (SettingsFile& settings) const;

    // The file to export to, named for the sequence, in `folder`.
    juce::File fileFor (const juce::File& folder, const juce::String& sequenceName) const;
    // The options for a file the user named: a name with another format's
    // extension takes that format (with its usual depth if this one's does
    // not apply); a name with none gets this format's.
    ExportOptions forFile (juce::File& chosen) const;

    static bool isLossy (const juce::String& extension);
    static bool hasDepths (const juce::String& extension);
    static const juce::StringArray& extensions();
};

// The question Export asks first: the format, the rate, the bits and the
// quality, each offering only what the format takes. Its button 1 goes on to
// the file dialog. It opens with the format focused: the arrows change a
// choice, Tab goes to the next, Return goes on from any of them.
class ExportOptionsWindow : public juce::AlertWindow,
                            private juce::KeyListener
{
public:
    explicit ExportOptionsWindow (const ExportOptions& start);
    ~ExportOptionsWindow() override;

    ExportOptions chosen() const;

private:
    void formatChanged();
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::unique_ptr<FocusWhenShown> focusFormat;

    juce::ComboBox *format = nullptr, *rate = nullptr, *bits = nullptr, *quality = nullptr; // the window's own
    std::vector<int> rates, depths;                                                         // each item's value, by item index
};
