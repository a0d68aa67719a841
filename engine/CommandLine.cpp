/*
 * Turns arguments and a sequence file into a Run that is ready to play or write. takeRunOption
 * gathers the options, settle merges them with the sequence, openInput opens the audio, complete
 * fixes the frames, cues and layers for one rate, and startInput moves to the first frame. The
 * order matters, as each step reads what earlier ones stored in the Run. A Failure thrown on the
 * way is printed by runProgram, which returns its exit code. The signal handler's stop flag and
 * the settings for notices are shared state.
 */
#include "CommandLine.h"

#include "BrainwavePresets.h"
#include "ParameterState.h"
#include "ProgramFolder.h"
#include "TeskelAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace command_line
{
namespace
{
using Values = renderer::Values;

juce::RangedAudioParameter& parameter (juce::AudioProcessor& processor, size_t index)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == sequence::parameterIds[index])
            return *ranged;
    jassertfalse;
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[0]);
}

// The processor holds its parameters as 0 to 1, so they are converted to their own units. The
// noise level is not read from the processor and starts at its default.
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
// An .sbg file is small (a day of changes a minute fits in 100 KB); what it
// stands for, printed as TOML, may not be.
size_t largestSequenceFile (const juce::File& file)
{
    return file.hasFileExtension ("sbg") ? largestSbgBytes : largestSequenceBytes;
}
constexpr size_t maxListed = 1000; // a folder of thousands is not a list anyone reads

juce::MemoryBlock readWhole (const juce::File& file, size_t largest, const juce::String& what)
{
    if (file.isDirectory())
        throw Failure { file.getFullPathName() + ": is a folder, not " + what };

    if (! file.exists())
        throw Failure { file.getFullPathName() + ": no such file" };
    // Opening a pipe waits for a writer, and a device may never end.
    if (! isRegularFile (file))
        throw Failure { file.getFullPathName() + ": not a regular file (a pipe or a device); not " + what };
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        throw Failure { file.getFullPathName() + ": cannot read it" };

    juce::MemoryBlock bytes;
    // One byte over the limit is asked for: getting it proves the file too large without reading
    // the rest. A limit in whole MiB is printed that way (2097152 as 2 MiB), any other in bytes.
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
        throw Failure { file.getFullPathName() + ": not a state Orvantel takes: "
                        + (refused->startsWith ("not a state: ") ? refused->fromFirstOccurrenceOf (": ", false, false) : *refused) };
    return valuesOf (processor);
}

// Looks the name up without regard to case. The caller passes the words that go before the message
// and the exit code, since a name may come from an option (2) or from a sequence file (1).
Values valuesOfPreset (const juce::String& name, const juce::String& where, int exitCode)
{
    for (const auto& preset : presets::brainwaveBands)
        if (name.equalsIgnoreCase (preset.name))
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

    // Without an equals sign the whole setting is taken as the id, so --set beat is told to add a
    // value, while --set bleat is called unknown. Past these two checks the index is not negative
    // and can be cast.
    if (! setting.containsChar ('=') && index >= 0)
        throw Failure { "--set " + setting + ": give the value too, as --set " + id + "=VALUE", 2 };
    if (! setting.containsChar ('=') || index < 0)
        throw Failure { "--set " + setting + ": unknown parameter \"" + id + "\"; they are input, carrier, beat, tone, mix, output and noise", 2 };

    // The whole text must be the number: "e" or "3x" is not one.
    const auto range = sequence::rangeOf (processor, (size_t) index);
    const auto digits = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (digits.c_str(), &end);
    const bool wholeNumber = ! digits.empty() && end == digits.c_str() + digits.size() && std::isfinite (value);
    // strtod also reads 0x10 as 16, which the list of allowed characters refuses, and nan or inf,
    // which isfinite refuses. Both ends of the range are allowed.
    if (! wholeNumber || ! text.containsOnly ("0123456789.-+eE") || value < range.start || value > range.end)
        throw Failure { "--set " + setting + ": " + id + " takes a number from " + juce::String (range.start, 1) + " to " + juce::String (range.end, 1), 2 };
    if (auto why = sequence::offTheGrid ((size_t) index, value))
        throw Failure { "--set " + setting + ": " + *why, 2 };

    values[(size_t) index] = (float) value;
}

