#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

// A timed sequence: where the six parameters start, and points in time at
// which any of them glide (or jump) to new values. Read from a TOML file a
// person writes by hand; every mistake is reported with its line and column.
namespace sequence
{
// The parameters, in the processor's order.
constexpr std::array<const char*, 6> parameterIds { "input", "carrier", "beat", "tone", "mix", "output" };

// What a sequence automates: the six parameters, then the noise bed's level
// (its RMS in dBFS).
constexpr std::array<const char*, 7> laneIds { "input", "carrier", "beat", "tone", "mix", "output", "noise" };
constexpr size_t noiseLane = 6;
constexpr size_t mixLane = 4;
constexpr float defaultNoiseLevel = -20.0f;
constexpr float noiseLaneFloor = -60.0f; // the bottom of the noise lane is silence

int indexOf (juce::StringRef id); // -1 for no lane
juce::NormalisableRange<float> rangeOf (juce::AudioProcessor& processor, size_t lane);
bool isDecibelLane (size_t lane); // input, tone, output, noise

struct Error
{
    juce::String file;
    int line = 0, column = 0; // 0 when the mistake has no place in the file
    juce::String message;

    juce::String toString() const;
};

using Values = std::array<std::optional<float>, laneIds.size()>;

struct Point
{
    double seconds = 0.0;
    bool jump = false;
    Values values;
    int line = 0, column = 0;
};

// A voice: tones (or noise, or the input) made outside the processor, laid
// under its pair like the noise bed, at any frequency, each with lanes of its
// own that glide and jump like the processor's.
enum class VoiceKind
{
    binaural,   // carrier - beat/2 in the left ear, carrier + beat/2 in the right
    plain,      // the carrier in both ears ("monaural")
    isochronic, // the carrier in both ears, pulsed at the pulse rate (the beat lane)
    noise,      // a noise of its own colour, the same in both ears
    input,      // the input file's level, before anything is added to it
    bell,       // a struck bell at the carrier, at each of its points
    spin        // a noise of its own colour, delayed in opposite directions in
                // each ear by up to `width` microseconds, swinging `rate` times a second
};

// A tone's waveform: band-limited, so nothing folds back below half the rate.
// Each has the peak of the level asked for, before band-limiting: the square
// is + for the sine's first half, the triangle is lowest at the sine's start
// and the sawtooth rises.
enum class Waveform
{
    sine,
    square,
    triangle,
    sawtooth
};

// An isochronic pulse: on for `duty` of each period from `start` in, rising
// over `attack` of that time and falling over `release` of it, with edges
// of the given curve (0 a step, 1 straight, 2 smoothstep, 3 smootherstep).
struct PulseShape
{
    double start = 0.0485, duty = 0.403, attack = 0.5, release = 0.5;
    int edge = 2;

