// A whole settings file, read as the program reads it at start: the safety
// check, the framework's properties file, then every key the program uses.
#include "FuzzTargets.h"
#include "SettingsFileCheck.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzedProcessor();
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("orvantel-fuzz-" + juce::String ((int) getpid()) + ".settings");
    file.replaceWithData (data, size);

    if (! SettingsFileCheck::isSafeToRead (file))
        return 0;

    juce::PropertiesFile::Options options;
    options.applicationName = "Orvantel";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.doNotSave = true;
    juce::PropertiesFile settings (file, options);

    if (auto setup = settings.getXmlValue ("audioSetup"))
        (void) setup->hasTagName ("DEVICESETUP");
    (void) settings.getBoolValue ("shouldMuteInput", true);
    (void) settings.getIntValue ("windowX", -100);
    (void) settings.getIntValue ("windowY", -100);
    (void) juce::File::isAbsolutePath (settings.getValue ("lastStateFile"));

    juce::MemoryBlock state;
    if (state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
        processor.setStateInformation (state.getData(), (int) state.getSize());

    checkParameters (processor);
    return 0;
}