// The caller's least value decides whether zero is allowed: --duration passes 1.0e-9 and so
// refuses 0, --from passes 0.0 and takes it. 24:00:00 (86400 s) is the largest time accepted.
std::optional<double> timeOption (const juce::String& option, const juce::String& text, double least)
{
    const auto time = sequence::parseTime (text);
    if (! time || *time < least || *time > 24.0 * 3600.0)
        throw Failure { option + " \"" + text + "\" is not a time such as 30:00 or 1:00:00 (up to 24 hours)", 2 };
    return time;
}
} // namespace

namespace
{
volatile std::sig_atomic_t stopSignal = 0;
std::atomic<bool> stopFlag { false };

extern "C" void onStopSignal (int signal)
{
    // The number goes in before the flag, so that code which acts on the flag can ask
    // stoppedExitCode for the signal.
    stopSignal = signal;
    stopFlag.store (true);
}

// The arguments as UTF-8 text; nothing when one is not text, which has been reported.
std::optional<juce::StringArray> arguments (int argc, char** argv, const char* program)
{
    juce::StringArray args;
#if JUCE_WINDOWS
    // Windows hands main() its arguments in the local code page: take them
    // as the wide strings they are, so any file name works.
    juce::ignoreUnused (argc, argv, program);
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
            std::cerr << program << ": argument " << i << " is not UTF-8 text; name files in UTF-8\n";
            return std::nullopt;
        }
        args.add (juce::String::fromUTF8 (argv[i], (int) length));
    }
#endif
    return args;
}
} // namespace

namespace
{
// Kept as a pointer, not a copy: the name given to runProgram must outlive any later notify.
const char* programName = "orvantel";
bool quiet = false;
} // namespace

void notify (const juce::String& message)
{
    if (! quiet)
        std::cerr << programName << ": " << printable (message) << "\n";
}

void quietNotices()
{
    quiet = true;
}

