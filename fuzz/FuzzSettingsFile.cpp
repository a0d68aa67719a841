// A whole settings file, read as the program reads it at start: the program's
// own reader, then every key the program uses, the device setup parsed again
// by the framework as the standalone wrapper does.
#include "FuzzTargets.h"
#include "SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzedProcessor();

    juce::PropertySet settings (false);
    if (SettingsFile::readValues (std::string_view (reinterpret_cast<const char*> (data), size), settings.getAllProperties())
        != SettingsFile::Content::used)
        return 0;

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
