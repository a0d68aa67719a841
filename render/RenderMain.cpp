// orvantel-render: renders a timed binaural sequence, or one fixed setting,
// to an audio file, through the same processor the plug-ins ship.
#include "BrainwavePresets.h"
#include "ParameterState.h"
#include "Progress.h"
#include "Renderer.h"
#include "TeskelAudioProcessor.h"

#include <csignal>
#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
const char* const helpText = R"(Usage:
  orvantel-render SEQUENCE -o OUT [options]
  orvantel-render -o OUT [--preset NAME | --state FILE] [--set ID=VALUE ...] --duration TIME [options]

Renders binaural beats to an audio file: a lower sine in the left ear and a
higher one in the right, centred on the carrier and apart by the beat
frequency, laid over silence or over your own audio. Listen on headphones.

A SEQUENCE file (TOML) says where the parameters start and at which times they
glide to new values, for example (alpha down to theta, with a fade-in):

  duration = "30:00"
  [start]
  preset = "Alpha"
  tone = -60
  [[point]]
  at = "1:00"
  tone = -24
  [[point]]
  at = "20:00"
  beat = 6.0
  carrier = 200

Without a sequence file, one setting is rendered for the whole duration.

Options:
  -o, --output FILE   the file to write; its extension picks the format:
                      .wav, .flac, .ogg (Vorbis), .opus or .mp3
  --preset NAME       start from a preset: Delta, Theta, Alpha, Beta, Gamma
  --state FILE        start from a state file saved by the Orvantel program
  --set ID=VALUE      set one parameter (repeatable); the IDs and ranges:
                        input -24..24 dB     carrier 20..1000 Hz
                        beat 0.5..40 Hz      tone -60..0 dB
                        mix 0..100 %         output -24..12 dB
  --duration TIME     how long: h:mm:ss, m:ss or seconds (default: the input's
                      length, or the sequence's last point)
  --input FILE        lay the tones over this audio file (mono or stereo); its
                      sample rate is used
  --loop              repeat a shorter input to fill the duration
  --rate HZ           sample rate without an input (default 48000)
  --bits N            .wav: 16, 24 (default) or 32 (float); .flac: 16 or 24
  --force             replace OUT if it exists
  --quiet             print nothing but errors
  --help              this text
  --version           the version

The file appears under its name only when complete; Ctrl-C stops and leaves
nothing behind. The whole sequence format is in the README, and on Linux in
"man orvantel-render".
)";

volatile std::sig_atomic_t stopSignal = 0;
std::atomic<bool> stopRequested { false };

extern "C" void onStopSignal (int signal)
{
    stopSignal = signal;
    stopRequested.store (true);
}

struct Failure
{
    juce::String message;
    int exitCode = 1;
};

struct Options
{
    juce::File sequenceFile, output, stateFile, input, automationLog;
    juce::String preset;
    juce::StringArray settings;
    std::optional<double> duration, rate;
    int bits = 0;
    bool loop = false, force = false, quiet = false, stats = false;
};

juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { arg + " needs a value (see --help)", 2 };
            return args[++i];
        };

        if (arg == "-o" || arg == "--output")
            options.output = fileArgument (value());
        else if (arg == "--preset")
            options.preset = value();
        else if (arg == "--state")
            options.stateFile = fileArgument (value());
        else if (arg == "--set")
            options.settings.add (value());
        else if (arg == "--duration")
        {
            const auto text = value();
            options.duration = sequence::parseTime (text);
            if (! options.duration || *options.duration <= 0.0 || *options.duration > 24.0 * 3600.0)
                throw Failure { "--duration \"" + text + "\" is not a time such as 30:00 or 1:00:00 (up to 24 hours)", 2 };
        }
        else if (arg == "--input")
            options.input = fileArgument (value());
        else if (arg == "--loop")
            options.loop = true;
        else if (arg == "--rate")
        {
            const auto text = value();
            options.rate = text.getDoubleValue();
            if (! text.containsOnly ("0123456789.") || ! (*options.rate >= 8000.0 && *options.rate <= 384000.0))
                throw Failure { "--rate \"" + text + "\" is not a sample rate from 8000 to 384000 Hz", 2 };
        }
        else if (arg == "--bits")
        {
            const auto text = value();
            options.bits = text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getIntValue() : -1;
            if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                throw Failure { "--bits is 16, 24 or 32", 2 };
        }
        else if (arg == "--force")
            options.force = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--automation-log") // every value set, by frame: for comparing with a host
            options.automationLog = fileArgument (value());
        else if (arg == "--stats")
            options.stats = true;
        else if (arg.startsWith ("-"))
            throw Failure { "unknown option " + arg + " (see --help)", 2 };
        else if (options.sequenceFile == juce::File())
            options.sequenceFile = fileArgument (arg);
        else
            throw Failure { "one sequence file at a time: " + arg + " is a second one", 2 };
    }

    if (options.output == juce::File())
        throw Failure { "no output file: add -o OUT (see --help)", 2 };
    return options;
}

