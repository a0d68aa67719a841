#pragma once

#include "CommandLine.h"
#include "Voices.h"

#include <memory>

// What the plot draws: a sequence's automation, from the sequence itself
// (never measured from sound), with its start values settled as a run
// settles them. Each curve is a lane of the pair, the noise, the input, a
// voice's or a layer's level; values are read at any time in seconds.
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
    std::vector<double> pointTimes; // every point of the pair, the voices and the layers, in order, once each

    // A cue, marked on the time axis: "bell 880 Hz", "clip bell.flac",
    // "speech: breathe out".
    struct CueMark
    {
        double seconds;
        juce::String label;
    };
    std::vector<CueMark> cueMarks; // in order of time

    // "carrier 200.0 Hz  beat 10.0 Hz ...": every curve's value at a time.
    juce::String valuesAt (double time) const;

private:
    double rate = 48000.0;
    std::unique_ptr<command_line::Run> run;
    std::unique_ptr<sequence::Automation> automation;
    std::unique_ptr<voices::Bank> voiceBank, layerBank;
};
