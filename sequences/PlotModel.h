#pragma once

#include "CommandLine.h"
#include "Voices.h"

#include <memory>

// What the plot draws: a sequence's automation, from the sequence itself
// (never measured from sound), with its start values settled as a run
// settles them. Each curve is a lane of the pair, the noise, the input, or
// a voice's; values are read at any time in seconds.
struct PlotModel
{
    enum Strip
    {
        frequencies, // carriers, Hz
        beats,       // beats and pulse rates, Hz
        levels,      // dB
        stripCount
    };

    struct Curve
    {
        juce::String name;
        Strip strip;
        juce::Colour colour;
        std::function<double (double seconds)> valueAt;
    };

    // Throws command_line::Failure when the sequence cannot run (no length, say).
    static std::unique_ptr<PlotModel> make (const sequence::Sequence& sequence, const juce::File& file);

    juce::String title, description;
    double seconds = 0.0;
    std::vector<Curve> curves;
    std::vector<double> pointTimes; // every point of the pair and of the voices, in order, once each

    // "carrier 200.0 Hz  beat 10.0 Hz ...": every curve's value at a time.
    juce::String valuesAt (double time) const;

private:
    double rate = 48000.0;
    std::unique_ptr<command_line::Run> run;
    std::unique_ptr<sequence::Automation> automation;
    std::unique_ptr<voices::Bank> voiceBank;
};
