// The settings file's "filterState" text: the framework's base-64 form, then
// what it decodes to, exactly as the program restores it at start.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzedProcessor();
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    juce::MemoryBlock decoded;
    if (decoded.fromBase64Encoding (text) && decoded.getSize() > 0)
        processor.setStateInformation (decoded.getData(), (int) decoded.getSize());

    checkParameters (processor);
    return 0;
}
