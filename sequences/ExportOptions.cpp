#include "ExportOptions.h"

#include "FocusWhenShown.h"
#include "SettingsFile.h"

namespace
{
struct Format
{
    const char* extension;
    const char* name;
};
const Format formats[] { { "wav", "WAV" }, { "flac", "FLAC" }, { "ogg", "Ogg Vorbis" }, { "opus", "Opus" }, { "mp3", "MP3" } };

// The rates offered for a format: those it takes, as orvantel-render does.
std::vector<int> ratesFor (const juce::String& extension)
{
    if (extension == "opus")
        return { 8000, 12000, 16000, 24000, 48000 };
    if (extension == "mp3")
        return { 16000, 22050, 24000, 32000, 44100, 48000 };
    return { 22050, 32000, 44100, 48000, 88200, 96000, 192000 };
}

std::vector<int> depthsFor (const juce::String& extension)
{
    if (extension == "wav")
        return { 16, 24, 32 };
    if (extension == "flac")
        return { 16, 24 };
    return {};
}

int defaultDepth (const juce::String& extension)
{
    return ExportOptions::hasDepths (extension) ? 24 : 0;
}

// The item (from 1) whose value is `value`, else the first.
int itemFor (const std::vector<int>& values, int value, int firstId = 1)
{
    const auto found = std::find (values.begin(), values.end(), value);
    return found == values.end() ? firstId : firstId + (int) (found - values.begin());
}
} // namespace

const juce::StringArray& ExportOptions::extensions()
{
    static const juce::StringArray all = []
    {
        juce::StringArray names;
        for (const auto& f : formats)
            names.add (f.extension);
        return names;
    }();
    return all;
}

bool ExportOptions::isLossy (const juce::String& extension)
{
    return extension == "ogg" || extension == "opus" || extension == "mp3";
}

bool ExportOptions::hasDepths (const juce::String& extension)
{
    return extension == "wav" || extension == "flac";
}

ExportOptions ExportOptions::load (const SettingsFile& settings)
{
    ExportOptions options;
    // What the settings file holds is only taken where it is one of the choices.
    if (const auto extension = settings.getValue ("exportFormat"); extensions().contains (extension))
        options.extension = extension;
    const auto rates = ratesFor (options.extension);
    if (const auto rate = settings.getIntValue ("exportRate"); std::find (rates.begin(), rates.end(), rate) != rates.end())
        options.rate = rate;
    const auto depths = depthsFor (options.extension);
    if (const auto bits = settings.getIntValue ("exportBits"); std::find (depths.begin(), depths.end(), bits) != depths.end())
        options.bits = bits;
    options.quality = juce::jlimit (0, 10, settings.getIntValue ("exportQuality", options.quality));
    return options;
}

void ExportOptions::save (SettingsFile& settings) const
{
    settings.setValue ("exportFormat", extension);
    settings.setValue ("exportRate", rate);
    settings.setValue ("exportBits", bits);
    settings.setValue ("exportQuality", quality);
}

juce::File ExportOptions::fileFor (const juce::File& folder, const juce::String& sequenceName) const
{
    return folder.getChildFile (juce::File::createLegalFileName (sequenceName.isNotEmpty() ? sequenceName : juce::String ("sequence")) + "." + extension);
}

ExportOptions ExportOptions::forFile (juce::File& chosen) const
{
    auto options = *this;
    const auto typed = chosen.getFileExtension().toLowerCase().trimCharactersAtStart (".");
    if (typed.isEmpty())
    {
        chosen = chosen.withFileExtension (extension);
        return options;
    }
    // An extension that is no format is left for the export to refuse by name.
    if (typed == "oga")
        options.extension = "ogg";
    else if (extensions().contains (typed))
        options.extension = typed;
    else
        return options;
    if (options.extension != extension)
    {
        const auto depths = depthsFor (options.extension);
        if (std::find (depths.begin(), depths.end(), bits) == depths.end())
            options.bits = 0;
        const auto rates = ratesFor (options.extension);
        if (std::find (rates.begin(), rates.end(), rate) == rates.end())
            options.rate = 0;
    }
    return options;
}

// ---- the window ------------------------------------------------------------

