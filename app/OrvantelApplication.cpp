#include "MainWindow.h"
#include "QuitSignals.h"
#include "SettingsFile.h"

#include <iostream>

// The application object: identity, settings-file options, start-up and quit.
class OrvantelApplication : public juce::JUCEApplication
{
public:
    OrvantelApplication()
    {
        // Where the framework's properties files would be: ~/.Orvantel on Linux,
        // the roaming application data folder on Windows.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        settingsFile = options.getDefaultFile();

        // The all-users file beside it is only ever read, as the fallback.
        options.commonToAllUsers = true;
        commonSettingsFile = options.getDefaultFile();
    }

    const juce::String getApplicationName() override { return "Orvantel"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // The program is set up in its window and settings file, not on a
        // command line: --help and --version answer, anything else is refused.
        if (const auto args = getCommandLineParameterArray(); ! args.isEmpty())
        {
            if (args[0] == "--help" || args[0] == "-h")
                std::cout << "Usage: Orvantel [--help | --version]\n\n"
                             "Adds a binaural beat to live stereo audio: the audio input passes through with a\n"
                             "lower sine in the left ear and a higher one in the right. Its device, parameters\n"
                             "and states are set in its window (Options) and kept in its settings file.\n"
                             "Timed sequences are played by orvantel-play and rendered by orvantel-render.\n";
            else if (args[0] == "--version")
                std::cout << getApplicationName() << " " << getApplicationVersion() << "\n";
            else
                std::cerr << "Orvantel: takes no files or options but --help and --version: \"" << args[0]
                          << "\" is not one (sequences are for orvantel-play and orvantel-render)\n";
            const bool answered = args[0] == "--help" || args[0] == "-h" || args[0] == "--version";
            setApplicationReturnValue (answered ? 0 : 2);
            quit();
            return;
        }

        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
        userSettings = std::make_unique<SettingsFile> (settingsFile);

        // Any other user may write the all-users file: used only when it reads
        // as safely as the user's own, and never changed.
        if (SettingsFile::readValues (commonSettingsFile, commonSettings.getAllProperties()) == SettingsFile::Content::used)
            userSettings->setFallbackPropertySet (&commonSettings);

        // With no display there is nowhere to put a window: run the audio alone.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            holderWithoutWindow = std::make_unique<juce::StandalonePluginHolder> (userSettings.get(), false, juce::String(), nullptr,
                                                                                  juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
            return;
        }

        mainWindow = std::make_unique<MainWindow> (getApplicationName(), userSettings.get());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        holderWithoutWindow = nullptr;
        mainWindow = nullptr;
        if (userSettings != nullptr)
            userSettings->saveIfNeeded();
        quitSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (holderWithoutWindow != nullptr)
            holderWithoutWindow->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::File settingsFile, commonSettingsFile;
    std::unique_ptr<SettingsFile> userSettings;
    juce::PropertySet commonSettings;
    std::unique_ptr<juce::StandalonePluginHolder> holderWithoutWindow;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QuitSignals> quitSignals;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new OrvantelApplication(); }
