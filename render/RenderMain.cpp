// orvantel-render: renders a timed binaural sequence, or one fixed setting,
// to an audio file, through the same processor the plug-ins ship.
#include "BrainwavePresets.h"
#include "ParameterState.h"
#include "Progress.h"
#include "Renderer.h"
#include "TeskelAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
                        noise -60..0 dB (the noise bed's RMS; default -20)
  --duration TIME     how long: h:mm:ss, m:ss or seconds (default: the input's
                      length, or the sequence's last point)
  --input FILE        lay the tones over this audio file (mono or stereo)
  --loop              repeat a shorter input to fill the duration (each
                      repeat crossfades into the next)
  --noise COLOUR      lay white, pink or brown noise under the tones (with
                      the input, if any); its level: --set noise=DB
  --seed N            another noise (and 16-bit dither) of the same kind
  --rate HZ           the sample rate (default: the input's, else 48000); an
                      input at another rate is resampled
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
    std::optional<noise::Colour> noise;
    std::optional<juce::uint32> seed;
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
        else if (arg == "--noise")
        {
            const auto text = value();
            if (! (options.noise = noise::colourNamed (text)))
                throw Failure { "--noise \"" + text + "\" is not a noise: white, pink or brown", 2 };
        }
        else if (arg == "--seed")
        {
            const auto text = value();
            if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789") || text.getLargeIntValue() > 0xffffffffLL)
                throw Failure { "--seed \"" + text + "\" is not a whole number from 0 to 4294967295", 2 };
            options.seed = (juce::uint32) text.getLargeIntValue();
        }
        else if (arg == "--rate")
        {
            const auto text = value();
            options.rate = text.getDoubleValue();
            if (text.isEmpty() || ! text.containsOnly ("0123456789.") || text.length() > 12 || *options.rate != std::floor (*options.rate)
                || ! (*options.rate >= 8000.0 && *options.rate <= 384000.0))
                throw Failure { "--rate \"" + text + "\" is not a whole sample rate from 8000 to 384000 Hz", 2 };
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

using Values = std::array<float, sequence::laneIds.size()>;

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
    for (size_t i = 0; i < sequence::parameterIds.size(); ++i)
        values[i] = parameter (processor, i).convertFrom0to1 (parameter (processor, i).getValue());
    values[sequence::noiseLane] = sequence::defaultNoiseLevel;
    return values;
}

// A file's bytes, up to a bound checked before more is read (a device such
// as /dev/zero never ends).
juce::MemoryBlock readWhole (const juce::File& file, size_t largest, const juce::String& what)
{
    if (file.isDirectory())
        throw Failure { file.getFullPathName() + ": is a folder, not " + what };

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        throw Failure { file.getFullPathName() + ": cannot read it" };

    juce::MemoryBlock bytes;
    if (stream.readIntoMemoryBlock (bytes, (ssize_t) largest + 1) > largest)
        throw Failure { file.getFullPathName() + ": larger than "
                        + (largest % (1 << 20) == 0 ? juce::String (largest >> 20) + " MiB" : juce::String (largest) + " bytes") + "; not " + what };
    return bytes;
}

// The state file's values, as the program would load them; a state the
// program would refuse is an error, saying why.
Values valuesInStateFile (const juce::File& file)
{
    // A state's XML is at most 1 MiB, after an 8-byte header and before a zero byte.
    const auto blob = readWhole (file, ParameterState::limits().maxTextBytes + 9, "a state file");

    TeskelAudioProcessor processor;
    if (auto refused = processor.loadState (blob.getData(), (int) blob.getSize()))
        throw Failure { file.getFullPathName() + ": not a state Orvantel takes: " + *refused };
    return valuesOf (processor);
}

Values valuesOfPreset (const juce::String& name, const juce::String& where, int exitCode)
{
    for (const auto& preset : presets::brainwaveBands)
        if (name == preset.name)
        {
            Values values {};
            values[sequence::noiseLane] = sequence::defaultNoiseLevel;
            for (const auto& [id, value] : preset.values)
                values[(size_t) sequence::indexOf (id)] = value;
            return values;
        }
    throw Failure { where + "unknown preset \"" + name + "\"; the presets are Delta, Theta, Alpha, Beta and Gamma", exitCode };
}

void applySetting (const juce::String& setting, Values& values, juce::AudioProcessor& processor)
{
    const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto index = sequence::indexOf (id);

    if (! setting.containsChar ('=') || index < 0)
        throw Failure { "--set " + setting + ": unknown parameter \"" + id + "\"; they are input, carrier, beat, tone, mix, output and noise", 2 };

    // The whole text must be the number: "e" or "3x" is not one.
    const auto range = sequence::rangeOf (processor, (size_t) index);
    const auto digits = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (digits.c_str(), &end);
    const bool wholeNumber = ! digits.empty() && end == digits.c_str() + digits.size() && std::isfinite (value);
    if (! wholeNumber || ! text.containsOnly ("0123456789.-+eE") || value < range.start || value > range.end)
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
        const auto text = readWhole (options.sequenceFile, 1024 * 1024, "a sequence file");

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
        start = valuesOfPreset (options.preset, "--preset: ", 2);
    else if (options.stateFile != juce::File())
        start = valuesInStateFile (options.stateFile);
    else if (seq.preset)
        start = valuesOfPreset (*seq.preset, "", 1);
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
    const bool loop = options.loop || seq.loop;
    if (inputFile)
        if (auto problem = audio_files::Input::open (*inputFile, loop, input))
            throw Failure { problem->message };

    // The rate asked for; else the input's, where the output format takes it
    // (Opus and MP3 take only some rates); else 48 kHz. An input at another
    // rate is resampled.
    const auto extension = options.output.getFileExtension().toLowerCase();
    const auto outputTakes = [&] (double hz)
    {
        return hz >= 8000.0 && hz <= 384000.0 && (extension != ".opus" || audio_files::isOpusRate ((int) hz))
               && (extension != ".mp3" || audio_files::isMp3Rate ((int) hz));
    };
    auto rate = options.rate.value_or (seq.sampleRate.value_or (48000.0));
    if (! options.rate && ! seq.sampleRate && input != nullptr && outputTakes (input->sampleRate()))
        rate = input->sampleRate();
    if (input != nullptr)
        if (auto problem = input->setOutputRate (rate))
            throw Failure { problem->message };

    // How long: asked for; else a looped input fills the sequence; else the
    // input's length; else the sequence's last point.
    auto duration = options.duration ? options.duration : seq.durationSeconds;
    if (! duration && loop && ! seq.points.empty())
        duration = seq.points.back().seconds;
    if (! duration && input != nullptr)
    {
        if (! input->lengthInFrames())
            throw Failure { inputFile->getFullPathName() + ": its length is unknown (or over a day): give --duration", 2 };
        if (! loop)
            duration = (double) *input->lengthInFrames() / input->sampleRate();
        else
            throw Failure { "--loop repeats the input to fill a duration: give --duration (such as 30:00)", 2 };
    }
    if (! duration && ! seq.points.empty())
        duration = seq.points.back().seconds;
    if (! duration || *duration <= 0.0)
        throw Failure { "how long? give --duration (such as 30:00), an input file, or a sequence with points", 2 };
    if (std::llround (*duration * rate) < 1)
        throw Failure { "the duration, " + juce::String (*duration) + " s, is shorter than one sample at " + juce::String (rate, 0) + " Hz", 2 };

    if (auto error = sequence::checkLength (seq, options.sequenceFile, *duration))
        throw Failure { error->toString() };

    const bool noiseLevelGiven = std::any_of (options.settings.begin(), options.settings.end(),
                                              [] (const juce::String& s) { return s.upToFirstOccurrenceOf ("=", false, false).trim() == "noise"; })
                                 || seq.start[sequence::noiseLane]
                                 || std::any_of (seq.points.begin(), seq.points.end(), [] (const auto& p) { return p.values[sequence::noiseLane].has_value(); });
    if (noiseLevelGiven && ! options.noise && ! seq.noise)
        throw Failure { "a noise level is given but no noise: add --noise white, pink or brown (or noise = \"pink\" in the sequence)", 2 };

    audio_files::OutputFormat format;
    if (auto problem = audio_files::formatFor (options.output, options.bits, rate, std::llround (*duration * rate), format))
        throw Failure { problem->message };

    std::unique_ptr<audio_files::Output> output;
    if (auto problem = audio_files::Output::create (options.output, format, rate, options.force, options.seed.value_or (seq.seed.value_or (0)), output))
        throw Failure { problem->message };

    renderer::Job job;
    job.startValues = start;
    job.sequence = &seq;
    job.sampleRate = rate;
    job.frames = (juce::int64) std::llround (*duration * rate);
    job.input = input.get();
    job.noise = options.noise ? options.noise : (seq.noise ? noise::colourNamed (*seq.noise) : std::nullopt);
    job.seed = options.seed.value_or (seq.seed.value_or (0));


    job.output = output.get();
    job.automationLog = options.automationLog;

    std::signal (SIGINT, onStopSignal);
    std::signal (SIGTERM, onStopSignal);
#ifdef SIGHUP
    std::signal (SIGHUP, onStopSignal); // the terminal closed
#endif
#ifdef SIGXFSZ
    std::signal (SIGXFSZ, SIG_IGN); // a file size limit fails the write, which is reported
#endif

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
        summary << options.output.getFileName() << ": " << sequence::formatTime (seconds, 3) << " of " << format.name << " at "
                << juce::String (rate, 0) << " Hz; peak " << decibels (result.peak) << "; ";
        if (result.clipped == 0)
            summary << "nothing clipped";
        else
            summary << result.clipped << " samples clipped at the +-1 limit: lower \"input\" or \"output\"" << (job.noise ? " (or \"noise\")" : "");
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
    // Every argument is taken as UTF-8; one that is not would become another
    // name, or another file.
    for (int i = 1; i < argc; ++i)
    {
        const auto length = std::strlen (argv[i]);
        if (! juce::CharPointer_UTF8::isValidString (argv[i], (int) length))
        {
            std::cerr << "orvantel-render: argument " << i << " is not UTF-8 text; name files in UTF-8\n";
            return 2;
        }
        args.add (juce::String::fromUTF8 (argv[i], (int) length));
    }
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
