#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

// Words spoken by espeak-ng, on this machine and nowhere else, as samples:
// each text by a fresh orvantel-speak, so the same text, voice and rate give
// the same samples every time, and a render and the player speak alike.
namespace speech
{
struct Spoken
{
    std::shared_ptr<const std::vector<float>> samples; // mono, -1 to 1
    double rate = 0.0;
};

// `voice`: an espeak-ng voice or language ("en", "en-us", "de"), with a
// variant after a "+" ("en+f3"); `wordsPerMinute`: 80 to 450. Either the
// words, or why not (an unknown voice names the installed ones; missing
// data says what to install). Speech made before is kept and given again.
// Not for the audio thread.
std::optional<juce::String> say (const juce::String& text, const juce::String& voice, int wordsPerMinute, Spoken& spoken);
} // namespace speech
