// orvantel-render: renders a timed binaural sequence, or one fixed setting,
// to an audio file, through the same processor the plug-ins ship.
#include "FileExport.h"
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>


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

SEQUENCE may also be an .sbg file, or the name of a shipped sequence (or one
of your own) such as "sleep": see --list. Without a sequence file, one
setting is rendered for the whole duration.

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
  --duration TIME     how long: h:mm:ss, m:ss or seconds (default: the
                      sequence's duration; else its last point with --loop;
                      else the input's length; else the last point); shorter
                      than the sequence, it cuts the sequence there
  --from TIME         start part-way: the file holds the sequence from TIME on
  --fade TIME         the fade in and out at the file's two ends (default
                      0.01 seconds; 0 for none)
  --input FILE        lay the tones over this audio file (mono or stereo)
  --loop              repeat a shorter input to fill the duration (each
                      repeat crossfades into the next)
  --noise COLOUR      lay white, pink or brown noise under the tones (with
                      the input, if any); its level: --set noise=DB
  --seed N            another noise (and 16-bit dither) of the same kind
  --rate HZ           the sample rate (default: the input's, else 48000); an
                      input at another rate is resampled
  --bits N            .wav: 16, 24 (default) or 32 (float); .flac: 16 or 24
  --print             print the sequence file as TOML (an .sbg file, say, to
                      carry on with in this format) and write nothing
  --title TEXT        the title in the file's tags (default: the sequence's)
  --quality Q         .ogg, .opus, .mp3: 0 (smallest) to 10 (best); default 8
  --force             replace OUT if it exists
  --quiet             print nothing but errors
  --list              the sequences known by name (shipped, and your own in
                      ~/.local/share/orvantel/sequences), with their lengths
  --help              this text
  --version           the version

The file appears under its name only when complete; Ctrl-C stops and leaves
nothing behind. The whole sequence format is in the README, and on Linux in
"man orvantel-render".
)";

using command_line::Failure;

constexpr double defaultQuality = file_export::defaultQuality;

struct Options
{
    command_line::RunOptions run;
    juce::File output, automationLog;
    int bits = 0;
    double quality = defaultQuality;
    juce::String title;
    bool force = false, quiet = false, stats = false, print = false;
};

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;

    for (int i = 0; i < args.size(); ++i)
    {
        if (command_line::takeRunOption (args, i, options.run))
            continue;

        const auto& arg = args[i];
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { arg + " needs a value (see --help)", 2 };
            return args[++i];
        };

        if (arg == "-o" || arg == "--output")
            options.output = command_line::fileArgument (value());
        else if (arg == "--bits")
        {
            const auto text = value();
            options.bits = text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getIntValue() : -1;
            if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                throw Failure { "--bits is 16, 24 or 32", 2 };
        }
        else if (arg == "--title")
            options.title = value();
        else if (arg == "--quality")
        {
            const auto text = value();
            const auto q = text.getDoubleValue();
            const bool number = text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789") && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
            if (! number || ! (q >= 0.0 && q <= 10.0))
                throw Failure { "--quality is a number from 0 (smallest file) to 10 (best sound)", 2 };
            options.quality = q / 10.0;
        }
        else if (arg == "--force")
            options.force = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--automation-log") // every value set, by frame: for comparing with a host
            options.automationLog = command_line::fileArgument (value());
        else if (arg == "--stats")
            options.stats = true;
        else if (arg == "--print")
            options.print = true;
        else
            throw Failure { "unknown option " + arg + " (see --help)", 2 };
    }

    if (options.print && options.run.sequenceFile == juce::File())
        throw Failure { "--print prints a sequence file as TOML: give one", 2 };
    if (options.output == juce::File() && ! options.print)
        throw Failure { "no output file: add -o OUT (see --help)", 2 };
    const auto extension = options.output.getFileExtension().toLowerCase();
    if (options.quality != defaultQuality && extension != ".ogg" && extension != ".oga" && extension != ".opus" && extension != ".mp3")
        throw Failure { "--quality applies to .ogg, .opus and .mp3 only", 2 };
    return options;
}

juce::String decibels (float gain)
{
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 2) + " dBFS" : "silence";
}

int render (const juce::StringArray& args)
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
    if (args.contains ("--list"))
    {
        command_line::listSequences();
        return 0;
    }

    const auto options = parseCommandLine (args);
    if (options.quiet)
        command_line::quietNotices();
    if (options.print)
    {
        const auto text = sequence::toToml (command_line::readSequence (options.run.sequenceFile, options.run.duration)).toStdString();
        // What is printed must read back.
        if (text.size() > command_line::largestSequenceBytes)
            throw Failure { options.run.sequenceFile.getFullPathName() + ": as TOML it would be larger than "
                            + juce::String (command_line::largestSequenceBytes >> 20) + " MiB, more than a sequence file may hold; split the file" };
        std::cout << text;
        std::cout.flush();
        if (! std::cout)
            throw Failure { "--print: standard output could not be written" };
        return 0;
    }
    auto run = command_line::prepare (options.run);

    file_export::Request request;
    request.output = options.output;
    request.bits = options.bits;
    request.quality = options.quality;
    request.title = options.title;
    request.replace = options.force;
    request.automationLog = options.automationLog;

    std::unique_ptr<ProgressLine> progressLine;
    const auto starting = [&] (juce::int64 frames, double rate)
    {
        command_line::watchStopSignals();
#ifdef SIGXFSZ
        std::signal (SIGXFSZ, SIG_IGN); // a file size limit fails the write, which is reported
#endif
        if (ProgressLine::wanted (options.quiet))
            progressLine = std::make_unique<ProgressLine> (frames, rate);
    };
    const auto written = file_export::write (run, options.run, request, starting,
                                             [&] (juce::int64 done) { if (progressLine) progressLine->update (done); },
                                             command_line::stopRequested());
    progressLine.reset();
    if (written.stopped || command_line::stopRequested().load())
    {
        std::cerr << "orvantel-render: stopped; " << options.output.getFullPathName() << " was not written\n";
        return command_line::stoppedExitCode();
    }
    const auto& result = written.result;
    const auto rate = written.rate;

    if (! options.quiet)
    {
        const auto seconds = (double) result.frames / rate;
        juce::String summary;
        summary << options.output.getFileName() << ": " << sequence::formatTime (seconds, 3) << " of " << written.formatName << " at "
                << juce::String (rate, 0) << " Hz; peak " << decibels (result.peak) << "; ";
        if (result.clipped == 0)
            summary << "nothing clipped";
        else
            summary << result.clipped << " samples clipped at the +-1 limit: lower \"input\" or \"output\"" << (run.noise ? " (or \"noise\")" : "");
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
    return command_line::runProgram (argc, argv, "orvantel-render", render);
}