// Characters below 0x20, and 0x7f, become visible text: a line feed (10) gives the hex digit a,
// padded to \x0a. Printed as they are, they could break a one-line notice or steer the terminal.
juce::String printable (const juce::String& text)
{
    juce::String out;
    for (auto c : text)
        out << (c < 0x20 || c == 0x7f ? "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2) : juce::String::charToString (c));
    return out;
}

// Keeps JUCE set up while body runs. The exit code is body's own, 2 when an argument was not text,
// or the one a Failure carries; other exceptions are not caught here.
int runProgram (int argc, char** argv, const char* program, const std::function<int (const juce::StringArray&)>& body)
{
    programName = program;
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = arguments (argc, argv, program);
    if (! args)
        return 2;

    try
    {
        return body (*args);
    }
    catch (const Failure& failure)
    {
        std::cerr << program << ": " << failure.message << "\n";
        return failure.exitCode;
    }
}

void watchStopSignals()
{
#if JUCE_WINDOWS
    std::signal (SIGINT, onStopSignal);
    std::signal (SIGTERM, onStopSignal);
#else
    // Without SA_RESTART: a read blocked on a pipe that has stalled returns,
    // so the stop is seen.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0;
    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
#endif
}

const std::atomic<bool>& stopRequested()
{
    return stopFlag;
}

// 128 plus the signal number, the shell's convention: 130 for SIGINT (2), 143 for SIGTERM (15).
// With no signal recorded it answers as for SIGINT.
int stoppedExitCode()
{
    return 128 + (stopSignal != 0 ? (int) stopSignal : SIGINT);
}

juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Takes one argument, and its value if it has one, into options. False means an unknown option
// starting with a dash, with i unmoved, for the caller to handle. An argument without a dash is
// the sequence file, and a second one is refused. On success i stands on the last argument used:
// for --from at 3 with its time at 4, it ends at 4, so the caller steps on by one.
bool takeRunOption (const juce::StringArray& args, int& i, RunOptions& options)
{
    const auto& arg = args[i];
    // Moves i to the value and returns it, even if it starts with a dash. Call it once per option,
    // as a second call would take the argument after the value.
    auto value = [&]() -> juce::String
    {
        if (i + 1 >= args.size())
            throw Failure { arg + " needs a value (see --help)", 2 };
        return args[++i];
    };

    if (arg == "--preset")
        options.preset = value();
    else if (arg == "--state")
        options.stateFile = fileArgument (value());
    else if (arg == "--set")
        options.settings.add (value());
    else if (arg == "--duration")
        options.duration = timeOption (arg, value(), 1.0e-9);
    else if (arg == "--from")
        options.from = timeOption (arg, value(), 0.0);
    else if (arg == "--input")
        options.input = fileArgument (value());
    else if (arg == "--loop")
        options.loop = true;
    else if (arg == "--fade")
    {
        const auto text = value();
        const auto seconds = sequence::parseTime (text);
        if (! seconds || *seconds > 10.0)
            throw Failure { "--fade \"" + text + "\" is not a time from 0 to 10 seconds", 2 };
        options.fade = *seconds;
    }
    else if (arg == "--noise")
    {
        const auto text = value();
        if (! (options.noise = noise::colourNamed (text)))
            throw Failure { "--noise \"" + text + "\" is not a noise: white, pink or brown", 2 };
    }
    else if (arg == "--seed")
    {
        const auto text = value();
        // The length is checked before the number: ten digits are at most 9999999999, which fits
        // in 64 bits, so the comparison sees the true number. 4294967295 passes and 4294967296
        // does not.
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
    else if (! arg.startsWith ("-") && options.sequenceFile == juce::File())
        options.sequenceFile = findSequence (arg);
    else if (! arg.startsWith ("-"))
        throw Failure { "one sequence file at a time: " + arg + " is a second one", 2 };
    else
        return false;
    return true;
}

// The order is the order of search, so a sequence in the first folder hides one of the same name
// in the second. If programFolder() is /usr/bin, the first lies under /usr/share.
juce::Array<juce::File> sequenceFolders()
{
    const auto program = programFolder();
    juce::Array<juce::File> folders;
#if JUCE_WINDOWS
    folders.add (program.getChildFile ("sequences"));
    folders.add (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Orvantel").getChildFile ("Sequences"));
#else
    folders.add (program.getSiblingFile ("share").getChildFile ("orvantel").getChildFile ("sequences"));
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto userData = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    folders.add (userData.getChildFile ("orvantel").getChildFile ("sequences"));
#endif
    return folders;
}

// A path to an existing file wins over the folders, and an argument with a slash is only ever a
// path. For relax, each folder is tried with relax, relax.toml and relax.sbg before the next
// folder. When nothing is found the plain path is returned, so that readSequence can report it.
juce::File findSequence (const juce::String& argument)
{
    const auto file = fileArgument (argument);
    const bool bareName = ! argument.containsAnyOf ("/\\") && argument != "." && argument != "..";
    if (file.existsAsFile() || ! bareName || argument.isEmpty())
        return file;
    for (const auto& folder : sequenceFolders())
        for (const auto* extension : { "", ".toml", ".sbg" })
            if (const auto found = folder.getChildFile (argument + extension); found.existsAsFile())
                return found;
    return file;
}

void listSequences()
{
    const auto known = knownSequences();
    // Starts as no folder, so the first entry prints its heading. The headings rely on
    // knownSequences keeping the entries of one folder together.
    juce::File folder;
    for (const auto& listed : known)
    {
        juce::String line = listed.file.getFileNameWithoutExtension().paddedRight (' ', 24);
        if (listed.problem.isEmpty())
            line << (listed.seconds > 0.0 ? sequence::formatTime (listed.seconds) : juce::String ("-")).paddedLeft (' ', 8) << "  " << printable (listed.title);
        else
            line << "  (cannot be read: " << listed.problem << ")";
        if (listed.folder != folder)
            std::cout << listed.folder.getFullPathName() << ":\n";
        folder = listed.folder;
        std::cout << "  " << line << "\n";
    }
    if (known.empty())
    {
        std::cout << "no sequences found; they are looked for in:\n";
        for (const auto& f : sequenceFolders())
            std::cout << "  " << f.getFullPathName() << "\n";
    }
}

sequence::Sequence readSequence (const juce::File& file, std::optional<double> duration)
{
    if (! file.exists() && ! file.getFileName().containsChar ('.'))
        throw Failure { file.getFullPathName() + ": no such file, nor a sequence of that name (see --list)" };
    const auto text = readWhole (file, largestSequenceFile (file), "a sequence file");
    // The view points into text, which has to stay alive until the parse is over. The dereference
    // below relies on a result without an error holding a sequence.
    auto parsed = parseSequence (std::string_view (static_cast<const char*> (text.getData()), text.getSize()), file, duration);
    if (parsed.error)
        throw Failure { parsed.error->toString() };
    return std::move (*parsed.sequence);
}

sequence::Parsed parseSequence (std::string_view text, const juce::File& file, std::optional<double> duration)
{
    if (text.size() > largestSequenceFile (file))
        return { std::nullopt, sequence::Error { file.getFullPathName(), 0, 0, "larger than " + juce::String (largestSequenceFile (file) >> 20) + " MiB; not a sequence file" } };
    TeskelAudioProcessor reference; // the parameter ranges
    return sequence::read (text, file, reference, duration);
}

namespace
{
// Fills in title and length, or the reason they are not known: a Failure is kept as text, so one
// bad file does not end the whole list.
void describe (const juce::File& file, Listed& listed)
{
    try
    {
        const auto sequence = readSequence (file, std::nullopt);
        listed.seconds = sequence.durationSeconds ? *sequence.durationSeconds
                         : ! sequence.points.empty() ? sequence.points.back().seconds : 0.0;
        listed.title = sequence.title;
    }
    catch (const Failure& failure)
    {
        listed.problem = failure.message;
    }
}
} // namespace

// Lists the folders in search order, each one's files sorted, without going into subfolders, and
// stops at maxListed entries counted over all folders. A file that is too large or not regular is
// listed with its problem but not parsed.
std::vector<Listed> knownSequences (size_t largestParsed)
{
    std::vector<Listed> known;
    for (const auto& folder : sequenceFolders())
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.toml;*.sbg");
        files.sort();
        for (const auto& file : files)
        {
            if (known.size() >= maxListed)
                return known;
            Listed listed;
            listed.file = file;
            listed.folder = folder;
            if (! isRegularFile (file))
                listed.problem = "not a regular file (a pipe or a device)";
            else if (file.getSize() > (juce::int64) largestParsed)
                listed.problem = "larger than " + juce::String ((juce::int64) largestParsed / 1024) + " KiB: open it to read it";
            else
                describe (file, listed);
            known.push_back (std::move (listed));
        }
    }
    return known;
}

Run prepare (const RunOptions& options)
{
    auto run = settle (options, options.sequenceFile != juce::File() ? readSequence (options.sequenceFile, options.duration) : sequence::Sequence {});
    openInput (run);
    return run;
}

// Merges options and sequence into a Run without opening the input. Later sources win: a preset or
// state file, then the sequence's single values, then --set. With --preset Delta, a sequence that
// starts beat at 6 and --set beat=4, the beat goes from Delta's value to 6 to 4.
Run settle (const RunOptions& options, sequence::Sequence read)
{
    Run run;
    TeskelAudioProcessor reference; // the parameter ranges
    run.sequence = std::move (read);
    auto& seq = run.sequence;

    // Where the parameters start: the defaults, a preset or a state file,
    // then single values from the sequence and from the command line.
    auto& start = run.start;
    start = valuesOf (reference);
    if (options.preset.isNotEmpty() && options.stateFile != juce::File())
        throw Failure { "--preset and --state both say where to start: give one", 2 };
    // One base is chosen, not a blend: a preset or state file from the command line replaces the
    // sequence's, but the single values below are still laid over it.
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

    run.noise = options.noise ? options.noise : (seq.noise ? noise::colourNamed (*seq.noise) : std::nullopt);
    run.seed = options.seed.value_or (seq.seed.value_or (0));
    const bool noiseLevelGiven = std::any_of (options.settings.begin(), options.settings.end(),
                                              [] (const juce::String& s) { return s.upToFirstOccurrenceOf ("=", false, false).trim() == "noise"; })
                                 || seq.start[sequence::noiseLane]
                                 || std::any_of (seq.points.begin(), seq.points.end(), [] (const auto& p) { return p.values[sequence::noiseLane].has_value(); });
    if (noiseLevelGiven && ! run.noise && seq.noiseLevelLine > 0)
        throw Failure { sequence::Error { options.sequenceFile.getFullPathName(), seq.noiseLevelLine, seq.noiseLevelColumn,
                                          "a noise level, but no noise: add noise = \"pink\" (or white, or brown) at the top of the file" }
                            .toString() };
    if (noiseLevelGiven && ! run.noise)
        throw Failure { "a noise level is given but no noise: add --noise white, pink or brown (or noise = \"pink\" in the sequence)", 2 };

    if (options.input != juce::File())
        run.inputFile = options.input;
    else
    {
        // Only the sequence's own input is held to regular files here; --input may name a pipe. A
        // missing file passes this check and is left to openInput.
        run.inputFile = seq.input;
        // A name in a file must not leave the program waiting on a pipe.
        if (run.inputFile && run.inputFile->exists() && ! isRegularFile (*run.inputFile))
            throw Failure { run.inputFile->getFullPathName() + ": not a regular file (a pipe or a device); a sequence's input is a file" };
    }
    run.loop = options.loop || seq.loop;
    run.fadeSeconds = options.fade;
    if (run.loop && ! run.inputFile)
        throw options.loop ? Failure { "--loop repeats an input file: give one with --input", 2 }
                           : Failure { options.sequenceFile.getFullPathName() + ": loop = true repeats an input file, but there is none: add input = \"...\"" };
    return run;
}

bool isRegularFile (const juce::File& file)
{
    return audio_files::isPlainFile (file);
}

// Does nothing when there is no input or it is already open, so it can be called again on the same
// Run. With filesOnly a pipe is refused before the open, which could wait for a writer.
void openInput (Run& run, bool filesOnly)
{
    if (run.inputFile && run.input == nullptr)
    {
        if (filesOnly && run.inputFile->exists() && ! isRegularFile (*run.inputFile))
            throw Failure { run.inputFile->getFullPathName() + ": not a regular file (a pipe or a device); the window plays inputs from files" };
        if (auto problem = audio_files::Input::open (*run.inputFile, run.loop, run.input))
            throw Failure { problem->message };
        if (run.input->notice().isNotEmpty())
            notify (run.input->notice());
    }
}

// The first that is given decides: --rate, the sequence's rate, the input's own if takes accepts
// it, then 48000. takes is not asked about the first two or the last, so the caller must cope with
// a rate its output refuses.
double preferredRate (const Run& run, const RunOptions& options, const std::function<bool (double)>& takes)
{
    if (options.rate)
        return *options.rate;
    if (run.sequence.sampleRate)
        return *run.sequence.sampleRate;
    if (run.input != nullptr && takes (run.input->sampleRate()))
        return run.input->sampleRate();
    return 48000.0;
}

// The test is whether the option was given, not its value: --from 0 overrides a sequence that
// starts at 5:00.
std::optional<double> startOf (const Run& run, const RunOptions& options)
{
    return options.from ? options.from : run.sequence.fromSeconds;
}

// The input's end in seconds, only if it is to end the run; a looped or absent input, or one of
// unknown length, gives nothing. 1323000 frames at 44100 Hz give 30 s.
std::optional<double> inputEnd (const Run& run)
{
    if (! run.sequence.stopWithInput || run.loop || run.input == nullptr || ! run.input->lengthInFrames())
        return std::nullopt;
    return (double) *run.input->lengthInFrames() / run.input->sampleRate();
}

double lengthInSeconds (const Run& run, const RunOptions& options)
{
    const auto& seq = run.sequence;

    // How long: asked for; else a looped input fills the sequence; else the
    // input's length; else the sequence's last point.
    auto duration = options.duration ? options.duration : seq.durationSeconds;
    // Comes before the input's length is looked at, since a loop has no end of its own. A loop
    // without points falls through to the next block and fails there, as nothing says how long to
    // repeat.
    if (! duration && run.loop && ! seq.points.empty())
        duration = seq.points.back().seconds;
    if (! duration && run.input != nullptr)
    {
        if (! run.input->lengthInFrames())
            throw Failure { run.inputFile->getFullPathName() + ": its length is unknown (or over a day): give --duration", 2 };
        if (! run.loop)
            duration = (double) *run.input->lengthInFrames() / run.input->sampleRate();
        else
            throw Failure { "--loop repeats the input to fill a duration: give --duration (such as 30:00)", 2 };
    }
    if (! duration && ! seq.points.empty())
        duration = seq.points.back().seconds;
    if (! duration || *duration <= 0.0)
        throw Failure { "how long? give --duration (such as 30:00), an input file, or a sequence with points", 2 };

    // A shorter --duration cuts the sequence there; the file's own duration
    // must hold all its points.
    if (! options.duration)
        if (auto error = sequence::checkLength (seq, options.sequenceFile, *duration))
            throw Failure { error->toString() };
    // Cut after the length check, so points past the soundtrack's end are no error: a 10:00
    // sequence over an 8:00 soundtrack is checked against 600 s and runs for 480.
    if (const auto stop = inputEnd (run); stop && *stop < *duration)
        duration = stop;
    if (const auto from = startOf (run, options); from && *from >= *duration)
        throw Failure { (options.from ? "--from " : "from = ") + sequence::formatTime (*from, 3) + " is not before the end, " + sequence::formatTime (*duration, 3), options.from ? 2 : 1 };
    return *duration;
}

void complete (Run& run, const RunOptions& options, double rate)
{
    run.rate = rate;
    if (run.input != nullptr)
        if (auto problem = run.input->setOutputRate (rate))
            throw Failure { problem->message };

    const auto duration = lengthInSeconds (run, options);
    if (const auto stop = inputEnd (run); stop && *stop <= duration)
        notify (run.inputFile->getFullPathName() + ": the soundtrack ends at " + sequence::formatTime (*stop, 3)
                + ", before the sequence does; the run ends with it");
    // Rounding can leave nothing: 0.00001 s at 48000 Hz is 0.48 frames, which rounds to 0, while
    // 30:00 gives 86400000.
    if (std::llround (duration * rate) < 1)
        throw Failure { "the duration, " + juce::String (duration) + " s, is shorter than one sample at " + juce::String (rate, 0) + " Hz", 2 };

    run.frames = (juce::int64) std::llround (duration * rate);

    // A voice's tone at or above half the rate would sound at another pitch.
    for (const auto& voice : run.sequence.voices)
    {
        // A binaural voice's higher tone lies half a beat above the carrier: 200 Hz with a beat of
        // 10 reaches 205. abs covers a carrier or beat below zero. For other kinds the carrier
        // alone is judged.
        auto highest = [&] (const auto& values, auto get)
        {
            const auto carrier = get (values, sequence::voiceCarrier), beat = get (values, sequence::voiceBeat);
            return voice.kind == sequence::VoiceKind::binaural ? std::abs (carrier) + 0.5 * std::abs (beat) : carrier;
        };
        auto top = highest (voice.start, [] (const auto& v, int lane) { return v[(size_t) lane]; });
        // Carries values forward, since a point may set only some lanes: from carrier 200 and beat
        // 10, a binaural point with just beat 20 is judged as 200 + 10 = 210 Hz.
        std::array<double, sequence::voiceLaneCount> now = voice.start;
        for (const auto& point : voice.points)
        {
            for (int lane = 0; lane < sequence::voiceLaneCount; ++lane)
                if (point.values[(size_t) lane])
                    now[(size_t) lane] = *point.values[(size_t) lane];
            top = std::max (top, highest (now, [] (const auto& v, int lane) { return v[(size_t) lane]; }));
        }
        const bool tone = voice.kind == sequence::VoiceKind::binaural || voice.kind == sequence::VoiceKind::plain
                          || voice.kind == sequence::VoiceKind::isochronic || voice.kind == sequence::VoiceKind::bell;
        if (tone && top >= 0.5 * rate)
            throw Failure { "a " + juce::String (sequence::kindName (voice.kind)) + " voice" + (voice.name.isNotEmpty() ? " (" + voice.name + ")" : juce::String())
                                + " reaches " + juce::String (top) + " Hz, which " + juce::String (rate, 0) + " Hz cannot carry (below "
                                + juce::String (0.5 * rate, 0) + " Hz); give a higher --rate",
                            options.rate ? 2 : 1 };
    }
    const auto from = startOf (run, options);
    run.firstFrame = from ? (juce::int64) std::llround (*from * rate) : 0;
    // Checked again in frames, as rounding can close the gap: a start of 0.999999 s in a run of 1
    // s passes in seconds, but at 48000 Hz both round to frame 48000.
    if (run.firstFrame >= run.frames)
        throw Failure { (options.from ? "--from " : "from = ") + sequence::formatTime (*from, 3) + " is not before the end, " + sequence::formatTime (duration, 3), options.from ? 2 : 1 };

    // Every cue's sound and every layer's file, before anything is written.
    std::optional<sequence::Error> error;
    // Dropped first, so that a second call at another rate does not keep sounds made for the old
    // one.
    run.cues.reset();
    run.layers.reset();
    // Cues come first because the layers are given their ducking, null when there are no cues. If
    // the cues fail, the layers are not opened.
    if (! run.sequence.cues.empty())
        run.cues = soundtrack::Cues::make (run.sequence, options.sequenceFile, rate, error);
    if (! error && ! run.sequence.layers.empty())
        run.layers = soundtrack::Layers::open (run.sequence, options.sequenceFile, rate, run.frames,
                                               run.cues != nullptr ? run.cues->sharedDucking() : nullptr, error);
    if (error)
        throw Failure { error->toString() };
}

// Moves the layers and the input to firstFrame, so it must follow complete. An empty result means
// no problem, but also a stop during the wait, so the caller has to look at the stop flag as well.
std::optional<audio_files::Problem> startInput (Run& run, const std::atomic<bool>& stop)
{
    if (run.layers != nullptr && run.firstFrame > 0)
        if (auto problem = run.layers->moveTo (run.firstFrame, stop))
            return problem;
    if (run.input == nullptr || run.firstFrame == 0)
        return std::nullopt;
    if (run.input->canSeek())
        return run.input->seekTo (run.firstFrame, stop);

    // A stream is read up to the start on a thread of its own: a pipe that
    // stalls blocks the read (the audio library retries it after a signal),
    // and a stop must still be seen. That thread is then left behind with
    // the input, as the program ends.
    struct Skip
    {
        std::optional<audio_files::Problem> problem;
        std::atomic<bool> done { false };
    };
    // Shared between the two threads, so the result stays alive if this function returns while the
    // reader is still blocked.
    auto skip = std::make_shared<Skip>();
    // stop is captured by reference and the input as a bare pointer: both must outlast this call
    // when the thread is left behind.
    std::thread reader ([skip, input = run.input.get(), frame = run.firstFrame, &stop]
                        {
                            skip->problem = input->seekTo (frame, stop);
                            skip->done = true;
                        });
    while (! skip->done.load() && ! stop.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    if (! skip->done.load())
    {
        // The thread may still be inside the input, so release() keeps the Run from destroying it;
        // run.input is null from here on.
        reader.detach();
        [[maybe_unused]] auto* abandoned = run.input.release();
        return std::nullopt;
    }
    // done is set, so this wait is short. It cannot be left out: destroying a std::thread that is
    // still joinable ends the program.
    reader.join();
    return skip->problem;
}
} // namespace command_line
