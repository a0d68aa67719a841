// orvantel-sequences: a window to open, see, play, edit and export timed
// sequences, on the engine orvantel-render and orvantel-play run.
#include "Devices.h"
#include "QuitSignals.h"
#include "SafeXml.h"
#include "SequencesWindow.h"
#include "SettingsFile.h"
#include "WindowLook.h"

#include <iostream>

namespace
{
const char* const helpText = "Usage: orvantel-sequences [SEQUENCE]\n\n"
                             "Opens a timed binaural-beat sequence in a window: its plot over time, its text\n"
                             "to edit (checked as you type), playing from any point, and export to an audio\n"
                             "file. SEQUENCE is a file (TOML or .sbg) or the name of a shipped sequence such\n"
                             "as \"sleep\" (see orvantel-render --list).\n\n"
                             "Keys: Space play/pause, Home the start, Ctrl+O open, Ctrl+S save,\n"
                             "Ctrl+Shift+S save as, Ctrl+E export, Ctrl+Q quit, F1 help.\n";

// Where the settings are kept: ~/.config/orvantel (or $XDG_CONFIG_HOME) on
// Linux, the roaming application data folder on Windows.
juce::File settingsLocation()
{
#if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orvantel").getChildFile ("sequences.settings");
#else
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("orvantel").getChildFile ("sequences.settings");
#endif
}
} // namespace

class SequencesApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Orvantel Sequences"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        if (args.contains ("--help") || args.contains ("-h") || args.contains ("--version"))
        {
            std::cout << (args.contains ("--version") ? juce::String ("orvantel-sequences 1.0.0\n") : juce::String (helpText));
            quit();
            return;
        }
        if (args.size() > 1 || (args.size() == 1 && args[0].startsWith ("-")))
        {
            std::cerr << "orvantel-sequences: takes one sequence file (or none): see --help\n";
            setApplicationReturnValue (2);
            quit();
            return;
        }

        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
        settingsLocation().getParentDirectory().createDirectory();
        settings = std::make_unique<SettingsFile> (settingsLocation());

        // The sequence is read and plotted before the window shows: its
        // first paint has the plot.
        window = std::make_unique<SequencesWindow> (devices, *settings);
        if (args.size() == 1)
            window->panel().openFile (command_line::findSequence (args[0]));
        window->setVisible (true);
        window->panel().grabKeyboardFocus();

        // The device once the window has shown the sequence: opening a JACK
        // client takes longer than all the rest.
        juce::Timer::callAfterDelay (100, [this]
        {
            if (window == nullptr)
                return;
            // Playing says so again; a file refused at the start keeps its line.
            if (const auto problem = openDevice(); problem.isNotEmpty() && ! window->panel().showsError())
                window->panel().showMessage ("No audio device (" + problem + "): choose one in Options, Audio Settings", true);
        });
    }

    void shutdown() override
    {
        window = nullptr;
        devices.closeAudioDevice();
        if (settings != nullptr)
            settings->saveIfNeeded();
        quitSignals = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void systemRequestedQuit() override
    {
        if (window == nullptr)
        {
            quit();
            return;
        }
        // A file dialog open is closed first: the question may need one of its own.
        window->panel().closeDialogs();
        window->panel().whenQuitIsSafe ([]
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->quit();
        });
    }

private:
    // The device last chosen, else a running JACK server, else ALSA's
    // default (the system's on Windows). The setup kept in the settings was
    // read by the program's own XML reader; the framework gets only the
    // element that reader built.
    juce::String openDevice()
    {
        devices.addChangeListener (&deviceSaver);
        if (const auto setup = settings->getValue ("audioSetup"); setup.isNotEmpty())
            if (auto stored = SafeXml::parse (setup.toStdString(), SettingsFile::limits()); stored.outcome == SafeXml::Outcome::parsed)
                if (devices.initialise (0, 2, stored.root.get(), false).isEmpty() && devices.getCurrentAudioDevice() != nullptr)
                    return {};
        try
        {
            devices::open (devices, devices::choose (devices, {}), std::nullopt);
            return {};
        }
        catch (const command_line::Failure& failure)
        {
            return failure.message.upToFirstOccurrenceOf (" (", false, false);
        }
    }

    struct DeviceSaver : juce::ChangeListener
    {
        explicit DeviceSaver (SequencesApplication& a) : app (a) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (app.settings != nullptr && app.devices.getCurrentAudioDevice() != nullptr)
                if (auto state = app.devices.createStateXml())
                    app.settings->setValue ("audioSetup", state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        }
        SequencesApplication& app;
    };

    WindowLook look; // outlives the window, and every dialog
    juce::AudioDeviceManager devices;
    DeviceSaver deviceSaver { *this };
    std::unique_ptr<SettingsFile> settings;
    std::unique_ptr<SequencesWindow> window;
    std::unique_ptr<QuitSignals> quitSignals;
};

// The shared code is built as a plug-in's, whose START_JUCE_APPLICATION
// leaves out the entry point: it is defined here.
START_JUCE_APPLICATION (SequencesApplication)
JUCE_MAIN_FUNCTION_DEFINITION