using Values = std::array<float, sequence::parameterIds.size()>;

juce::RangedAudioParameter& parameter (juce::AudioProcessor& processor, size_t index)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == sequence::parameterIds[index])
            return *ranged;
    jassertfalse;
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[0]);
}

Values valuesOf (juce::AudioProcessor& processor)
{
    Values values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = parameter (processor, i).convertFrom0to1 (parameter (processor, i).getValue());
    return values;
}

// The state file's values, as the program would load them.
Values valuesInStateFile (const juce::File& file)
{
    juce::MemoryBlock blob;
    if (! file.existsAsFile() || ! file.loadFileAsData (blob))
        throw Failure { file.getFullPathName() + ": cannot read it" };

    const auto text = ParameterState::xmlTextOf (blob.getData(), (int) blob.getSize());
    if (! text || SafeXml::parse (*text, ParameterState::limits()).outcome != SafeXml::Outcome::parsed)
        throw Failure { file.getFullPathName() + ": not a state file saved by Orvantel" };

    TeskelAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return valuesOf (processor);
}

Values valuesOfPreset (const juce::String& name, const juce::String& where)
{
    for (const auto& preset : presets::brainwaveBands)
        if (name == preset.name)
        {
            Values values {};
            for (const auto& [id, value] : preset.values)
                values[(size_t) sequence::indexOf (id)] = value;
            return values;
        }
    throw Failure { where + "unknown preset \"" + name + "\"; the presets are Delta, Theta, Alpha, Beta and Gamma" };
}

void applySetting (const juce::String& setting, Values& values, juce::AudioProcessor& processor)
{
    const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto index = sequence::indexOf (id);

    if (! setting.containsChar ('=') || index < 0)
        throw Failure { "--set " + setting + ": unknown parameter \"" + id + "\"; they are input, carrier, beat, tone, mix and output", 2 };

    const auto& range = parameter (processor, (size_t) index).getNormalisableRange();
    const auto value = text.getDoubleValue();
    if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE") || value < range.start || value > range.end)
        throw Failure { "--set " + setting + ": " + id + " takes a number from " + juce::String (range.start, 1) + " to " + juce::String (range.end, 1), 2 };

    values[(size_t) index] = (float) value;
}

juce::String decibels (float gain)
{
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 2) + " dBFS" : "silence";
}

