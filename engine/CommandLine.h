#pragma once

#include "AudioInput.h"
#include "AudioOutput.h"
#include "Engine.h"
#include "Layers.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What orvantel-render and orvantel-play share on their command lines: the
// sequence or one-off setting to run, where its parameters start, its input
// and noise, how long it lasts and where it starts. Both programs build their
// run from here, so they can never read the same command line differently.
namespace command_line
{
struct Failure
{
    juce::String message;
    int exitCode = 1;
};

struct RunOptions
{
    juce::File sequenceFile, stateFile, input;
    juce::String preset;
    juce::StringArray settings;
    std::optional<double> duration, from, rate;
    std::optional<noise::Colour> noise;
    std::optional<juce::uint32> seed;
    bool loop = false;
    double fade = renderer::edgeFadeSeconds;
};

// Runs a program's body with its arguments as UTF-8 text (on Windows from
// the wide command line; an argument that is not text is refused with exit
// status 2), turning a Failure into "program: message" and its exit status.
int runProgram (int argc, char** argv, const char* program, const std::function<int (const juce::StringArray&)>& body);

// A line on standard error, "program: message", for what the user should
// know though the run goes on; none after quietNotices().
void notify (const juce::String& message);
void quietNotices();

// Text from a file, fit for a terminal: control characters shown escaped.
juce::String printable (const juce::String& text);

// From now on SIGINT, SIGTERM and SIGHUP (the terminal closed) set the stop
// flag instead of ending the program.
void watchStopSignals();
const std::atomic<bool>& stopRequested();
// 128 and the signal that stopped the program (SIGINT when none did).
int stoppedExitCode();

juce::File fileArgument (const juce::String& path);

// Takes args[i] (and its value, moving i on) when it is an option of a run;
// false for anything else. Throws Failure (exit 2) for a bad value.
bool takeRunOption (const juce::StringArray& args, int& i, RunOptions& options);

// A run once its sequence, start and input are read: the rate and the
// length are settled by complete().
struct Run
{
    sequence::Sequence sequence;
    renderer::Values start {};
    std::optional<juce::File> inputFile;
    std::unique_ptr<audio_files::Input> input;
    bool loop = false;
    std::shared_ptr<const soundtrack::Cues> cues; // made by complete(), when the sequence has any
    std::unique_ptr<soundtrack::Layers> layers;   // opened by complete(), when the sequence has any
    std::optional<noise::Colour> noise;
    juce::uint32 seed = 0;
    double fadeSeconds = renderer::edgeFadeSeconds;

    double rate = 48000.0;
    juce::int64 frames = 0;     // the end
    juce::int64 firstFrame = 0; // where it starts (--from)
};

// Where sequences are found by name: the shipped ones (beside the program
// as installed), then the user's own (~/.local/share/orvantel/sequences, or
// Documents\Orvantel\Sequences on Windows).
juce::Array<juce::File> sequenceFolders();

// A sequence named on the command line: the file, if there is one; else,
// for a bare name such as "sleep", the first match in sequenceFolders().
juce::File findSequence (const juce::String& argument);

// A sequence found in sequenceFolders(): its length and title, or why it
// cannot be read.
struct Listed
{
    juce::File file, folder;
    double seconds = 0.0; // its duration, else its last point; 0 for neither
    juce::String title, problem;
};
// Files over `largestParsed` bytes are listed unread.
std::vector<Listed> knownSequences (size_t largestParsed = 1024 * 1024);

// --list: every sequence in sequenceFolders() with its length and title, on
// standard output, or a line saying there are none.
void listSequences();

// A sequence file of either kind (TOML or .sbg), or why not; `duration` is --duration.
sequence::Sequence readSequence (const juce::File& file, std::optional<double> duration);

// The largest sequence files read: a TOML file has room for what --print
// writes of the longest .sbg file taken. (Parsing TOML takes up to some 30
// times its size in memory.)
constexpr size_t largestSequenceBytes = 16 * 1024 * 1024;
constexpr size_t largestSbgBytes = 1024 * 1024;

// A sequence's text (of the kind `file`'s extension says, at most 16 MiB of TOML or 1 MiB of .sbg),
// as if read from `file`; its error has the file's name, line and column.
sequence::Parsed parseSequence (std::string_view text, const juce::File& file, std::optional<double> duration);

// A plain file: not a folder, a pipe or a device (whose reads can block for good).
bool isRegularFile (const juce::File& file);

// Reads the sequence, the preset or state, the settings and opens the input.
Run prepare (const RunOptions& options);

// prepare() for a sequence already read, without opening the input.
Run settle (const RunOptions& options, sequence::Sequence sequence);
// `filesOnly`: a pipe or a device as the input is refused (a window must not
// wait on one).
void openInput (Run& run, bool filesOnly = false);

// The rate the run asks for: --rate, else the sequence's, else the input's
// where `takes` it, else 48 kHz.
double preferredRate (const Run& run, const RunOptions& options, const std::function<bool (double)>& takes);

// Where the run starts: --from, else the sequence's own start, else its beginning.
std::optional<double> startOf (const Run& run, const RunOptions& options);

// How long the run lasts, in seconds, with every check that needs no rate:
// the points inside it and --from before its end.
double lengthInSeconds (const Run& run, const RunOptions& options);

// Where the input ends, when the sequence stops with it (an .sbg file's
// soundtrack): its length, for an input played once.
std::optional<double> inputEnd (const Run& run);

// Settles the rate (the input is resampled to it) and the length in frames,
// makes the cues' sounds and opens the layers.
void complete (Run& run, const RunOptions& options, double rate);

// Takes the input and the layers to the run's start (--from).
std::optional<audio_files::Problem> startInput (Run& run, const std::atomic<bool>& stop);
} // namespace command_line