    bool operator== (const PulseShape& o) const
    {
        return start == o.start && duty == o.duty && attack == o.attack && release == o.release && edge == o.edge;
    }
    // Why these values cannot be a pulse, or nothing.
    std::optional<juce::String> problem() const;
};

// A voice's lanes: the carrier and the beat (or pulse rate) in Hz, exactly;
// the level in dBFS: a tone's peak, a noise's RMS, the input's gain, with
// input and output at 0 dB. Minus infinity is silence.
enum VoiceLane
{
    voiceCarrier,
    voiceBeat,
    voiceLevel,
    voiceLaneCount
};

using VoiceValues = std::array<std::optional<double>, voiceLaneCount>;

struct VoicePoint
{
    double seconds = 0.0;
    bool jump = false;
    VoiceValues values;
    int line = 0, column = 0;
};

struct Voice
{
    VoiceKind kind = VoiceKind::binaural;
    juce::String name;
    std::optional<juce::String> colour; // a noise or spin voice's: "white", "pink" or "brown"
    Waveform waveform = Waveform::sine; // a tone's or a bell's
    PulseShape pulse;                   // an isochronic voice's
    // A binaural voice's amplitude over each beat, as samples of one cycle
    // (any units): smoothed and scaled from 0 to 1. Empty for none.
    std::vector<double> beatShape;
    std::array<double, voiceLaneCount> start {};
    std::vector<VoicePoint> points;
    int line = 0, column = 0;
};

// The TOML name of a voice's kind, and of its lane (the beat of an
// isochronic voice is its "pulse"); nullptr for a lane the kind has not.
const char* kindName (VoiceKind kind);
const char* laneName (VoiceKind kind, int lane);
const char* waveformName (Waveform waveform);
std::optional<Waveform> waveformNamed (std::string_view name);
constexpr size_t maxBeatShapeSamples = 1024;
constexpr int maxVoices = 128; // in a sequence

// A layer: an audio file of its own laid under the tones where the input
// is (an ambience bed: rain, then the sea), from `at` to `until`, faded in
// and out, with a level lane of its own in dB (only voiceLevel is used),
// which glides evenly in amplitude and jumps as a voice's does.
struct Layer
{
    juce::File file;
    double at = 0.0;
    std::optional<double> until; // the sequence's end when not given
    double fade = 0.01;          // seconds, in and out
    bool loop = false;           // repeated, its end crossfading into its start
    double pan = 0.0;            // -1 left to 1 right
    double startLevel = 0.0;     // dB, -inf for silence
    std::vector<VoicePoint> points;
    int line = 0, column = 0;
};
constexpr int maxLayers = 8;
constexpr double loudestLayer = 24.0; // dB

// A cue: a sound at a moment, its peak at `level` dB, panned from -1
// (left) to 1 (right). A clip or speech may dip the layers and the noise
// by `ducking` dB while it sounds.
enum class CueKind
{
    bell,  // a struck bell at `frequency`, as a bell voice rings
    clip,  // an audio file, played once
    speech // `text`, spoken by espeak-ng with `voice` at `rate` words a minute
};

struct Cue
{
    CueKind kind = CueKind::bell;
    double seconds = 0.0;
    double level = -12.0;
    double pan = 0.0;
    double ducking = 0.0;
    double frequency = 880.0;
    juce::File file;
    juce::String text, voice { "en" };
    int rate = 150;
    int line = 0, column = 0;
};
constexpr int maxCues = 1000;
constexpr double lowestBellCue = 20.0, highestBellCue = 20000.0; // Hz
constexpr double bellSeconds = 7.0;                              // longer than any bell rings
constexpr int longestSpeech = 1000; // characters
const char* cueKindName (CueKind kind);

struct Sequence
{
    juce::String title;
    std::optional<juce::String> preset;
    std::optional<juce::File> stateFile;
    Values start; // values set on top of the preset or state
    std::vector<Point> points;
    std::optional<double> durationSeconds;
    std::optional<juce::File> input;
    bool loop = false;
    bool stopWithInput = false; // the run ends where the input does, if that is sooner
    std::optional<double> sampleRate;
    std::optional<juce::String> noise; // "white", "pink" or "brown"
    std::optional<juce::uint32> seed;
    juce::String description;
    std::vector<Voice> voices;
    std::vector<Layer> layers;
    std::vector<Cue> cues; // in order of time
    std::optional<double> fromSeconds; // where a run starts unless told otherwise
    int noiseLevelLine = 0, noiseLevelColumn = 0; // the first noise level in the file, if any
};

struct Parsed
{
    std::optional<Sequence> sequence;
    std::optional<Error> error;
};

// Reads a sequence file's text. Relative file names in it (input, state) are
// taken from the folder of `file`. Values are checked against the
// processor's parameter ranges.
Parsed parse (std::string_view text, const juce::File& file, juce::AudioProcessor& processor);

// A sequence file of either kind, by its extension: an .sbg file (see
// SbgFile.h) or TOML. `duration` is the run's --duration, when given.
Parsed read (std::string_view text, const juce::File& file, juce::AudioProcessor& processor, std::optional<double> duration);

// The sequence as TOML that reads back as the same sequence.
juce::String toToml (const Sequence& sequence);

// "h:mm:ss", "m:ss" or plain seconds, each with an optional fraction.
std::optional<double> parseTime (juce::StringRef text);
// Whole seconds (rounded down) unless decimals are asked for; trailing zeros
// of the fraction are left out.
juce::String formatTime (double seconds, int decimals = 0);

// Why a carrier or beat value cannot be the processor's own (it is off the
// pair's 0.1 Hz steps, and would be played otherwise than asked); nothing
// for any other lane or value.
std::optional<juce::String> offTheGrid (size_t lane, double value);

// The checks that need the length of the render: every point inside it.
std::optional<Error> checkLength (const Sequence& sequence, const juce::File& file, double durationSeconds);

// Each lane's value at every frame: linear between the points that name it,
// held after the last. At a point asked to jump, the value is held up to the
// point and then ramps there in whole 64-frame blocks over about 20 ms (the
// engine sets values every 8 frames meanwhile): a step inside one block is a
// click. Levels in dB ramp evenly in gain, not in dB.
class Automation
{
public:
    // A ramp ends by the last block of a render of `length` frames; a jump
    // at the very start is the starting value.
    Automation (const Sequence& sequence, const std::array<float, laneIds.size()>& startValues, double sampleRate,
                juce::int64 length = std::numeric_limits<juce::int64>::max());

    static juce::int64 rampFrames (double sampleRate);

    float valueAt (size_t parameter, juce::int64 frame) const;

    // The first frame after `frame` at which the value may differ from its
    // value at `frame`: the next frame inside a glide, the next point
    // otherwise (a very large number after the last).
    juce::int64 nextChangeAfter (size_t parameter, juce::int64 frame) const;

    // Whether a jump's ramp is under way at `frame`, or starts at it.
    bool inRamp (size_t parameter, juce::int64 frame) const;

private:
    struct Knot
    {
        juce::int64 frame;
        float value;
        bool jump;              // held from the knot before, not glided
        bool evenInGain = false; // reached evenly in gain (a jump's ramp on a level)
        bool rampEnd = false;    // the end of a jump's ramp
    };
    std::array<std::vector<Knot>, laneIds.size()> knots;
};
} // namespace sequence