int run (const juce::StringArray& args)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << helpText;
        return 0;
    }
    if (args.contains ("--version"))
    {
        std::cout << "orvantel-render 1.0.0\n";
        return 0;
    }

    const auto options = parseCommandLine (args);
    TeskelAudioProcessor reference; // the parameter ranges
    sequence::Sequence seq;

    if (options.sequenceFile != juce::File())
    {
        juce::MemoryBlock text;
        if (! options.sequenceFile.existsAsFile() || ! options.sequenceFile.loadFileAsData (text))
            throw Failure { options.sequenceFile.getFullPathName() + ": cannot read it" };
        if (text.getSize() > 1024 * 1024)
            throw Failure { options.sequenceFile.getFullPathName() + ": larger than 1 MiB; not a sequence file" };

        auto parsed = sequence::parse (std::string_view (static_cast<const char*> (text.getData()), text.getSize()), options.sequenceFile, reference);
        if (parsed.error)
            throw Failure { parsed.error->toString() };
        seq = std::move (*parsed.sequence);
    }

    // Where the parameters start: the defaults, a preset or a state file,
    // then single values from the sequence and from the command line.
    auto start = valuesOf (reference);
    if (options.preset.isNotEmpty() && options.stateFile != juce::File())
        throw Failure { "--preset and --state both say where to start: give one", 2 };
    if (options.preset.isNotEmpty())
        start = valuesOfPreset (options.preset, "--preset: ");
    else if (options.stateFile != juce::File())
        start = valuesInStateFile (options.stateFile);
    else if (seq.preset)
        start = valuesOfPreset (*seq.preset, "");
    else if (seq.stateFile)
        start = valuesInStateFile (*seq.stateFile);

    for (size_t i = 0; i < start.size(); ++i)
        if (seq.start[i])
            start[i] = *seq.start[i];
    for (const auto& setting : options.settings)
        applySetting (setting, start, reference);

    // The input, and from it the sample rate and the length.
    std::unique_ptr<audio_files::Input> input;
    const auto inputFile = options.input != juce::File() ? std::optional<juce::File> (options.input) : seq.input;
    if (inputFile)
        if (auto problem = audio_files::Input::open (*inputFile, options.loop || seq.loop, input))
            throw Failure { problem->message };

    if (input != nullptr && options.rate && *options.rate != input->sampleRate())
        throw Failure { "--rate: the render takes the input's sample rate, " + juce::String (input->sampleRate()) + " Hz", 2 };
    const auto rate = input != nullptr ? input->sampleRate() : options.rate.value_or (seq.sampleRate.value_or (48000.0));

    auto duration = options.duration ? options.duration : seq.durationSeconds;
    if (! duration && input != nullptr)
        duration = (double) input->lengthInFrames() / rate;
    if (! duration && ! seq.points.empty())
        duration = seq.points.back().seconds;
    if (! duration || *duration <= 0.0)
        throw Failure { "how long? give --duration (such as 30:00), an input file, or a sequence with points", 2 };

    if (auto error = sequence::checkLength (seq, options.sequenceFile, *duration))
        throw Failure { error->toString() };

    audio_files::OutputFormat format;
    if (auto problem = audio_files::formatFor (options.output, options.bits, rate, format))
        throw Failure { problem->message };

    std::unique_ptr<audio_files::Output> output;
    if (auto problem = audio_files::Output::create (options.output, format, rate, options.force, output))
        throw Failure { problem->message };

    renderer::Job job;
    job.startValues = start;
    job.sequence = &seq;
    job.sampleRate = rate;
    job.frames = (juce::int64) std::llround (*duration * rate);
    job.input = input.get();
    job.output = output.get();
    job.automationLog = options.automationLog;

    std::signal (SIGINT, onStopSignal);
    std::signal (SIGTERM, onStopSignal);

    std::unique_ptr<ProgressLine> progressLine;
    if (ProgressLine::wanted (options.quiet))
        progressLine = std::make_unique<ProgressLine> (job.frames, rate);

    const auto result = renderer::render (job, [&] (juce::int64 done) { if (progressLine) progressLine->update (done); }, stopRequested);
    progressLine.reset();

    if (result.interrupted)
    {
        output->abandon();
        std::cerr << "orvantel-render: stopped; " << options.output.getFullPathName() << " was not written\n";
        return 128 + (stopSignal != 0 ? (int) stopSignal : SIGINT);
    }
    if (result.problem)
        throw Failure { result.problem->message };
    if (auto problem = output->finish())
        throw Failure { problem->message };

    if (! options.quiet)
    {
        const auto seconds = (double) result.frames / rate;
        juce::String summary;
        summary << options.output.getFileName() << ": " << sequence::formatTime (seconds, true) << " of " << format.name << " at "
                << juce::String (rate, 0) << " Hz; peak " << decibels (result.peak) << "; ";
        if (result.clipped == 0)
            summary << "nothing clipped";
        else
            summary << result.clipped << " samples clipped at the +-1 limit: lower \"input\" or \"output\"";
        std::cout << summary << "\n";
    }

    if (options.stats)
        std::cout << "stats: frames " << result.frames << " seconds " << result.seconds << " encoder " << result.encoderSeconds
                  << " realtime " << ((double) result.frames / rate) / result.seconds << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
#if JUCE_WINDOWS
    // Windows hands main() its arguments in the local code page: take them
    // as the wide strings they are, so any file name works.
    juce::ignoreUnused (argc, argv);
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        LocalFree (wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
#endif

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "orvantel-render: " << failure.message << "\n";
        return failure.exitCode;
    }
}