ExportOptionsWindow::ExportOptionsWindow (const ExportOptions& start)
    : juce::AlertWindow ("Export Options", "The file is named for the sequence; the next dialog chooses where it goes.", juce::MessageBoxIconType::NoIcon)
{
    // The window's own combo boxes, with their labels above them.
    for (auto [box, label] : { std::pair { &format, "Format" }, std::pair { &rate, "Rate" }, std::pair { &bits, "Bits" }, std::pair { &quality, "Quality" } })
    {
        addComboBox (label, {}, label);
        *box = getComboBoxComponent (label);
        (*box)->addKeyListener (this);
    }
    int id = 1;
    for (const auto& f : formats)
        format->addItem (f.name, id++);
    format->setSelectedId (1 + juce::jmax (0, ExportOptions::extensions().indexOf (start.extension)), juce::dontSendNotification);
    for (int q = 0; q <= 10; ++q) // as --quality: 0 the smallest file, 10 the best sound
        quality->addItem (juce::String (q) + (q == 0 ? " (smallest file)" : q == 10 ? " (best sound)"
                                                                                    : ""),
                          q + 1);
    quality->setSelectedId (start.quality + 1, juce::dontSendNotification);
    format->onChange = [this]
    { formatChanged(); };
    formatChanged();
    rate->setSelectedId (start.rate == 0 ? 1 : itemFor (rates, start.rate, 2), juce::dontSendNotification);
    if (! depths.empty())
        bits->setSelectedId (itemFor (depths, start.bits == 0 ? defaultDepth (start.extension) : start.bits), juce::dontSendNotification);

    addButton ("Choose File...", 1, juce::KeyPress (juce::KeyPress::returnKey));
    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    focusFormat = std::make_unique<FocusWhenShown> (*format);
}

ExportOptionsWindow::~ExportOptionsWindow()
{
    for (auto* box : { format, rate, bits, quality })
        box->removeKeyListener (this);
}

bool ExportOptionsWindow::keyPressed (const juce::KeyPress& key)
{
    // Quitting works here as in the window: the quit closes this first.
    if (key.getModifiers().isCommandDown() && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == 'q')
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        return true;
    }
    return juce::AlertWindow::keyPressed (key);
}

bool ExportOptionsWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A combo box would open its list on Return; here Return is the window's.
    if (key != juce::KeyPress (juce::KeyPress::returnKey))
        return false;
    exitModalState (1);
    return true;
}

void ExportOptionsWindow::formatChanged()
{
    const auto extension = ExportOptions::extensions()[juce::jmax (0, format->getSelectedId() - 1)];
    const auto keptRate = rate->getSelectedId() > 1 ? rates[(size_t) rate->getSelectedId() - 2] : 0;
    const auto keptBits = bits->getSelectedId() > 0 && ! depths.empty() ? depths[(size_t) bits->getSelectedId() - 1] : 0;

    rates = ratesFor (extension);
    rate->clear (juce::dontSendNotification);
    rate->addItem (extension == "opus" || extension == "mp3" ? "The sequence's, or the nearest this format takes" : "The sequence's rate", 1);
    for (size_t i = 0; i < rates.size(); ++i)
        rate->addItem (juce::String (rates[i]) + " Hz", (int) i + 2);
    rate->setSelectedId (keptRate == 0 ? 1 : itemFor (rates, keptRate, 2), juce::dontSendNotification);

    depths = depthsFor (extension);
    bits->clear (juce::dontSendNotification);
    for (size_t i = 0; i < depths.size(); ++i)
        bits->addItem (depths[i] == 32 ? juce::String ("32-bit float") : juce::String (depths[i]) + "-bit", (int) i + 1);
    if (depths.empty())
        bits->setTextWhenNothingSelected ("No bit depth: a lossy format");
    else
        bits->setSelectedId (itemFor (depths, keptBits == 0 ? defaultDepth (extension) : keptBits), juce::dontSendNotification);
    bits->setEnabled (! depths.empty());

    quality->setEnabled (ExportOptions::isLossy (extension));
}

ExportOptions ExportOptionsWindow::chosen() const
{
    ExportOptions options;
    options.extension = ExportOptions::extensions()[juce::jmax (0, format->getSelectedId() - 1)];
    options.rate = rate->getSelectedId() > 1 ? rates[(size_t) rate->getSelectedId() - 2] : 0;
    options.bits = bits->getSelectedId() > 0 && ! depths.empty() ? depths[(size_t) bits->getSelectedId() - 1] : 0;
    options.quality = juce::jlimit (0, 10, quality->getSelectedId() - 1);
    return options;
}
