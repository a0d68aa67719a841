#include "PlotModel.h"

#include <cmath>

namespace
{
const juce::Colour voiceColours[] { juce::Colour (0xffe8a33d), juce::Colour (0xff5fb3e8), juce::Colour (0xffb98be8),
                                    juce::Colour (0xff6fd39a), juce::Colour (0xffe87f7f), juce::Colour (0xffd8d86a) };

double decibelsOf (double gain)
{
    return gain > 0.0 ? std::max (-60.0, 20.0 * std::log10 (gain)) : -60.0;
}
} // namespace

std::unique_ptr<PlotModel> PlotModel::make (const sequence::Sequence& sequence, const juce::File& file)
{
    auto model = std::make_unique<PlotModel>();
    command_line::RunOptions options;
    options.sequenceFile = file;
    model->run = std::make_unique<command_line::Run> (command_line::settle (options, sequence));
    auto& run = *model->run;
    // The input is opened only when its length is the sequence's.
    double seconds = 0.0;
    try
    {
        try
        {
            seconds = command_line::lengthInSeconds (run, options);
        }
        catch (const command_line::Failure&)
        {
            if (! run.inputFile)
                throw;
            command_line::openInput (run, true);
            seconds = command_line::lengthInSeconds (run, options);
        }
    }
    catch (const command_line::Failure& failure)
    {
        // The command line's advice, in the file's terms.
        throw command_line::Failure { failure.message.replace ("give --duration (such as 30:00)", "add duration = \"30:00\"") };
    }
    model->rate = sequence.sampleRate.value_or (48000.0);
    const auto rate = model->rate;
    const auto frames = (juce::int64) std::llround (seconds * rate);
    model->seconds = seconds;
    model->title = sequence.title;
    model->description = sequence.description;
    model->automation = std::make_unique<sequence::Automation> (run.sequence, run.start, rate, frames);
    model->voiceBank = std::make_unique<voices::Bank> (run.sequence.voices, rate, frames, run.seed);

    auto* automation = model->automation.get();
    auto lane = [automation, rate] (size_t l)
    {
        return [automation, rate, l] (double t)
        { return (double) automation->valueAt (l, (juce::int64) std::llround (t * rate)); };
    };

    // The pair, unless it is silent all through.
    bool pairSounds = automation->valueAt (sequence::mixLane, 0) > 0.0f;
    for (const auto& point : run.sequence.points)
        if (point.values[sequence::mixLane] && *point.values[sequence::mixLane] > 0.0f)
            pairSounds = true;
    if (pairSounds)
    {
        model->curves.push_back ({ "carrier", frequencies, juce::Colour (0xffffb347), lane (1) });
        model->curves.push_back ({ "beat", beats, juce::Colour (0xff4fd1e0), lane (2) });
        model->curves.push_back ({ "tone", levels, juce::Colour (0xff8fe07a), lane (3) });
    }
    if (run.noise)
        model->curves.push_back ({ "noise", levels, juce::Colour (0xffc0a0b0), lane (sequence::noiseLane) });
    if (run.inputFile)
        model->curves.push_back ({ "input", levels, juce::Colour (0xff7a9cff), lane (0) });

    auto* bank = model->voiceBank.get();
    const auto& voices = run.sequence.voices;
    for (size_t v = 0; v < voices.size(); ++v)
    {
        const auto& voice = voices[v];
        if (voice.kind == sequence::VoiceKind::input && ! run.inputFile)
            continue; // the level of an input there is none of
        const auto colour = voiceColours[v % std::size (voiceColours)];
        const auto name = voice.name.isNotEmpty() ? voice.name : juce::String (sequence::kindName (voice.kind)) + " " + juce::String ((int) v + 1);
        auto voiceLane = [bank, rate, v] (int l)
        {
            return [bank, rate, v, l] (double t)
            { return bank->valueAt (v, l, (juce::int64) std::llround (t * rate)); };
        };
        const bool tone = voice.kind == sequence::VoiceKind::binaural || voice.kind == sequence::VoiceKind::plain || voice.kind == sequence::VoiceKind::isochronic || voice.kind == sequence::VoiceKind::bell;
        if (tone)
            model->curves.push_back ({ name, frequencies, colour, voiceLane (sequence::voiceCarrier) });
        if (voice.kind == sequence::VoiceKind::binaural || voice.kind == sequence::VoiceKind::isochronic || voice.kind == sequence::VoiceKind::spin)
            model->curves.push_back ({ name + " " + sequence::laneName (voice.kind, sequence::voiceBeat), beats, colour,
                                       [bank, rate, v] (double t)
                                       { return std::abs (bank->valueAt (v, sequence::voiceBeat, (juce::int64) std::llround (t * rate))); } });
        model->curves.push_back ({ name, levels, colour, [bank, rate, v] (double t)
                                   { return decibelsOf (bank->valueAt (v, sequence::voiceLevel, (juce::int64) std::llround (t * rate))); } });
    }

    // Each layer's level where it sounds, its fades included; silence elsewhere.
    std::vector<sequence::Voice> layerLanes;
    for (const auto& layer : run.sequence.layers)
    {
        sequence::Voice levelLane;
        levelLane.kind = sequence::VoiceKind::input;
        levelLane.start[sequence::voiceLevel] = layer.startLevel;
        levelLane.points = layer.points;
        layerLanes.push_back (levelLane);
    }
    model->layerBank = std::make_unique<voices::Bank> (layerLanes, rate, frames, 0);
    auto* layerBank = model->layerBank.get();
    const auto& layers = run.sequence.layers;
    for (size_t l = 0; l < layers.size(); ++l)
    {
        const auto& layer = layers[l];
        const auto until = layer.until.value_or (seconds);
        const auto fade = std::min (layer.fade, 0.5 * (until - layer.at));
        model->curves.push_back ({ "layer " + juce::String ((int) l + 1) + " " + layer.file.getFileNameWithoutExtension(), levels,
                                   voiceColours[(voices.size() + l) % std::size (voiceColours)],
                                   [layerBank, rate, l, at = layer.at, until, fade] (double t)
                                   {
                                       if (t < at || t >= until)
                                           return -60.0;
                                       const auto edge = fade > 0.0 ? std::min (1.0, std::min (t - at, until - t) / fade) : 1.0;
                                       return decibelsOf (edge * layerBank->valueAt (l, sequence::voiceLevel, (juce::int64) std::llround (t * rate)));
                                   } });
        model->pointTimes.push_back (layer.at);
        model->pointTimes.push_back (until);
        for (const auto& point : layer.points)
            model->pointTimes.push_back (point.seconds);
    }

    for (const auto& cue : run.sequence.cues)
    {
        const auto label = cue.kind == sequence::CueKind::bell   ? "bell " + juce::String (cue.frequency, 0) + " Hz"
                           : cue.kind == sequence::CueKind::clip ? "clip " + cue.file.getFileName()
                                                                 : "speech: " + cue.text;
        model->cueMarks.push_back ({ cue.seconds, label });
    }

    for (const auto& point : run.sequence.points)
        model->pointTimes.push_back (point.seconds);
    for (const auto& voice : voices)
        for (const auto& point : voice.points)
            model->pointTimes.push_back (point.seconds);
    std::sort (model->pointTimes.begin(), model->pointTimes.end());
    model->pointTimes.erase (std::unique (model->pointTimes.begin(), model->pointTimes.end()), model->pointTimes.end());
    return model;
}

juce::String PlotModel::valuesAt (double time) const
{
    // A voice's values go together after its name once:
    // "binaural 1 300.0 Hz, beat 6.00 Hz, -24.0 dB".
    juce::StringArray parts;
    juce::String owner;
    for (const auto& curve : curves)
    {
        const auto value = curve.valueAt (time);
        const auto shown = curve.strip == levels ? juce::String (value, 1) + " dB" : juce::String (value, curve.strip == beats ? 2 : 1) + " Hz";
        const auto rest = curve.name.startsWith (owner + " ") ? curve.name.substring (owner.length() + 1) : juce::String();
        if (owner.isNotEmpty() && (curve.name == owner || (rest.isNotEmpty() && ! rest.containsAnyOf ("0123456789") && ! rest.contains (" "))))
            parts.getReference (parts.size() - 1) << ", " << (curve.name == owner ? shown : rest + " " + shown);
        else
        {
            parts.add (curve.name + " " + shown);
            owner = curve.name;
        }
    }
    return parts.joinIntoString ("   ");
}
