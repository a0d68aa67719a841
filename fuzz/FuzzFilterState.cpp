// The settings file's "filterState" text: the framework's base-64 form, then
// what it decodes to, exactly as the program restores it at start.
#include "FuzzTargets.h"
#include "SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzedProcessor();

    // The text comes out of a settings file the program has checked to be
    // valid UTF-8; the framework's string functions read past the end of
    // anything else.
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // The program sets aside a settings file whose "filterState" fails this.
    if (! SettingsFile::isPlausibleBase64 (text))
        return 0;

    juce::MemoryBlock decoded;
    if (decoded.fromBase64Encoding (text) && decoded.getSize() > 0)
        processor.setStateInformation (decoded.getData(), (int) decoded.getSize());

    checkParameters (processor);
    return 0;
}
